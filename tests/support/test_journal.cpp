// Every test process keeps its run journal in a file of its own under %TEMP%, so that the
// tests never leave one where setup.exe of the same Wine prefix would look for it, and
// processes running one after another never see each other's.
#include <windows.h>

#include <string>

#include "journal/run_journal.h"

namespace {

const bool Chosen = [] {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    UseJournalFile(std::string(temp) + "quorbel-test-journal-" + std::to_string(GetCurrentProcessId()) +
                   "\\Run.journal");
    return true;
}();

}  // namespace
