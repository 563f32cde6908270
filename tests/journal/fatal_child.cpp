// Child process of the fatal-error test: the real setup sequence, whose first page stands
// in for a run that has replaced files, still holds them open, has written the link over an
// earlier one, and then meets an error that nothing handles (as the uninstall entry's write
// does without the right to HKEY_LOCAL_MACHINE).
// Arguments: the destination folder and the program group's name.
#include <windows.h>

#include "driver/setup_sequence.h"
#include "integration/shortcut.h"
#include "journal/run_journal.h"
#include "runtime/error_report.h"
#include "runtime/file_io.h"
#include "state/shared_state.h"

namespace {

std::string Destination;
TFile Archive;  // left open, as a page's file is when the error comes

INT_PTR CALLBACK ReplaceThenRaiseProc(HWND, UINT Message, WPARAM, LPARAM) {
    return GuardCallback([&]() -> INT_PTR {
        if (Message != WM_INITDIALOG) return 0;
        DestDir = Destination;
        const HANDLE program = FileCreateRecorded(JoinPath(DestDir, "Tamrisk.Exe"));
        FileWrite(program, "new program", 11);  // left open
        RewriteRecorded(Archive, JoinPath(DestDir, "Tamrisk._HD"));
        BlockWrite(Archive, "archive", 7);
        const HANDLE created = FileCreateRecorded(JoinPath(DestDir, "New.Dat"));
        FileWrite(created, "new", 3);  // left open
        CreateProgramShortcut();
        TFile missing;
        Reset(missing, JoinPath(DestDir, "no such file"));  // raises EInOutError
        return 0;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Destination = argv[1];
    GroupName = argv[2];
    SetupPages[0] = {"Group", ReplaceThenRaiseProc, TMissingTemplate::End};
    return GuardCallback([] { return RunSetup(); }) == 0 ? 3 : 4;  // only when nothing was raised
}
