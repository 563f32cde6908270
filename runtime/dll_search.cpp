#include "runtime/dll_search.h"

#include <windows.h>

namespace {

using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
using TSetDllDirectoryA = BOOL(WINAPI*)(LPCSTR);

}  // namespace

bool RestrictDllSearch() noexcept {
    // kernel32 is in every process: asking for its handle loads nothing. Both functions are
    // resolved here rather than imported, since an import the system lacks would stop the
    // program before its first line (SetDefaultDllDirectories came with Windows 8 and an
    // update of Vista and 7; SetDllDirectoryA with XP SP1).
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    // On a system without SetDefaultDllDirectories, dropping the current directory is the
    // most that can be done; with it, this one changes nothing.
    if (auto setDllDirectory = reinterpret_cast<TSetDllDirectoryA>(GetProcAddress(kernel, "SetDllDirectoryA")))
        setDllDirectory("");
    auto setDefault = reinterpret_cast<TSetDefaultDllDirectories>(GetProcAddress(kernel, "SetDefaultDllDirectories"));
    return setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}
