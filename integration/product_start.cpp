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

bool RunningElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD elevated = 0, length = 0;
    // Before Vista the class is unknown and the call fails: there is no elevation to shed.
    const bool known = GetTokenInformation(token, TokenElevationClass, &elevated, sizeof elevated, &length) != FALSE;
    CloseHandle(token);
    return known && elevated != 0;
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

unsigned long DesktopShellProcess() {
    if (!RunningElevated()) return 0;
    HWND shell = GetShellWindow();
    DWORD id = 0;
    if (shell != nullptr) GetWindowThreadProcessId(shell, &id);
    return id == GetCurrentProcessId() ? 0 : id;
}

TProductStart StartProduct(const std::string& Program, const std::string& Directory, HWND Owner) {
    if (const DWORD shellId = DesktopShellProcess(); shellId != 0) {
        if (HANDLE shell = OpenProcess(CreateProcessRight, FALSE, shellId)) {
            const bool started = StartUnder(shell, Program, Directory);
            CloseHandle(shell);
            if (started) return TProductStart::ThroughShell;
        }
    }
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(Owner, nullptr, Program.c_str(), nullptr, Directory.c_str(), SW_SHOW));
    return result > 32 ? TProductStart::Directly : TProductStart::Failed;
}
