// A run over an earlier installation through the real sequence and the real Unpack page:
// a run that stops leaves every earlier file byte for byte and nothing of its own; a run
// that succeeds leaves no moved-aside file behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/setup_sequence.h"
#include "journal/run_journal.h"
#include "payload/catalog.h"
#include "payload/stream_adapters.h"
#include "runtime/file_io.h"
#include "state/shared_state.h"
#include "tests/payload/page_fixture.h"
#include "tests/support/robot.h"
#include "tests/support/test_registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* UninstallKey = "Software\\microsoft\\windows\\currentversion\\uninstall\\Quorbel";
constexpr const char* TestGroup = "QuorbelJournalUpgrade";

TBytes Text(const std::string& Value) { return TBytes(Value.begin(), Value.end()); }

// Every name in the folder; an aside file shows up here as a name the test did not put.
std::vector<std::string> Names(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> AsidesOfTheLink() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(ProgramsFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string("~") + TestGroup, 0) == 0) found.push_back(name);
    }
    return found;
}

// What the sequence's stand-in for the volume assembly does, set by the test.
std::function<void()> AssemblyWork;
std::function<void(int32_t)> BeforeRead;
int32_t Reads = 0;
bool CancelPressed = false;

void HookedReader(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    if (BeforeRead) BeforeRead(++Reads);
    ArchiveReader(Buffer, Count, Delivered);
}

INT_PTR CALLBACK AssemblyStandInProc(HWND Page, UINT Message, WPARAM, LPARAM) {
    if (Message == WM_INITDIALOG) {
        AssemblyWork();
        EndDialog(Page, 1);
    }
    return 0;
}

struct UpgradeCase {
    const char* Label;
    // The run's end: what the robot answers after the Unpack page has started.
    std::function<void(Robot&)> Answers;
    std::function<void(int32_t)> OnRead;  // from inside the decoder
    bool BadEntry;                        // a folder stands where the split wants a file
    bool Succeeds;
    bool MainInUse = false;  // another program holds the earlier Tamrisk.Exe, not shared for deletion
};

class UpgradeTest : public PageTest, public ::testing::WithParamInterface<UpgradeCase> {
protected:
    void SetUp() override {
        PageTest::SetUp();
        for (int i = 0; i < 5; ++i) Saved[i] = SetupPages[i];
        CommitJournal();
        Reads = 0;
        CancelPressed = false;
        LinkPath = JoinPath(ProgramsFolder(), std::string(TestGroup) + ".LNK");
    }
    void TearDown() override {
        for (int i = 0; i < 5; ++i) SetupPages[i] = Saved[i];
        BeforeRead = nullptr;
        AssemblyWork = nullptr;
        GroupName = DefaultGroupName;
        DeleteFileA(LinkPath.c_str());
        for (const std::string& name : AsidesOfTheLink()) DeleteFileA(JoinPath(ProgramsFolder(), name).c_str());
        PageTest::TearDown();
    }
    TSetupPage Saved[5];
    std::string LinkPath;
};

TEST_P(UpgradeTest, StoppedRunLeavesTheEarlierInstallationSuccessfulRunLeavesNoAsideFiles) {
    const UpgradeCase& c = GetParam();
    // The earlier installation: its program, uninstaller, help file, library, link and entry.
    const TBytes earlierMain = MixedBytes(30000, 41), earlierHelp = MixedBytes(900, 42);
    const TBytes earlierUninstaller = MixedBytes(500, 43), earlierLink = MixedBytes(300, 44);
    WriteFileBytes(MainPath(), earlierMain);
    WriteFileBytes(Dest + "\\UnInstal.Exe", earlierUninstaller);
    WriteFileBytes(Dest + "\\Kept.LIB", Text("user's library"));
    WriteFileBytes(HelpDir() + "\\Guide.HLP", earlierHelp);
    WriteFileBytes(LinkPath, earlierLink);
    WriteValue(HKEY_LOCAL_MACHINE, UninstallKey, "UnInstallString", "earlier uninstaller");

    // The new version; the last entry is the one a folder can block.
    const TBytes main = MixedBytes(300000, 45);
    const std::vector<TPayloadFile> files = {{"Guide.HLP", MixedBytes(4000, 46)},
                                             {"UnInstal.Exe", MixedBytes(3000, 47)},
                                             {"Kept.LIB", Text("new library")},
                                             {"Bad.Dat", MixedBytes(100, 48)}};
    PreparePayload(main, files);
    const TBytes archive = EncodedArchive();
    DeleteFileA(ArchivePath().c_str());
    if (c.BadEntry) fs::create_directory(Dest + "\\Bad.Dat");
    const std::vector<std::string> destBefore = Names(Dest), helpBefore = Names(HelpDir());

    // The archive comes as the volume assembly writes it; the Unpack page is the real one.
    // The start-up has set the system's folders by then: the test's stand in again.
    AssemblyWork = [&] {
        lstrcpynA(WindowsDir, Windows.c_str(), sizeof WindowsDir);
        DecoderReadProc = HookedReader;
        TFile made;
        RewriteRecorded(made, ArchivePath());
        BlockWrite(made, archive.data(), static_cast<int32_t>(archive.size()));
        CloseFile(made);
    };
    BeforeRead = c.OnRead;
    SetupPages[2] = {"Group", AssemblyStandInProc, TMissingTemplate::Abort};
    WriteValue(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", "RegDir", Dest);
    GroupName = TestGroup;

    const HANDLE holder = c.MainInUse ? CreateFileA(MainPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    nullptr, OPEN_EXISTING, 0, nullptr)
                                      : INVALID_HANDLE_VALUE;
    Robot robot;
    robot.Press("Destination Directory", IDOK).Press("License Agreement", IDOK);
    c.Answers(robot);
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(OpenFileCount(), 0);

    EXPECT_FALSE(FileThere(ArchivePath()));
    EXPECT_EQ(AsidesOfTheLink(), std::vector<std::string>{});
    if (!c.Succeeds) {
        if (c.MainInUse) {
            // It could not be moved aside, so it was written in place and cannot be given
            // back: it begins with the new program's first blocks.
            const TBytes left = ReadFileBytes(MainPath());
            ASSERT_GE(left.size(), 2048u);
            EXPECT_EQ(TBytes(left.begin(), left.begin() + 2048), TBytes(main.begin(), main.begin() + 2048));
        } else {
            EXPECT_EQ(ReadFileBytes(MainPath()), earlierMain);
        }
        EXPECT_EQ(ReadFileBytes(Dest + "\\UnInstal.Exe"), earlierUninstaller);
        EXPECT_EQ(ReadFileBytes(HelpDir() + "\\Guide.HLP"), earlierHelp);
        EXPECT_EQ(ReadFileBytes(LinkPath), earlierLink);
        EXPECT_EQ(Names(Dest), destBefore) << "nothing new, no aside file";
        EXPECT_EQ(Names(HelpDir()), helpBefore);
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "UnInstallString"), "earlier uninstaller");
    } else {
        EXPECT_EQ(ReadFileBytes(MainPath()), main);
        EXPECT_EQ(ReadFileBytes(Dest + "\\UnInstal.Exe"), files[1].Data);
        EXPECT_EQ(ReadFileBytes(HelpDir() + "\\Guide.HLP"), files[0].Data);
        EXPECT_NE(ReadFileBytes(LinkPath), earlierLink);
        EXPECT_EQ(Names(Dest), (std::vector<std::string>{"Bad.Dat", "Kept.LIB", "Tamrisk.Exe", "UnInstal.Exe"}))
            << "no aside file";
        EXPECT_EQ(Names(HelpDir()), helpBefore);
        EXPECT_NE(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "UnInstallString"), "earlier uninstaller");
    }
    EXPECT_EQ(ReadFileBytes(Dest + "\\Kept.LIB"), Text("user's library")) << "only read, never replaced";
    EXPECT_TRUE(CreatedFiles().empty() && MovedAsideFiles().empty()) << "the journal ends with the run";
}

// Once a run of the new program's blocks is written, so that a file written in place shows it.
void PressCancelInside(int32_t) {
    if (CancelPressed || OutputOnDisk < UnpackedRunSize) return;
    CancelPressed = true;
    PostMessageA(ShownProgressPage(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Sleep(2 * DispatchIntervalMs + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UpgradeTest,
    ::testing::Values(
        UpgradeCase{"CancelDuringDecoding",
                    [](Robot& robot) {
                        robot.Press("Exit Quorbel", IDYES).Press("Quorbel", IDOK, "The Installation process has been terminated.");
                    },
                    PressCancelInside, false, false},
        // The help file and the uninstaller are replaced before the split stops.
        UpgradeCase{"StopDuringTheSplit",
                    [](Robot& robot) {
                        robot.Press("Quorbel", IDOK, "Bad.Dat")
                            .Press("Quorbel", IDOK, "The Installation process has been terminated.");
                    },
                    nullptr, true, false},
        // The one file that cannot come back is named, so its damage is not silent.
        UpgradeCase{"CancelDuringDecodingWithTheEarlierProgramInUse",
                    [](Robot& robot) {
                        robot.Press("Exit Quorbel", IDYES)
                            .Press("Quorbel", IDOK, "was in use, so the setup wrote over it in place")
                            .Press("Quorbel", IDOK, "The Installation process has been terminated.");
                    },
                    PressCancelInside, false, false, true},
        UpgradeCase{"Success",
                    [](Robot& robot) {
                        robot.Press("Program Group", IDOK).Press("Quorbel", IDNO, "successfully installed");
                    },
                    nullptr, false, true}),
    [](const auto& Info) { return std::string(Info.param.Label); });

}  // namespace
