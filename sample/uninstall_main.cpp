// UnInstal.Exe: removes the Quorbel installation it was installed with.
#include <windows.h>

#include "runtime/dll_search.h"
#include "runtime/held_folder.h"
#include "sample/uninstaller.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // It runs elevated from the product's folder: only system DLLs, never one placed there.
    RestrictDllSearch();
    EnableRedirectionGuard();  // where the system has it: no junction another user made is followed
    return RunUninstall(SystemUninstallSetting());
}
