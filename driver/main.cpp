#include <windows.h>

#include <string>

#include "driver/setup_sequence.h"
#include "payload/own_file.h"
#include "product/setup_config.h"
#include "runtime/dll_search.h"
#include "runtime/error_report.h"
#include "runtime/held_folder.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The program's first act: its own file, held until the process ends so that nobody can
    // write, rename or replace it. Everything read from it later (catalog, check block, the
    // signature's place) goes through this handle; the instant before it is the only one in
    // which the file can still be swapped (docs/security.md). It loads no library.
    OpenOwnFile();
    // Elevated, from the download folder: a DLL planted beside setup.exe must not be loaded
    // by anything the setup or the system does on its behalf, so before anything else.
    RestrictDllSearch();
    // Where the system has it: no junction made by another user is followed for this process.
    EnableRedirectionGuard();
    // Errors the program does not handle (file, registry, memory) end here with the
    // runtime's report and exit code 1; every path of the sequence itself ends with 0.
    return GuardCallback([] {
        // A file that cannot be held, or that is not the image that runs: one sentence, and
        // nothing is shown or changed before it.
        if (const std::string refusal = JudgeOwnFile(); !refusal.empty()) {
            MessageBoxA(nullptr, refusal.c_str(), ProductName, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
            return 0;
        }
        return RunSetup();
    });
}
