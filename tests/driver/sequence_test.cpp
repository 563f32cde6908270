// The driver's sequence end to end in-process: missing templates, the abort path, the
// uninstall entry, the shortcut and the backdrop's pixels, answered by a robot user.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/setup_sequence.h"
#include "integration/shortcut.h"
#include "journal/run_journal.h"
#include "runtime/held_folder.h"
#include "state/shared_state.h"
#include "tests/support/robot.h"
#include "tests/support/test_registry.h"

namespace fs = std::filesystem;

namespace {

// Registry key names are case-insensitive, so this mixed-case path opens the same key the setup
// writes.
constexpr const char* UninstallKey = "Software\\microsoft\\windows\\currentversion\\uninstall\\Quorbel";

// Stands in for a progress page: ends at once with the result the test chose.
INT_PTR StubResult = 1;
// Ends the dialog on WM_INITDIALOG with StubResult and returns 0 for every message, leaving all
// other handling to the dialog manager; SetUp resets StubResult to 1, and a test sets it to 0 to
// make the volume assembly stop.
INT_PTR CALLBACK StubPageProc(HWND Page, UINT Message, WPARAM, LPARAM) {
    if (Message == WM_INITDIALOG) EndDialog(Page, StubResult);
    return 0;
}

std::string Lower(std::string Text) {
    // Each char is cast to unsigned char first, because passing a negative char to tolower is
    // undefined.
    for (char& c : Text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return Text;
}

struct LinkFacts {
    std::string Target, WorkingDirectory;
    int ShowCmd = 0;
};

// Reads a shortcut through IShellLinkA and its IPersistFile; if any step fails, the fields stay
// empty or 0, so the comparisons that follow fail instead of crashing.
LinkFacts ReadLink(const std::string& Path) {
    LinkFacts facts;
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t name[MAX_PATH];
        // IPersistFile::Load takes a wide path, so the ANSI path is converted first.
        MultiByteToWideChar(CP_ACP, 0, Path.c_str(), -1, name, MAX_PATH);
        if (SUCCEEDED(file->Load(name, STGM_READ))) {
            char text[MAX_PATH] = {};
            // SLGP_RAWPATH returns the stored path without expanding environment strings.
            link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
            facts.Target = text;
            link->GetWorkingDirectory(text, MAX_PATH);
            facts.WorkingDirectory = text;
            link->GetShowCmd(&facts.ShowCmd);
        }
        // file is only set when QueryInterface succeeded, which is the only way into this block.
        file->Release();
    }
    if (link) link->Release();
    return facts;
}

class ScratchFolder {
public:
    // A folder under the temp directory named after the process id, made absolute; whatever an
    // earlier process with the same id left there is removed first.
    ScratchFolder() {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        char full[MAX_PATH];
        GetFullPathNameA((std::string(temp) + "quorbel-seq-" + std::to_string(GetCurrentProcessId())).c_str(),
                         sizeof full, full, nullptr);
        Path = full;
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    ~ScratchFolder() {
        ReleaseHeldFolders();  // the Destination page holds the folder it accepts until the run ends
        // Moves the current directory out of the folder, since Windows will not delete a directory
        // that is some process's current directory.
        SetCurrentDirectoryA("C:\\");
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when the removal fails.
        fs::remove_all(Path, ignored);
    }
    std::string Path;
};

// Writes RegDir under HKEY_CURRENT_USER; the tests set it to the folder they then expect as the
// destination.
void SetRegDir(const std::string& Value) {
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, "RegDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                   static_cast<DWORD>(Value.size() + 1));
    RegCloseKey(key);
}

class SequenceTest : public ::testing::Test {
protected:
    // All five page entries are saved so that TearDown can undo the templates and procedures each
    // test replaces. GroupName is reset and the uninstall key deleted, so the registry checks see
    // only this run's work.
    void SetUp() override {
        Saved[0] = SetupPages[0];
        Saved[1] = SetupPages[1];
        Saved[2] = SetupPages[2];
        Saved[3] = SetupPages[3];
        Saved[4] = SetupPages[4];
        // The progress pages have their own tests; here they stand aside.
        SetupPages[2] = {"Group", StubPageProc, TMissingTemplate::Abort};
        SetupPages[3] = {"Group", StubPageProc, TMissingTemplate::Abort};
        StubResult = 1;
        GroupName = DefaultGroupName;
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
    }
    void TearDown() override {
        for (int i = 0; i < 5; ++i) SetupPages[i] = Saved[i];
    }
    TSetupPage Saved[5];
};

}  // namespace

// A message box titled ProductName, if one comes, is answered so RunSetup returns instead of
// hanging; Seen stays empty only when nothing was shown.
TEST_F(SequenceTest, MissingMainTemplateEndsAtOnceWithoutAMessage) {
    SetupPages[0].Template = "NoSuchMain";
    // A message box, which must not come, is answered so that the run ends and the test fails.
    Robot robot;
    robot.Press(ProductName, IDOK);
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_TRUE(robot.Seen().empty());
}

TEST_F(SequenceTest, WholeRunWritesUninstallEntryAndShortcutWithoutLicenceTemplate) {
    ScratchFolder scratch;
    const std::string dest = scratch.Path + "\\APPS";
    SetRegDir(dest);
    SetupPages[1].Template = "NoSuchLicense";  // skipped: straight on to the volume assembly
    const std::string link = JoinPath(ProgramsFolder(), "Quorbel.LNK");
    // A shortcut left over from an earlier run would otherwise satisfy the checks below.
    DeleteFileA(link.c_str());
    // Elevated without a shell (as under Wine), the completion tells how to start it instead of asking.
    const bool asks = PlannedProductStart() != TStartWay::NotStarted;
    Robot robot;
    // With no licence template there is no License Agreement page; the final box is answered IDNO
    // when it asks, so the product is not started.
    robot.Press("Destination Directory", IDOK)
        .Press("Program Group", IDOK)
        .Press("Quorbel", asks ? IDNO : IDOK,
               asks ? "Quorbel has been successfully installed.\r\n\r\nDo you wish to run Quorbel?"
                    : "Quorbel has been successfully installed.\r\n\r\nTo start Quorbel, open the Start menu, then "
                      "Programs, and choose \"Quorbel\".");
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();

    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"), "Quorbel");
    // Compared in lower case because the case of the destination path may differ; the string is
    // the quoted uninstaller path.
    EXPECT_EQ(Lower(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "UnInstallString")), Lower("\"" + dest + "\\UnInstal.Exe\""));
    HKEY made;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\microsoft\\windows\\currentversion\\uninstall", 0, KEY_READ,
                            &made),
              ERROR_SUCCESS)
        << "the registry object opens (and creates) its path below HKEY_CURRENT_USER first";
    RegCloseKey(made);

    const LinkFacts facts = ReadLink(link);
    EXPECT_EQ(Lower(facts.Target), Lower(dest + "\\Tamrisk.Exe"));
    EXPECT_EQ(Lower(facts.WorkingDirectory), Lower(dest));
    EXPECT_EQ(facts.ShowCmd, SW_SHOWNORMAL);
    // Removes the shortcut so that it does not stay in the user's Programs folder.
    DeleteFileA(link.c_str());
}

TEST_F(SequenceTest, CancelOnGroupPageStillCompletesWithoutShortcut) {
    ScratchFolder scratch;
    SetRegDir(scratch.Path);
    GroupName = "NoLinkExpected";
    const std::string link = JoinPath(ProgramsFolder(), "NoLinkExpected.LNK");
    Robot robot;
    robot.Press("Destination Directory", IDOK)
        .Press("License Agreement", IDOK)
        .Press("Program Group", IDCANCEL)
        .Press("Quorbel", IDNO, "successfully installed");
    // Without a link, a completion that cannot start the product names the program instead.
    const std::string told = PlannedProductStart() == TStartWay::NotStarted
                                 ? "To start Quorbel, open " + scratch.Path + "\\Tamrisk.Exe."
                                 : "Do you wish to run Quorbel?";
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(fs::exists(link));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"), "Quorbel");
    // Four windows: the three pages and the completion message.
    ASSERT_EQ(robot.Seen().size(), 4u);
    EXPECT_NE(Lower(robot.Seen().back()).find(Lower(told)), std::string::npos) << robot.Seen().back();
}

namespace {

// A volume assembly that creates its archive and then stops. A named CALLBACK, not a
// lambda: on i686 a dialog procedure must be __stdcall, which a lambda cannot convert to.
INT_PTR CALLBACK MakeArchiveThenStopPageProc(HWND Page, UINT Message, WPARAM, LPARAM) {
    if (Message == WM_INITDIALOG) {
        // FileCreateRecorded creates the archive in DestDir as a file of this run, which the abort
        // path must then delete.
        HANDLE made = FileCreateRecorded(JoinPath(DestDir, ArchiveName));
        FileClose(made);
        // Ends with 0, the same result StubResult = 0 gives the stubbed page.
        EndDialog(Page, 0);
    }
    return 0;
}

}  // namespace

TEST_F(SequenceTest, AbortDeletesOnlyWhatThisRunCreated) {
    ScratchFolder scratch;
    SetRegDir(scratch.Path);
    // An earlier installation's files in the destination are not this run's to delete.
    { std::ofstream(scratch.Path + "\\Tamrisk.Exe") << "earlier installation"; }
    // The file this run creates, which must be gone after the abort, while the earlier Tamrisk.Exe
    // stays.
    const std::string ours = scratch.Path + "\\Tamrisk._HD";
    StubResult = 0;  // the volume assembly stops
    SetupPages[2].Proc = MakeArchiveThenStopPageProc;
    Robot robot;
    robot.Press("Destination Directory", IDOK)
        .Press("License Agreement", IDOK)
        .Press("Quorbel", IDOK, "The Installation process has been terminated.");
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(scratch.Path + "\\Tamrisk.Exe"));
    // ReadValue yields "<no key>" here because the aborted run never wrote the uninstall entry.
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"), "<no key>");
}

TEST_F(SequenceTest, ExitOnLicencePageShowsAbortMessage) {
    ScratchFolder scratch;
    SetRegDir(scratch.Path + "\\MADE");
    Robot robot;
    // Cancel on the licence page brings the Exit Quorbel confirmation; answering IDYES leads to
    // the termination message.
    robot.Press("Destination Directory", IDOK)
        .Press("License Agreement", IDCANCEL)
        .Press("Exit Quorbel", IDYES)
        .Press("Quorbel", IDOK, "The Installation process has been terminated.");
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    // The abort removes only recorded files, so the destination folder the page created remains.
    EXPECT_TRUE(fs::is_directory(scratch.Path + "\\MADE")) << "a destination the page created stays";
}

TEST_F(SequenceTest, BackdropGradientRows) {
    std::vector<COLORREF> column;
    const int rows = GetSystemMetrics(SM_CYSCREEN);
    Robot robot;
    // Samples column x = 5 over the full screen height while the Destination page is up, then
    // leaves through the exit path.
    robot.Then("Destination Directory", [&column, rows](HWND page) {
        Sleep(300);  // let the backdrop's first paint land
        HDC screen = GetDC(nullptr);
        for (int y = 0; y < rows; ++y) column.push_back(GetPixel(screen, 5, y));
        ReleaseDC(nullptr, screen);
        // Posted, not sent, so the callback returns before the page handles the cancel.
        PostMessageA(page, WM_COMMAND, IDCANCEL, 0);
    })
        .Press("Exit Quorbel", IDYES)
        .Press("Quorbel", IDOK, "terminated");
    EXPECT_EQ(RunSetup(), 0);
    ASSERT_TRUE(robot.Done()) << robot.Pending();
    // The expected rows run from blue at the top to black at the bottom, one colour per screen
    // row.
    const auto wanted = GradientRows(TRgb{0, 0, 255}, TRgb{0, 0, 0}, rows);
    ASSERT_EQ(column.size(), wanted.size());
    int wrong = 0;
    for (int y = 0; y < rows; ++y) {
        const TRgb& w = wanted[static_cast<size_t>(y)];
        // wrong counts every mismatching row, but only the first five are reported, to keep the
        // output short.
        if (column[static_cast<size_t>(y)] != RGB(w.Red, w.Green, w.Blue) && ++wrong <= 5)
            ADD_FAILURE() << "row " << y << ": got 0x" << std::hex << column[static_cast<size_t>(y)];
    }
    EXPECT_EQ(wrong, 0);
}
