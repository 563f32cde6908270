#include "integration/product_start.h"

#include <shellapi.h>

#include <vector>

namespace {

// Vista's names, absent from the headers of the Windows versions setup.exe still starts on;
// the functions are resolved at run time for the same reason.
constexpr TOKEN_INFORMATION_CLASS TokenElevationClass = static_cast<TOKEN_INFORMATION_CLASS>(20);
constexpr DWORD_PTR ParentProcessAttribute = 0x00020000;  // PROC_THREAD_ATTRIBUTE_PARENT_PROCESS
constexpr DWORD ExtendedStartupInfoPresent = 0x00080000;  // EXTENDED_STARTUPINFO_PRESENT
constexpr DWORD CreateProcessRight = 0x0080;               // PROCESS_CREATE_PROCESS

struct TStartupInfoEx {
    STARTUPINFOA StartupInfo;
    void* AttributeList;
};

using TInitializeList = BOOL(WINAPI*)(void*, DWORD, DWORD, SIZE_T*);
using TUpdateList = BOOL(WINAPI*)(void*, DWORD, DWORD_PTR, void*, SIZE_T, void*, SIZE_T*);
using TDeleteList = void(WINAPI*)(void*);

TElevation Elevation() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return TElevation::Unknown;
    DWORD elevated = 0, length = 0;
    const bool known = GetTokenInformation(token, TokenElevationClass, &elevated, sizeof elevated, &length) != FALSE;
    const DWORD error = known ? 0 : GetLastError();
    CloseHandle(token);
    if (known) return elevated != 0 ? TElevation::Elevated : TElevation::NotElevated;
    // Before Vista the class is unknown and the call fails so: there is no elevation to shed.
    return error == ERROR_INVALID_PARAMETER ? TElevation::NoSuchThing : TElevation::Unknown;
}

// The facts of ChooseProductStart as they are now; Shell receives the shell's process,
// opened to start programs under it, and ShellId its id, when the way is UnderShell (the
// caller closes it).
TStartWay PlanStart(HANDLE* Shell, DWORD* ShellId = nullptr) {
    TStartFacts facts;
    facts.Elevation = Elevation();
    const HWND window = GetShellWindow();
    DWORD id = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &id);
    facts.ShellWindow = id != 0;
    facts.ShellIsThisProcess = id == GetCurrentProcessId();
    HANDLE opened = nullptr;
    if (facts.ShellWindow && !facts.ShellIsThisProcess && facts.Elevation != TElevation::NotElevated &&
        facts.Elevation != TElevation::NoSuchThing)
        opened = OpenProcess(CreateProcessRight, FALSE, id);
    facts.ShellOpened = opened != nullptr;
    const TStartWay way = ChooseProductStart(facts);
    if (way == TStartWay::UnderShell && Shell != nullptr) {
        *Shell = opened;
        if (ShellId != nullptr) *ShellId = id;
    } else if (opened != nullptr) {
        CloseHandle(opened);
    }
    return way;
}

// Program started as a child of Shell, which it takes its token from; false when that fails.
bool StartUnder(HANDLE Shell, const std::string& Program, const std::string& Directory) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto initialize = reinterpret_cast<TInitializeList>(GetProcAddress(kernel, "InitializeProcThreadAttributeList"));
    auto update = reinterpret_cast<TUpdateList>(GetProcAddress(kernel, "UpdateProcThreadAttribute"));
    auto release = reinterpret_cast<TDeleteList>(GetProcAddress(kernel, "DeleteProcThreadAttributeList"));
    if (initialize == nullptr || update == nullptr || release == nullptr) return false;

    SIZE_T size = 0;
    initialize(nullptr, 1, 0, &size);  // fails, telling the size
    if (size == 0) return false;
    std::vector<unsigned char> list(size);
    if (!initialize(list.data(), 1, 0, &size)) return false;
    bool started = false;
    if (update(list.data(), 0, ParentProcessAttribute, &Shell, sizeof Shell, nullptr, nullptr)) {
        TStartupInfoEx startup = {};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_SHOW;
        startup.AttributeList = list.data();
        std::string commandLine = "\"" + Program + "\"";
        PROCESS_INFORMATION process = {};
        started = CreateProcessA(Program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 ExtendedStartupInfoPresent, nullptr, Directory.c_str(), &startup.StartupInfo,
                                 &process) != FALSE;
        if (started) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    release(list.data());
    return started;
}

}  // namespace

TStartWay PlannedProductStart() { return PlanStart(nullptr); }

unsigned long DesktopShellProcess() {
    HANDLE shell = nullptr;
    DWORD id = 0;
    if (PlanStart(&shell, &id) != TStartWay::UnderShell) return 0;
    CloseHandle(shell);
    return id;
}

TProductStart StartProduct(const std::string& Program, const std::string& Directory, HWND Owner) {
    HANDLE shell = nullptr;
    switch (PlanStart(&shell)) {
    case TStartWay::UnderShell: {
        // Never a fall-back to this process: it is elevated, and so would the product be.
        const bool started = StartUnder(shell, Program, Directory);
        CloseHandle(shell);
        return started ? TProductStart::ThroughShell : TProductStart::NotStarted;
    }
    case TStartWay::NotStarted:
        return TProductStart::NotStarted;
    case TStartWay::Directly:
        break;
    }
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(Owner, nullptr, Program.c_str(), nullptr, Directory.c_str(), SW_SHOW));
    return result > 32 ? TProductStart::Directly : TProductStart::Failed;
}
