// The report of an unhandled error, end to end: a child process raises inside a guarded
// window procedure; this test reads and answers its error box and takes its exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/robot.h"

namespace {

struct ChildRun {
    std::vector<std::string> Texts;  // of each "Application Error" box, in order
    DWORD ExitCode = 0;
    bool TimedOut = false;
};

std::string ChildPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own = path;
    return own.substr(0, own.find_last_of('\\') + 1) + "runtime_report_child.exe";
}

// Starts the child, presses OK on each error box it shows, and waits for its end.
ChildRun RunChild(const std::string& Kind) {
    ChildRun run;
    std::string commandLine = "\"" + ChildPath() + "\" " + Kind;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
        return run;
    }
    HWND answered = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.TimedOut = true;
            TerminateProcess(child.hProcess, 99);
            WaitForSingleObject(child.hProcess, 5000);
            break;
        }
        const HWND box = ErrorBoxOf(child.dwProcessId);
        if (box == nullptr || box == answered) continue;
        // The message text is the box's static control 0xFFFF.
        char text[1024] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        run.Texts.push_back(text);
        answered = box;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    GetExitCodeProcess(child.hProcess, &run.ExitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return run;
}

TEST(ErrorReport, UnhandledErrorsInACallbackShowTheBoxAndEndWithExitCode1) {
    const std::string address = "[0-9A-F]{" + std::to_string(2 * sizeof(void*)) + "}";
    const std::string zero(2 * sizeof(void*), '0');
    struct Case {
        const char* Kind;
        std::string Pattern;
    };
    const Case cases[] = {
        // Raised by the file routines: the address is that of the calling code in the child.
        {"io", "Exception EInOutError in module runtime_report_child\\.exe at " + address + "\\.\r\nFile not found"},
        {"memory", "Exception EOutOfMemory in module runtime_report_child\\.exe at " + zero + "\\.\r\nOut of memory"},
        {"std", "Exception Exception in module runtime_report_child\\.exe at " + zero + "\\.\r\nbroken promise"},
        {"unknown", "Exception Exception in module runtime_report_child\\.exe at " + zero + "\\.\r\nUnknown error"},
    };
    for (const auto& c : cases) {
        const ChildRun run = RunChild(c.Kind);
        EXPECT_FALSE(run.TimedOut) << c.Kind << ": no error box was answered in time";
        EXPECT_EQ(run.ExitCode, 1u) << c.Kind;
        ASSERT_EQ(run.Texts.size(), 1u) << c.Kind;
        EXPECT_TRUE(std::regex_match(run.Texts[0], std::regex(c.Pattern, std::regex::icase)))
            << c.Kind << ": " << run.Texts[0];
        if (std::string(c.Kind) == "io") {
            EXPECT_EQ(run.Texts[0].find(" at " + zero + "."), std::string::npos) << "a real address, not zero";
        }
    }
}

}  // namespace
