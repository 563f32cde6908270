#include <windows.h>

#include "driver/setup_sequence.h"
#include "runtime/error_report.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Errors the program does not handle (file, registry, memory) end here with the
    // runtime's report and exit code 1; every path of the sequence itself ends with 0.
    return GuardCallback([] { return RunSetup(); });
}
