// An error that nothing handles ends the setup with the runtime's report and exit code 1;
// by the time the report is shown, the earlier installation is back and the run's files
// are gone, also those the run still held open.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/robot.h"
#include "tests/support/test_registry.h"

namespace fs = std::filesystem;

namespace {

// Runs the fatal-error child on a destination that already holds an earlier program, an earlier
// archive and an earlier link in the programs folder. It then checks what the disk holds at the
// moment the child's error box is shown. The test polls the child every 50 ms, takes one snapshot
// when the box first appears, and answers it with OK so the child can end. Names lists a folder's
// entries that start with Prefix, sorted, so listings compare as whole vectors.
std::vector<std::string> Names(const std::string& Folder, const std::string& Prefix = "") {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(Prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FatalError, EarlierFilesAreBackBeforeTheReportAndTheRunEndsWithExitCode1) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char full[MAX_PATH];
    // The temp folder is made into a full path because it reaches the child as a quoted argument
    // on its command line.
    GetFullPathNameA((std::string(temp) + "quorbel-fatal-" + std::to_string(GetCurrentProcessId())).c_str(),
                     sizeof full, full, nullptr);
    const std::string dest = full;
    fs::remove_all(dest);
    fs::create_directories(dest);
    const std::string group = "QuorbelFatalTest" + std::to_string(GetCurrentProcessId());
    const std::string link = ProgramsFolder() + "\\" + group + ".LNK";
    // Built with an explicit length of 18 so the embedded NUL and the bytes after it are kept; the
    // check at the report then compares past that NUL, byte for byte.
    const std::string earlierProgram("MZ earlier\0program", 18);
    std::ofstream(dest + "\\Tamrisk.Exe", std::ios::binary) << earlierProgram;
    std::ofstream(dest + "\\Tamrisk._HD", std::ios::binary) << "an earlier run's archive";
    std::ofstream(link, std::ios::binary) << "earlier link";

    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    const std::string ownPath = own;
    // The child program is looked for beside this test's executable; the group name has no spaces,
    // so only the destination needs quotes.
    std::string commandLine = "\"" + ownPath.substr(0, ownPath.find_last_of('\\') + 1) + "journal_fatal_child.exe\" \"" +
                              dest + "\" " + group;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &child))
        << "cannot start " << commandLine;

    // What the disk holds while the report is on the screen.
    std::string programAtReport = "<no report>", archiveAtReport, linkAtReport;
    std::vector<std::string> destAtReport;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool answered = false, timedOut = false;
    // Each 50 ms timeout while the child still runs is one poll; after 60 seconds the child is
    // killed with code 99, which the exit-code check then rejects.
    while (WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            TerminateProcess(child.hProcess, 99);
            WaitForSingleObject(child.hProcess, 5000);
            break;
        }
        const HWND box = ErrorBoxOf(child.dwProcessId);
        // Only the first box is recorded and answered; once answered is set, later polls just wait
        // for the child to end.
        if (box == nullptr || answered) continue;
        programAtReport = FileText(dest + "\\Tamrisk.Exe");
        archiveAtReport = FileText(dest + "\\Tamrisk._HD");
        linkAtReport = FileText(link);
        destAtReport = Names(dest);
        answered = true;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    EXPECT_FALSE(timedOut) << "no error box was answered in time";
    // Exit code 1 is the runtime's; the child's own main would return 3 or 4.
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(programAtReport, earlierProgram) << "back, byte for byte, before the report";
    EXPECT_EQ(archiveAtReport, "an earlier run's archive");
    EXPECT_EQ(linkAtReport, "earlier link") << "the earlier link comes back too";
    EXPECT_EQ(destAtReport, (std::vector<std::string>{"Tamrisk.Exe", "Tamrisk._HD"}))
        << "the new file is gone and no aside file is left";
    // No entry named with "~" and the group name is left in the programs folder once the earlier
    // link is back.
    EXPECT_EQ(Names(ProgramsFolder(), "~" + group), std::vector<std::string>{});
    DeleteFileA(link.c_str());
    std::error_code ignored;
    fs::remove_all(dest, ignored);
}

}  // namespace
