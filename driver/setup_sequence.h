#pragma once
// The spine of the program: start-up, the pages in order, the abort clean-up, the
// uninstall entry, the completion question and the launch of the product.
#include <windows.h>

#include <cstdint>

#include "integration/product_start.h"

// What the driver does when a page's dialog template is missing from the resources.
enum class TMissingTemplate { End, Skip, Abort };

struct TSetupPage {
    const char* Template;
    DLGPROC Proc;
    TMissingTemplate WhenMissing;
};

// Destination, License, Volume assembly, Unpack, Program group. Tests may swap entries.
extern TSetupPage SetupPages[5];

// Runs the whole setup with the command line's switches (Switches, state/shared_state.h);
// returns the exit code of its end (SetupExitCode, rules/run_end.h): 0 for every end of an
// interactive run but a second setup started while one runs.
int RunSetup();
// Starts the installed main program from the destination directory: as a child of the
// desktop's shell when this setup is elevated, or not at all (NotStarted) where no shell
// can be its parent (integration/product_start.h).
TProductStart LaunchProduct();
// The uninstall entry below HKEY_LOCAL_MACHINE.
void WriteUninstallEntry();
