// The wizard pages and the driver's sequence under Wine, answered by a robot user.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/setup_sequence.h"
#include "pages/destination_page.h"
#include "pages/group_page.h"
#include "pages/license_page.h"
#include "runtime/reg_ini_file.h"
#include "state/shared_state.h"
#include "tests/support/robot.h"
#include "tests/support/test_registry.h"

namespace fs = std::filesystem;

namespace {

constexpr int DestinationEntry = 104;
constexpr int GroupEntry = 102;

INT_PTR RunDialog(const char* Template, DLGPROC Proc) {
    return DialogBoxParamA(GetModuleHandleA(nullptr), Template, nullptr, Proc, 0);
}

std::string Lower(std::string Text) {
    for (char& c : Text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return Text;
}

// A scratch folder on drive C: of the prefix, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        Path = std::string(temp) + "quorbel-pages-" + std::to_string(GetCurrentProcessId());
        fs::remove_all(Path);
        fs::create_directories(Path);
        char full[MAX_PATH];
        GetFullPathNameA(Path.c_str(), sizeof full, full, nullptr);
        Path = full;
    }
    ~ScratchFolder() {
        SetCurrentDirectoryA("C:\\");
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    std::string Path;
};

void SetRegDir(const char* Value) {
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    if (Value)
        RegSetValueExA(key, "RegDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(Value), lstrlenA(Value) + 1);
    else
        RegDeleteValueA(key, "RegDir");
    RegCloseKey(key);
}

}  // namespace

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
        ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
        SetRegDir(nullptr);
    }
};

// ---- Destination page ----

TEST_F(PagesTest, DestinationOkAcceptsTheProposalAndCreatesIt) {
    ScratchFolder scratch;
    const std::string wanted = scratch.Path + "\\QUORBEL";
    SetRegDir(wanted.c_str());
    Robot robot;
    robot.Press("Destination Directory", IDOK);
    EXPECT_EQ(RunDialog("Main", DestinationPageProc), 1);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_EQ(Lower(DestDir), Lower(wanted));
    EXPECT_TRUE(fs::is_directory(wanted));
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(Lower(current), Lower(wanted)) << "a created destination becomes the current directory";
}

TEST_F(PagesTest, DestinationCancelAsksAndOnlyYesLeaves) {
    Robot robot;
    robot.Press("Destination Directory", IDCANCEL)
        .Press("Exit Quorbel", IDNO, "Do you really want to terminate the Setup program?")
        .Press("Destination Directory", IDCANCEL)
        .Press("Exit Quorbel", IDYES);
    EXPECT_EQ(RunDialog("Main", DestinationPageProc), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
}

TEST_F(PagesTest, DestinationEntryRules) {
    ScratchFolder scratch;
    fs::create_directories(scratch.Path + "\\EXISTS");
    { std::ofstream(scratch.Path + "\\AFILE") << "x"; }
    struct Case {
        std::string Entry;
        bool Accepted;
        bool CreatesIt;
    };
    const Case cases[] = {
        {"", false, false},
        {"C", false, false},
        {"C:", true, false},
        {"C:\\", true, false},
        {"C:X", true, false},                       // three characters: judged by the drive alone
        {"Q:\\", true, false},                      // a letter without a volume counts as present
        {"Q:\\NOWHERE\\DEEP", false, false},
        {scratch.Path + "\\MISSING\\CHILD", false, false},  // only one level is created
        {scratch.Path + "\\NEWDIR", true, true},
        {scratch.Path + "\\EXISTS\\", true, false},  // trailing backslash kept in DestDir
        {scratch.Path + "\\AFILE", false, false},
        {"C:\\DIR*", true, false},                  // judged by its directory part C:\ .
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("entry \"" + c.Entry + "\"");
        Robot robot;
        robot.TypeAndPress("Destination Directory", DestinationEntry, c.Entry, IDOK);
        if (!c.Accepted) {
            // A refused entry shows nothing and leaves the page open: leave it by Cancel.
            robot.Then("Destination Directory", [](HWND page) {
                PostMessageA(page, WM_COMMAND, IDCANCEL, 0);
            }).Press("Exit Quorbel", IDYES);
        }
        const INT_PTR result = RunDialog("Main", DestinationPageProc);
        EXPECT_TRUE(robot.Done()) << robot.Pending();
        EXPECT_EQ(result, c.Accepted ? 1 : 0);
        EXPECT_EQ(Lower(DestDir), Lower(c.Entry)) << "DestDir keeps the entry as read, refused or not";
        if (c.CreatesIt) { EXPECT_TRUE(fs::is_directory(c.Entry)); }
    }
    EXPECT_FALSE(fs::exists(scratch.Path + "\\MISSING"));
}

TEST(DestinationCharacterTest, FoldsNoCase) {
    // The field is ES_UPPERCASE, so a lower-case letter reaches the test only by other means.
    const std::pair<const char*, bool> cases[] = {{"", false}, {"C", false}, {"c:\\", false}, {"C:", true},
                                                  {"Z:x", true}, {"1:", false}, {"CC", false}};
    for (const auto& [entry, passes] : cases) EXPECT_EQ(EntryPassesCharacterTests(entry), passes) << entry;
}

TEST_F(PagesTest, DestinationProposal) {
    SetRegDir("D:\\OLD PLACE");
    EXPECT_EQ(ProposedDirectory(), "D:\\OLD PLACE") << "a stored RegDir is used as stored";
    SetRegDir("");
    const std::string programFiles =
        ReadValue(HKEY_LOCAL_MACHINE, "software\\microsoft\\windows\\CurrentVersion", "ProgramFilesDir");
    EXPECT_EQ(ProposedDirectory(), programFiles + "\\Quorbel");
    // Without the value the default folder is proposed.
    HKEY key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\microsoft\\windows\\CurrentVersion", 0, KEY_ALL_ACCESS, &key);
    RegDeleteValueA(key, "ProgramFilesDir");
    EXPECT_EQ(ProposedDirectory(), "C:\\Program Files\\Quorbel");
    RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(programFiles.c_str()),
                   static_cast<DWORD>(programFiles.size() + 1));
    RegCloseKey(key);
    SetRegDir(nullptr);
}

// ---- License page ----

TEST_F(PagesTest, LicenseAgreeExitNoAndExitYes) {
    {
        Robot robot;
        robot.Then("License Agreement", [](HWND page) {
            // The focus is on "I Agree", the default button: Enter agrees.
            PostMessageA(page, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(RunDialog("License", LicensePageProc), 1);
        EXPECT_TRUE(robot.Done()) << robot.Pending();
    }
    {
        Robot robot;
        std::string licence;
        robot.Then("License Agreement", [&licence](HWND page) {
            licence = WindowTextOf(page);
            PostMessageA(page, WM_COMMAND, IDCANCEL, 0);
        })
            .Press("Exit Quorbel", IDNO)
            .Press("License Agreement", IDCANCEL)
            .Press("Exit Quorbel", IDYES);
        EXPECT_EQ(RunDialog("License", LicensePageProc), 0);
        EXPECT_TRUE(robot.Done()) << robot.Pending();
        EXPECT_NE(licence.find("Quorbel"), std::string::npos);
        EXPECT_NE(licence.find("IMPORTANT: Please read the following License Agreement"), std::string::npos);
    }
}

// ---- Program group page ----

TEST_F(PagesTest, GroupOkTakesTheEntryCancelKeepsIt) {
    GroupName = "Quorbel";
    {
        Robot robot;
        robot.Press("Program Group", IDOK);
        EXPECT_EQ(RunDialog("Group", GroupPageProc), 1);
        EXPECT_EQ(GroupName, "Quorbel");
    }
    {
        Robot robot;
        robot.TypeAndPress("Program Group", GroupEntry, "My Tools", IDOK);
        EXPECT_EQ(RunDialog("Group", GroupPageProc), 1);
        EXPECT_EQ(GroupName, "My Tools");
    }
    {
        Robot robot;
        robot.TypeAndPress("Program Group", GroupEntry, "", IDOK);
        EXPECT_EQ(RunDialog("Group", GroupPageProc), 1);
        EXPECT_EQ(GroupName, "") << "an empty entry is accepted";
    }
    {
        GroupName = "Kept";
        Robot robot;
        robot.TypeAndPress("Program Group", GroupEntry, "Ignored", IDCANCEL);
        EXPECT_EQ(RunDialog("Group", GroupPageProc), 0);
        EXPECT_EQ(GroupName, "Kept");
    }
    GroupName = DefaultGroupName;
}
