// Tamrisk.Exe, the sample product's main program: a window that shows the folder it runs
// from and the files installed beside it, so an installation can be checked at a glance.
#include <windows.h>

namespace {

constexpr int FolderLabelId = 100;
constexpr int FileListId = 101;
constexpr int Margin = 8;
constexpr int LabelHeight = 20;

char ProgramFolder[MAX_PATH + 1];

// Pixels at 96 DPI scaled to the DPI of Window (of the screen when there is none yet): the
// program is DPI-aware (its manifest), so at 150 % or 200 % it sizes itself.
int Scaled(int Pixels, HWND Window) {
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // GetDpiForWindow is looked up at run time, so the program still starts where user32 does not
    // export it; the screen DPI is used instead.
    const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    int dpi = Window != nullptr && getDpi != nullptr ? static_cast<int>(getDpi(Window)) : 0;
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    // A DPI below 96 counts as 96, so the sizes never shrink. For example, 8 pixels at 144 DPI
    // become 12.
    return MulDiv(Pixels, dpi < 96 ? 96 : dpi, 96);
}

// Cuts the module path after its last backslash or colon. A backslash right after a drive colon is
// kept, so "C:\Tamrisk.Exe" gives "C:\" while "C:\Q\Tamrisk.Exe" gives "C:\Q".
void FindProgramFolder() {
    GetModuleFileNameA(nullptr, ProgramFolder, MAX_PATH);
    char* cut = nullptr;
    for (char* c = ProgramFolder; *c != '\0'; ++c)
        if (*c == '\\' || *c == ':') cut = c;
    if (cut != nullptr) cut[cut > ProgramFolder && cut[-1] == ':' ? 1 : 0] = '\0';
}

// One line per file: its name and its size in bytes. Folders are not the product's files.
void FillFileList(HWND List) {
    char pattern[MAX_PATH + 3];
    lstrcpynA(pattern, ProgramFolder, MAX_PATH);
    const int length = lstrlenA(pattern);
    // A root folder already ends in a backslash, so only "*" is added there; any other folder gets
    // "\*".
    lstrcpyA(pattern + length, length > 0 && pattern[length - 1] == '\\' ? "*" : "\\*");
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        char line[MAX_PATH + 40];
        // The tab separates the name from the size, and the tab stop set at creation lines the
        // sizes up. Only the low 32 bits of the size are shown.
        wsprintfA(line, "%s\t%lu bytes", found.cFileName, static_cast<unsigned long>(found.nFileSizeLow));
        SendMessageA(List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

LRESULT CALLBACK MainWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
        case WM_CREATE: {
            const HINSTANCE instance = reinterpret_cast<CREATESTRUCTA*>(LParam)->hInstance;
            const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
            char label[MAX_PATH + 32];
            wsprintfA(label, "Installed in %s", ProgramFolder);
            HWND text = CreateWindowExA(0, "STATIC", label, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, 0, 0, 0,
                                        Window, reinterpret_cast<HMENU>(FolderLabelId), instance, nullptr);
            HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "",
                                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_SORT | LBS_USETABSTOPS |
                                            LBS_NOINTEGRALHEIGHT,
                                        0, 0, 0, 0, Window, reinterpret_cast<HMENU>(FileListId), instance, nullptr);
            SendMessageA(text, WM_SETFONT, font, 0);
            SendMessageA(list, WM_SETFONT, font, 0);
            const int tabStop = 100;
            // A single tab stop of 100 dialog units, which the list box scales with its font.
            SendMessageA(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
            FillFileList(list);
            return 0;
        }
        case WM_SIZE: {
            const int width = LOWORD(LParam), height = HIWORD(LParam);
            // Recomputed on each resize, because the DPI can change. At 96 DPI the list starts at
            // 8 + 20 + 8 = 36 pixels; at 192 DPI it starts at 72.
            const int margin = Scaled(Margin, Window), labelHeight = Scaled(LabelHeight, Window);
            MoveWindow(GetDlgItem(Window, FolderLabelId), margin, margin, width - 2 * margin, labelHeight, TRUE);
            const int top = 2 * margin + labelHeight;
            MoveWindow(GetDlgItem(Window, FileListId), margin, top, width - 2 * margin, height - top - margin, TRUE);
            return 0;
        }
        case 0x02E0: {  // WM_DPICHANGED: moved to a screen of another scaling; take the size offered
            // For this message LParam points to the suggested window rectangle. Applying it sends
            // a WM_SIZE, which lays out the children at the new scale.
            const RECT* offered = reinterpret_cast<const RECT*>(LParam);
            SetWindowPos(Window, nullptr, offered->left, offered->top, offered->right - offered->left,
                         offered->bottom - offered->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(Window, Message, WParam, LParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int Show) {
    FindProgramFolder();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = Instance;
    windowClass.hIcon = LoadIconA(Instance, "MAINICON");
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // System colour brushes are passed as the colour index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "QuorbelTamrisk";
    if (!RegisterClassA(&windowClass)) return 1;
    HWND window = CreateWindowExA(0, "QuorbelTamrisk", "Quorbel - Tamrisk", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, Scaled(520, nullptr), Scaled(380, nullptr), nullptr, nullptr,
                                  Instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, Show);
    UpdateWindow(window);
    MSG message;
    // Ends on WM_QUIT, where GetMessageA returns 0, or on an error (−1). The exit code is then the
    // value given to PostQuitMessage.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
