// The run's log (/LOG) is written by the elevated programs to a path an administrator gave,
// which may lie where other users can plant a link: the file a link leads to stays as it
// was, and a log that is there already is emptied only once it is known to be a plain file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/held_folder.h"
#include "runtime/run_log.h"
#include "tests/support/file_text.h"
#include "tests/support/foreign_files.h"

namespace fs = std::filesystem;

namespace {

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        Dir = std::string(temp) + "quorbel-log-" + std::to_string(GetCurrentProcessId());
        RunUnix("/bin/rm -rf", {Dir});
        fs::create_directories(Dir + "\\logs");
        fs::create_directories(Dir + "\\outside");
        std::ofstream(Dir + "\\outside\\secret.txt", std::ios::binary) << "another user's file";
    }
    void TearDown() override {
        CloseRunLog();
        ReleaseHeldFolders();
        RunUnix("/bin/rm -rf", {Dir});
    }
    std::string Dir;
};

TEST_F(RunLogTest, NewAndExistingLogsGetOnlyThisRunsLines) {
    std::string fault;
    ASSERT_TRUE(OpenRunLog(Dir + "\\logs\\setup.log", "Quorbel Setup", fault)) << fault;
    LogLine("first run");
    CloseRunLog();
    ASSERT_TRUE(OpenRunLog(Dir + "\\logs\\setup.log", "Quorbel Setup", fault)) << fault;
    LogLine("second run");
    // On the disk as the run goes: read while the log is still open.
    const std::string text = FileText(Dir + "\\logs\\setup.log");
    EXPECT_NE(text.find("second run\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("first run"), std::string::npos) << "an earlier log is emptied, not appended to";
}

TEST_F(RunLogTest, ARelativeNameIsTakenInTheCurrentFolder) {
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);
    SetCurrentDirectoryA((Dir + "\\logs").c_str());
    std::string fault;
    const bool opened = OpenRunLog("relative.log", "Quorbel Setup", fault);
    LogLine("here");
    CloseRunLog();
    SetCurrentDirectoryA(current);
    ASSERT_TRUE(opened) << fault;
    EXPECT_NE(FileText(Dir + "\\logs\\relative.log").find("here"), std::string::npos);
}

TEST_F(RunLogTest, DefaultLogGetsANewNameInTemp) {
    std::string fault;
    ASSERT_TRUE(OpenRunLog("", "Quorbel Setup", fault)) << fault;
    const std::string path = RunLogPath();
    LogLine("default place");
    CloseRunLog();
    EXPECT_NE(path.find("Quorbel Setup Log "), std::string::npos) << path;
    EXPECT_NE(FileText(path).find("default place"), std::string::npos);
    DeleteFileA(path.c_str());
}

// A link by the log's name, or a folder on its way that is a link: refused with the path
// named, and the file outside is neither emptied nor written.
TEST_F(RunLogTest, ALinkAtOrAboveTheLogIsNeverFollowed) {
    RunUnix("/bin/ln -s", {Dir + "\\outside\\secret.txt", Dir + "\\logs\\setup.log"});
    RunUnix("/bin/ln -s", {Dir + "\\outside", Dir + "\\linked"});
    for (const std::string& path : {Dir + "\\logs\\setup.log", Dir + "\\linked\\secret.txt", Dir + "\\linked\\new.log"}) {
        std::string fault;
        EXPECT_FALSE(OpenRunLog(path, "Quorbel Setup", fault)) << path;
        EXPECT_NE(fault.find(path), std::string::npos) << fault;
        LogLine("must go nowhere");
        CloseRunLog();
        ReleaseHeldFolders();
    }
    EXPECT_EQ(FileText(Dir + "\\outside\\secret.txt"), "another user's file");
    EXPECT_FALSE(fs::exists(Dir + "\\outside\\new.log"));
}

}  // namespace
