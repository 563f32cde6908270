// The wizard pages and the driver's sequence under Wine, answered by a robot user.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/setup_sequence.h"
#include "pages/destination_page.h"
#include "pages/group_page.h"
#include "pages/license_page.h"
#include "runtime/reg_ini_file.h"
#include "runtime/held_folder.h"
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
        ReleaseHeldFolders();  // the Destination page holds the folder it accepts until the run ends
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

// Who may do what: one line per access entry, "who mask flags", and whether the entries are
// protected from the parent's.
struct TFolderRights {
    bool Protected = false;
    std::vector<std::string> Entries;
};

std::string SidName(PSID Sid) {
    const std::pair<WELL_KNOWN_SID_TYPE, const char*> known[] = {{WinLocalSystemSid, "SYSTEM"},
                                                                 {WinBuiltinAdministratorsSid, "Administrators"},
                                                                 {WinBuiltinUsersSid, "Users"},
                                                                 {WinWorldSid, "Everyone"}};
    for (const auto& [type, name] : known) {
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof buffer;
        if (CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(Sid, buffer)) return name;
    }
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE user[256];
    DWORD size = 0;
    const bool mine = GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
                      EqualSid(Sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    CloseHandle(token);
    return mine ? "this user" : "another";
}

TFolderRights RightsIn(PSECURITY_DESCRIPTOR Descriptor) {
    TFolderRights rights;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(Descriptor, &control, &revision);
    rights.Protected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(Descriptor, &present, &dacl, &defaulted);
    for (DWORD i = 0; present && dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            rights.Entries.push_back("type " + std::to_string(header->AceType));
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char mask[16];
        wsprintfA(mask, "%08lx", allowed->Mask);
        rights.Entries.push_back(SidName(&allowed->SidStart) + " " + mask + " " + std::to_string(header->AceFlags));
    }
    return rights;
}

TFolderRights RightsOf(const std::string& Path) {
    DWORD needed = 0;
    GetFileSecurityA(Path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !GetFileSecurityA(Path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), needed, &needed)) {
        ADD_FAILURE() << "cannot read the rights of " << Path;
        return {};
    }
    return RightsIn(buffer.data());
}

TEST(DestinationRights, AreThoseOfTheProgramFilesFolder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(ProgramFolderRights, SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    const TFolderRights rights = RightsIn(descriptor);
    LocalFree(descriptor);
    EXPECT_TRUE(rights.Protected) << "nothing may come from the parent, which every user may change";
    const std::string inherited = std::to_string(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(rights.Entries, (std::vector<std::string>{"SYSTEM 001f01ff " + inherited,
                                                        "Administrators 001f01ff " + inherited,
                                                        "Users 001200a9 " + inherited}));
}

// Wine keeps no access entries of its own: it shows a file's Unix mode bits as entries for
// SYSTEM, the user and Everyone (a folder made without rights shows Everyone reading). What
// it can show is checked: only SYSTEM, Administrators and the administrator running the
// setup may change the folder made here, Users may read it, Everyone else nothing; and a
// folder that existed is left as it was.
TEST_F(PagesTest, DestinationMadeHereIsClosedToOthersOneThatExistedKeepsItsRights) {
    ScratchFolder scratch;
    const std::string made = scratch.Path + "\\MADE";
    ASSERT_TRUE(EnsureDestination(made));
    constexpr DWORD Changes = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                              FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;
    for (const std::string& entry : RightsOf(made).Entries) {
        const size_t maskAt = entry.rfind(' ', entry.rfind(' ') - 1) + 1;
        const std::string who = entry.substr(0, maskAt - 1);
        const DWORD mask = std::stoul(entry.substr(maskAt, 8), nullptr, 16);
        if (who == "Users") {
            EXPECT_EQ(mask & Changes, 0u) << entry;
        } else {
            EXPECT_TRUE(who == "SYSTEM" || who == "Administrators" || who == "this user") << entry;
        }
    }

    const std::string existed = scratch.Path + "\\EXISTED";
    ASSERT_TRUE(CreateDirectoryA(existed.c_str(), nullptr));
    const TFolderRights before = RightsOf(existed);
    ASSERT_TRUE(EnsureDestination(existed));
    const TFolderRights after = RightsOf(existed);
    EXPECT_EQ(after.Protected, before.Protected);
    EXPECT_EQ(after.Entries, before.Entries);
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

// A name that leads out of the Programs folder is refused with a message naming it, and the
// page stays with the entry; the next entry, a subfolder, is taken.
TEST_F(PagesTest, GroupNameThatLeadsOutIsRefusedAndThePageStays) {
    const char* refused[] = {"..\\..\\Startup\\Evil", "C:\\Evil", "\\Evil", "/Evil", "Quorbel:x", "Tools\\...\\Evil"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        GroupName = "Kept";
        std::string shown;
        Robot robot;
        robot.TypeAndPress("Program Group", GroupEntry, name, IDOK)
            .Then("Quorbel", [&](HWND box) {
                shown = WindowTextOf(box);
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            }, "cannot be used")
            .TypeAndPress("Program Group", GroupEntry, "Tools\\Quorbel", IDOK);
        EXPECT_EQ(RunDialog("Group", GroupPageProc), 1);
        EXPECT_TRUE(robot.Done()) << robot.Pending();
        EXPECT_NE(shown.find(std::string("\"") + name + "\""), std::string::npos) << shown;
        EXPECT_EQ(GroupName, "Tools\\Quorbel") << "the refused name never reached GroupName";
    }
    GroupName = DefaultGroupName;
}

// ---- the command line's switches ----

// /DIR and /GROUP fill the pages in place of their proposals; unattended (/SILENT,
// /VERYSILENT) each page confirms itself, and a folder it refuses ends it with "bad command
// line"; /NOICONS leaves the Program group page without a link in any mode.
class SwitchedPagesTest : public PagesTest {
protected:
    void TearDown() override {
        Switches = TSetupSwitches{};
        RunEnd = TRunEnd::Completed;
        GroupName = DefaultGroupName;
    }
};

TEST_F(SwitchedPagesTest, DestinationTakesDirByHandOrByItself) {
    ScratchFolder scratch;
    SetRegDir((scratch.Path + "\\PROPOSED").c_str());
    for (const TRunMode mode : {TRunMode::Interactive, TRunMode::VerySilent}) {
        Switches = ParseSetupSwitches("/DIR=\"" + scratch.Path + "\\GIVEN\"");
        Switches.Mode = mode;
        Robot robot;
        if (mode == TRunMode::Interactive) robot.Press("Destination Directory", IDOK);
        EXPECT_EQ(RunDialog("Main", DestinationPageProc), 1);
        EXPECT_TRUE(robot.Done()) << robot.Pending();
        EXPECT_EQ(Lower(DestDir), Lower(scratch.Path + "\\GIVEN"));
        EXPECT_FALSE(fs::exists(scratch.Path + "\\PROPOSED"));
        ReleaseHeldFolders();
    }
    // A folder that cannot be made: nobody to type another, so the page ends the run.
    Switches = ParseSetupSwitches("/VERYSILENT /DIR=R:\\QUORBEL");
    ASSERT_TRUE(Switches.Fault.empty()) << Switches.Fault;
    EXPECT_EQ(RunDialog("Main", DestinationPageProc), 0);
    EXPECT_EQ(RunEnd, TRunEnd::BadCommandLine);
}

TEST_F(SwitchedPagesTest, GroupTakesGroupOrNoIcons) {
    Switches = ParseSetupSwitches("/SILENT /GROUP=Tools\\Quorbel");
    EXPECT_EQ(RunDialog("Group", GroupPageProc), 1);
    EXPECT_EQ(GroupName, "Tools\\Quorbel");
    Switches = ParseSetupSwitches("/NOICONS");
    EXPECT_EQ(RunDialog("Group", GroupPageProc), 0) << "no link, and nothing asked";
}
