#include "journal/journal_place.h"

#include <windows.h>
#include <shlobj.h>

#include "product/setup_config.h"

std::string DefaultJournalPath() {
    // Resolved at run time: shell32 of systems before Windows 2000 lacks it. Loaded by name
    // (from the system folder: the DLL search is limited at start-up), since the uninstaller
    // imports nothing of shell32 and must find the same place as setup.exe.
    using TGetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    char folder[MAX_PATH] = {};
    HMODULE shell = LoadLibraryA("shell32.dll");
    auto getFolderPath =
        shell ? reinterpret_cast<TGetFolderPath>(GetProcAddress(shell, "SHGetFolderPathA")) : nullptr;
    if (getFolderPath == nullptr || FAILED(getFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder)) ||
        folder[0] == '\0')
        GetWindowsDirectoryA(folder, sizeof folder);
    std::string path = folder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + ProductName + " Setup\\Run.journal";
}
