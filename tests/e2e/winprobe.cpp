// winprobe: the end-to-end robot's eyes inside the Wine prefix. Run beside setup.exe, it
// sees the top-level windows as Windows does (caption, texts of their STATIC and EDIT
// children, screen rectangles), so the robot can tell apart windows with the same title
// by what they show, and read what the installation left behind (link files).
//
//   winprobe list                          one line per visible top-level window
//   winprobe wait MS CAPTION [TEXT [ID]]   waits for a visible, enabled window; prints its handle
//                                          and, with ID, the screen rectangle of control ID
//                                          (one call: a click can follow at once)
//   winprobe wait MS CAPTION TEXT ID click  the same, watching from the start ("watching" is
//                                          printed first) and clicking control ID itself the
//                                          moment the window shows (BM_CLICK: the button's own
//                                          click), for a page that is up for a fraction of a second
//   winprobe gone MS CAPTION [TEXT]        waits until no such window is visible
//   winprobe shoot MS {CAPTION TEXT FILE}...  for each in turn: waits for the window and at
//                                          once saves the whole screen as a 24-bit BMP (for
//                                          pages that show only while their work runs)
//   winprobe rect HWND [ID]                screen rectangle of the window or of control ID
//   winprobe xwin HWND                     the X11 window that shows it (for xdotool)
//   winprobe gettext HWND ID               prints the text of control ID
//   winprobe texts HWND                    prints the caption, then each static and edit text
//                                          in full, one a line (a message box's whole message)
//   winprobe link FILE.LNK                 prints the link's target, working directory, show command
//   winprobe hold MS PATH [write|delete]   opens PATH for writing (default) or deleting, all
//                                          sharing allowed, prints "holding" and keeps it open
//                                          MS milliseconds
//   winprobe run PROGRAM [ARG...]          starts PROGRAM (an argument with a space quoted
//                                          whole), waits for it and prints "exit CODE": the
//                                          full Windows exit code, which Wine's own exit
//                                          status cuts to its lowest 8 bits (1603 shows as 67)
//
// Lines are tab separated; texts escape backslash, tab, CR and LF as \\ \t \r \n.
// Exit codes: 0 done, 1 not found or timed out, 2 bad usage, 3 (shoot) the window went
// away while the screen was read.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shown {
    HWND Window;
    std::string Caption;
    std::vector<std::string> Texts;  // STATIC and EDIT children, in child order
};

std::string Escaped(const std::string& Text) {
    std::string out;
    for (char c : Text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::string ClassOf(HWND Window) {
    char name[64] = {};
    GetClassNameA(Window, name, sizeof name);
    return name;
}

// The text a control shows. An edit control keeps its text to itself, so it is asked (with a
// time-out: the split phase of the unpack page pumps no messages); a static's text and a
// caption are known to the window server and read without disturbing the owner.
std::string TextOf(HWND Window, bool Ask) {
    char text[4096] = {};
    DWORD_PTR copied = 0;
    if (Ask && SendMessageTimeoutA(Window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                   SMTO_ABORTIFHUNG, 500, &copied))
        return text;
    GetWindowTextA(Window, text, sizeof text);
    return text;
}

BOOL CALLBACK CollectChildText(HWND Child, LPARAM Param) {
    auto* texts = reinterpret_cast<std::vector<std::string>*>(Param);
    const std::string cls = ClassOf(Child);
    if (lstrcmpiA(cls.c_str(), "Static") == 0) texts->push_back(TextOf(Child, false));
    if (lstrcmpiA(cls.c_str(), "Edit") == 0) texts->push_back(TextOf(Child, true));
    return TRUE;
}

BOOL CALLBACK CollectTopLevel(HWND Window, LPARAM Param) {
    if (!IsWindowVisible(Window)) return TRUE;
    auto* shown = reinterpret_cast<std::vector<Shown>*>(Param);
    Shown one{Window, TextOf(Window, false), {}};
    EnumChildWindows(Window, CollectChildText, reinterpret_cast<LPARAM>(&one.Texts));
    shown->push_back(std::move(one));
    return TRUE;
}

std::vector<Shown> VisibleWindows() {
    std::vector<Shown> shown;
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

bool Shows(const Shown& Window, const std::string& Text) {
    if (Text.empty()) return true;
    for (const std::string& t : Window.Texts)
        if (t.find(Text) != std::string::npos) return true;
    return false;
}

void PrintList(FILE* Out) {
    for (const Shown& w : VisibleWindows()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w.Window, &pid);
        std::fprintf(Out, "0x%llx\t%lu\t%d\t%s", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(w.Window)),
                     pid, IsWindowEnabled(w.Window) ? 1 : 0, Escaped(w.Caption).c_str());
        for (const std::string& t : w.Texts) {
            // The licence box alone would fill a screen: a line shows the start of each text.
            std::string shownText = t.size() > 160 ? t.substr(0, 160) + "..." : t;
            std::fprintf(Out, "\t%s", Escaped(shownText).c_str());
        }
        std::fprintf(Out, "\n");
    }
    std::fflush(Out);
}

BOOL CALLBACK CollectVisible(HWND Window, LPARAM Param) {
    if (IsWindowVisible(Window)) reinterpret_cast<std::vector<HWND>*>(Param)->push_back(Window);
    return TRUE;
}

// Polled every few milliseconds while a progress page that is up for a fraction of a second
// may come: only windows with the caption asked for have their children's texts read, so
// a pass asks no other window anything (an edit control's text costs a round trip to its
// owner's thread).
HWND FindShown(const std::string& Caption, const std::string& Text) {
    std::vector<HWND> visible;
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&visible));
    for (HWND window : visible) {
        if (TextOf(window, false) != Caption || !IsWindowEnabled(window)) continue;
        Shown one{window, Caption, {}};
        EnumChildWindows(window, CollectChildText, reinterpret_cast<LPARAM>(&one.Texts));
        if (Shows(one, Text)) return window;
    }
    return nullptr;
}

bool AnyShown(const std::string& Caption, const std::string& Text) {
    for (const Shown& w : VisibleWindows())
        if (w.Caption == Caption && Shows(w, Text)) return true;
    return false;
}

HWND ParseWindow(const char* Text) {
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoull(Text, nullptr, 0)));
}

HWND Control(HWND Window, const char* Id) {
    return GetDlgItem(Window, static_cast<int>(std::strtol(Id, nullptr, 0)));
}

int Wait(int Argc, char** Argv, bool ForGone) {
    if (Argc < 4) return 2;
    const DWORD limit = static_cast<DWORD>(std::strtoul(Argv[2], nullptr, 10));
    const std::string caption = Argv[3];
    const std::string text = Argc > 4 ? Argv[4] : "";
    const char* controlId = Argc > 5 ? Argv[5] : nullptr;
    const bool click = !ForGone && controlId != nullptr && Argc > 6 && std::string(Argv[6]) == "click";
    if (click) {
        std::printf("watching\n");
        std::fflush(stdout);
    }
    const DWORD start = GetTickCount();
    for (;;) {
        if (ForGone) {
            if (!AnyShown(caption, text)) return 0;
        } else if (HWND found = FindShown(caption, text)) {
            std::printf("0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(found)));
            RECT r{};
            if (controlId != nullptr) {
                HWND control = Control(found, controlId);
                if (control == nullptr || !GetWindowRect(control, &r)) {
                    std::fprintf(stderr, "winprobe: the window has no control %s\n", controlId);
                    return 1;
                }
                std::printf(" %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
                if (click) PostMessageA(control, BM_CLICK, 0, 0);
            }
            std::printf("\n");
            return 0;
        }
        if (GetTickCount() - start >= limit) break;
        Sleep(click ? 5 : 50);
    }
    std::fprintf(stderr, "winprobe: after %lu ms %s \"%s\"%s%s%s; visible windows:\n", limit,
                 ForGone ? "still showing" : "no window", caption.c_str(), text.empty() ? "" : " showing \"",
                 text.c_str(), text.empty() ? "" : "\"");
    PrintList(stderr);
    return 1;
}

// The screen as the user sees it, read back from the display in-process: a page that is up
// for a fraction of a second is still caught.
bool SaveScreen(const char* Path) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, picture);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory, previous);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up, as a BMP file stores its rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
    const bool read = copied && GetDIBits(memory, picture, 0, height, pixels.data(),
                                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!read) return false;

    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;  // "BM"
    head.bfOffBits = sizeof head + sizeof info;
    head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(Path, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(&head, sizeof head, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
                         std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    return std::fclose(out) == 0 && written;
}

// Each CAPTION TEXT FILE triple in turn: waits up to MS for the window, then reads the
// screen at once. One process for all of them: starting another costs more than the time
// a fast page is up.
int Shoot(int Argc, char** Argv) {
    if (Argc < 6 || (Argc - 3) % 3 != 0) return 2;
    const DWORD limit = static_cast<DWORD>(std::strtoul(Argv[2], nullptr, 10));
    int status = 0;
    // The robot may now do what brings the pages.
    std::printf("watching\n");
    std::fflush(stdout);
    for (int at = 3; at + 2 < Argc; at += 3) {
        const char* caption = Argv[at];
        const char* text = Argv[at + 1];
        const char* file = Argv[at + 2];
        const DWORD start = GetTickCount();
        HWND found = nullptr;
        while ((found = FindShown(caption, text)) == nullptr && GetTickCount() - start < limit) Sleep(5);
        if (found == nullptr) {
            std::fprintf(stderr, "winprobe: after %lu ms no window \"%s\" showing \"%s\"; visible windows:\n", limit,
                         caption, text);
            PrintList(stderr);
            return 1;
        }
        // Shown is not yet painted. The page's thread empties its queue (paint included)
        // each time it looks at messages: after two answered round trips it has painted,
        // and a moment later Wine has put the picture on the X screen.
        for (int trip = 0; trip < 2; ++trip) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 300, &ignored);
        }
        Sleep(20);
        if (!SaveScreen(file)) {
            std::fprintf(stderr, "winprobe: could not save the screen to %s\n", file);
            return 1;
        }
        // Still there after the copy: the picture shows it (else it went meanwhile).
        if (!IsWindowVisible(found)) {
            std::fprintf(stderr, "winprobe: \"%s\" went away while the screen was read\n", caption);
            status = 3;
        }
        std::printf("0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(found)));
        std::fflush(stdout);
    }
    return status;
}

int Rect(int Argc, char** Argv) {
    if (Argc < 3) return 2;
    HWND window = ParseWindow(Argv[2]);
    if (Argc > 3) window = Control(window, Argv[3]);
    RECT r{};
    if (window == nullptr || !GetWindowRect(window, &r)) return 1;
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
}

int XWindow(int Argc, char** Argv) {
    if (Argc < 3) return 2;
    // Wine's X11 driver notes on each top-level window the X window that shows it.
    HANDLE shown = GetPropA(ParseWindow(Argv[2]), "__wine_x11_whole_window");
    if (shown == nullptr) return 1;
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(shown)));
    return 0;
}

int GetText(int Argc, char** Argv) {
    if (Argc < 4) return 2;
    HWND control = Control(ParseWindow(Argv[2]), Argv[3]);
    if (control == nullptr) return 1;
    std::printf("%s\n", Escaped(TextOf(control, true)).c_str());
    return 0;
}

int Texts(int Argc, char** Argv) {
    if (Argc < 3) return 2;
    HWND window = ParseWindow(Argv[2]);
    if (!IsWindow(window)) return 1;
    Shown one{window, TextOf(window, false), {}};
    EnumChildWindows(window, CollectChildText, reinterpret_cast<LPARAM>(&one.Texts));
    std::printf("%s\n", Escaped(one.Caption).c_str());
    for (const std::string& t : one.Texts) std::printf("%s\n", Escaped(t).c_str());
    return 0;
}

int Link(int Argc, char** Argv) {
    if (Argc < 3) return 2;
    wchar_t name[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, Argv[2], -1, name, MAX_PATH);
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(name, STGM_READ))) {
                char target[MAX_PATH] = {};
                char folder[MAX_PATH] = {};
                int show = 0;
                link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
                link->GetWorkingDirectory(folder, MAX_PATH);
                link->GetShowCmd(&show);
                std::printf("%s\t%s\t%d\n", Escaped(target).c_str(), Escaped(folder).c_str(), show);
                status = 0;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return status;
}

// The robot sees the screen's real pixels, as xdotool and the screenshots do: a program
// without DPI awareness would be shown every rectangle scaled by 96 / DPI on a screen of
// 150 % or 200 %, and would read a scaled-down screen.
void SeeRealPixels() {
    using TSetContext = BOOL(WINAPI*)(HANDLE);
    using TSetAware = BOOL(WINAPI*)();
    HMODULE user32 = GetModuleHandleA("user32.dll");
    const auto setContext = reinterpret_cast<TSetContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
    if (const auto setAware =
            reinterpret_cast<TSetAware>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware"))))
        setAware();
}

// hold MILLISECONDS PATH [write|delete]: opens PATH for writing (as an editor or a download
// that is still being written would) or for deleting (as a program that means to rename or
// delete it), every sharing allowed, says "holding", and keeps it open that long.
int Hold(int argc, char** argv) {
    if (argc < 4) return 2;
    const bool forDelete = argc > 4 && std::string(argv[4]) == "delete";
    HANDLE file = CreateFileA(argv[3], forDelete ? DELETE : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", argv[3], GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    CloseHandle(file);
    return 0;
}

// A stand-in for the desktop's shell, which Wine's desktop lacks: a window that claims to be
// the shell's (SetShellWindow), so that the elevated setup starts the product as this
// process's child, as it does under Explorer on Windows. Prints "shell" once it holds the
// shell window and runs until it is ended (WM_CLOSE, or the scenario's end of Wine).
int StandInShell() {
    using TSetShellWindow = BOOL(WINAPI*)(HWND);
    auto setShell = reinterpret_cast<TSetShellWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetShellWindow")));
    HWND window = CreateWindowExA(0, "STATIC", "stand-in shell", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                  nullptr);
    if (setShell == nullptr || window == nullptr || !setShell(window)) {
        std::fprintf(stderr, "winprobe shell: the shell window cannot be claimed\n");
        return 1;
    }
    std::printf("shell\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_CLOSE) break;
        DispatchMessageA(&message);
    }
    DestroyWindow(window);
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string line;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        line += arg.find_first_of(" \t") == std::string::npos ? arg : "\"" + arg + "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "winprobe run: %s cannot be started (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("exit %lu\n", code);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SeeRealPixels();
    const std::string command = argc > 1 ? argv[1] : "";
    int status = 2;
    if (command == "list") {
        PrintList(stdout);
        status = 0;
    } else if (command == "wait") {
        status = Wait(argc, argv, false);
    } else if (command == "gone") {
        status = Wait(argc, argv, true);
    } else if (command == "shoot") {
        status = Shoot(argc, argv);
    } else if (command == "rect") {
        status = Rect(argc, argv);
    } else if (command == "xwin") {
        status = XWindow(argc, argv);
    } else if (command == "gettext") {
        status = GetText(argc, argv);
    } else if (command == "texts") {
        status = Texts(argc, argv);
    } else if (command == "link") {
        status = Link(argc, argv);
    } else if (command == "hold") {
        status = Hold(argc, argv);
    } else if (command == "shell") {
        status = StandInShell();
    } else if (command == "run") {
        status = Run(argc, argv);
    }
    if (status == 2)
        std::fprintf(stderr, "usage: winprobe list|wait|gone|shoot|rect|xwin|gettext|texts|link|hold|shell|run ...\n");
    return status;
}
