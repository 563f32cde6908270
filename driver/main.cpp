#include <windows.h>

#include "driver/setup_sequence.h"
#include "runtime/dll_search.h"
#include "runtime/error_report.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Elevated, from the download folder: a DLL planted beside setup.exe must not be loaded
    // by anything the setup or the system does on its behalf, so before anything else.
    RestrictDllSearch();
    // Errors the program does not handle (file, registry, memory) end here with the
    // runtime's report and exit code 1; every path of the sequence itself ends with 0.
    return GuardCallback([] { return RunSetup(); });
}
