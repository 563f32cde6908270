// A run cut off outright (TerminateProcess, as a power cut or the task list would end it)
// at each kind of point, then a start again: the earlier installation is back byte for byte
// (files, help file, link, uninstall entry), or after a committed run the new one is
// complete, and no journal and no set-aside file is left. The run is this test program
// itself, started again as a child with the point to stop at; it runs the real sequence,
// the real Unpack page and the real journal.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/setup_sequence.h"
#include "journal/run_journal.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "payload/stream_adapters.h"
#include "payload/unpack_page.h"
#include "runtime/file_io.h"
#include "state/shared_state.h"
#include "tests/payload/page_fixture.h"
#include "tests/support/robot.h"
#include "tests/support/test_registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* UninstallKey = "Software\\microsoft\\windows\\currentversion\\uninstall\\Quorbel";
constexpr const char* Group = "QuorbelKillTest";

std::string Env(const char* Name) {
    char value[1024] = {};
    const DWORD size = GetEnvironmentVariableA(Name, value, sizeof value);
    return size > 0 && size < sizeof value ? std::string(value) : std::string();
}

bool EndsWith(const std::string& Text, const std::string& Tail) {
    return Text.size() >= Tail.size() && lstrcmpiA(Text.c_str() + Text.size() - Tail.size(), Tail.c_str()) == 0;
}

void DeleteValue(HKEY Root, const char* Key, const char* Name) {
    HKEY key;
    if (RegOpenKeyExA(Root, Key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, Name);
    RegCloseKey(key);
}

// Every file of a folder with its bytes: a set-aside file or a file left behind shows up
// as a name, a changed file as its bytes.
std::map<std::string, TBytes> Snapshot(const std::string& Folder) {
    std::map<std::string, TBytes> files;
    for (const auto& entry : fs::directory_iterator(Folder))
        files[entry.path().filename().string()] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : TBytes{};
    return files;
}

// The places the run writes besides its destination are the test's own, not the prefix's:
// the journal's records are judged against them.
void UseTestLimits(const std::string& Root) {
    static TJournalLimits limits;
    limits = TJournalLimits{Root + "\\windows\\Help", {ProgramsFolder()}};
    JournalLimitsOverride = &limits;
}

std::vector<std::string> LinkFolderNames() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(ProgramsFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.find(Group) != std::string::npos) found.push_back(name);
    }
    return found;
}

// ---- the child: one run, stopped at its point ----

std::string Point;
HANDLE Reached = nullptr;
TBytes ArchiveBytes;
int AsidesDeleted = 0, Undone = 0;
bool UninstallerMade = false;  // the new UnInstal.Exe is in the journal and about to be written

// Tells the parent that the point is reached and waits there to be ended.
void StopHere() {
    SetEvent(Reached);
    Sleep(INFINITE);
}

void OnStep(TJournalStep Step, const std::string& Path) {
    if ((Step == TJournalStep::Recorded || Step == TJournalStep::MovedAside) && EndsWith(Path, "\\UnInstal.Exe"))
        UninstallerMade = true;
    if (Point == "AfterSetAside" && Step == TJournalStep::MovedAside && EndsWith(Path, "\\Tamrisk.Exe")) StopHere();
    if (Point == "BetweenEntryAndCommit" && Step == TJournalStep::BeforeCommit) StopHere();
    if (Point == "DuringAsideDeletion" && Step == TJournalStep::AsideDeleted && ++AsidesDeleted == 2) StopHere();
    if (Point == "DuringRecovery" && Step == TJournalStep::Undone && ++Undone == 3) StopHere();
}

void ReaderStoppingWhileDecoding(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    if (OutputOnDisk >= UnpackedRunSize) StopHere();
    ArchiveReader(Buffer, Count, Delivered);
}

void SplitWriteStoppingInTheUninstaller(TFile& File, const void* Buffer, int32_t Count) {
    BlockWrite(File, Buffer, Count);
    if (EndsWith(File.Path, "\\UnInstal.Exe")) StopHere();
}

// The split while decoding: the first write after the uninstaller was made goes into it.
int32_t PartWriteStoppingInTheUninstaller(HANDLE File, const void* Buffer, int32_t Count) {
    const int32_t written = FileWrite(File, Buffer, Count);
    if (UninstallerMade) StopHere();
    return written;
}

// The volume assembly's part: the archive arrives in the destination through the journal.
INT_PTR CALLBACK AssemblyStandInProc(HWND Page, UINT Message, WPARAM, LPARAM) {
    if (Message == WM_INITDIALOG) {
        const std::string root = Env("QUORBEL_KILL_ROOT");
        lstrcpynA(WindowsDir, (root + "\\windows").c_str(), sizeof WindowsDir);
        if (Point.starts_with("WhileDecoding")) DecoderReadProc = ReaderStoppingWhileDecoding;
        TFile made;
        RewriteRecorded(made, JoinPath(DestDir, "Tamrisk._HD"));
        BlockWrite(made, ArchiveBytes.data(), static_cast<int32_t>(ArchiveBytes.size()));
        CloseFile(made);
        EndDialog(Page, 1);
    }
    return 0;
}

// Runs only as the child (the parent starts it with --gtest_also_run_disabled_tests).
TEST(KillChild, DISABLED_Run) {
    const std::string root = Env("QUORBEL_KILL_ROOT");
    Point = Env("QUORBEL_KILL_POINT");
    Reached = OpenEventA(EVENT_MODIFY_STATE, FALSE, Env("QUORBEL_KILL_EVENT").c_str());
    ASSERT_FALSE(root.empty() || Reached == nullptr);
    UseJournalFile(root + "\\journal\\Run.journal");
    UseTestLimits(root);
    ArchiveBytes = ReadFileBytes(root + "\\archive.bin");
    SourceDir = root + "\\disk\\";
    MainExeName = "Tamrisk.Exe";
    FileMode = 2;
    DispatchPolicy = TDispatchPolicy::Clocked;
    DispatchIntervalMs = 10;
    PayloadChecksEnabled = false;
    ASSERT_EQ(ReadCatalogFrom(root + "\\setup.exe"), "");
    GroupName = Group;
    JournalStepHook = OnStep;
    SplitBlockWrite = Point == "DuringSplit" ? SplitWriteStoppingInTheUninstaller : BlockWrite;
    OutputFileWrite = Point == "DuringSplit" ? PartWriteStoppingInTheUninstaller : FileWrite;
    SetupPages[2] = {"Group", AssemblyStandInProc, TMissingTemplate::Abort};

    Robot robot;
    robot.Press("Destination Directory", IDOK).Press("License Agreement", IDOK);
    if (Point == "AtProgramGroupPage" || Point == "SessionEnd")
        robot.Then("Program Group", [](HWND) { SetEvent(Reached); });
    else
        robot.Press("Program Group", IDOK).Press("Quorbel", IDNO, "successfully installed");
    RunSetup();
    ADD_FAILURE() << "the run reached its end without stopping at " << Point;
}

// ---- the parent: the earlier installation, the cut-off run, the start again ----

struct KillCase {
    const char* Point;
    bool Committed;          // the run had recorded its commit: the next start completes it
    bool MainInUse = false;  // another program holds the earlier Tamrisk.Exe without delete sharing
};

class KillTest : public PageTest, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        PageTest::SetUp();
        LinkPath = JoinPath(ProgramsFolder(), std::string(Group) + ".LNK");
        JournalFile = Root + "\\journal\\Run.journal";
        ProcessJournal = JournalPath();
        UseJournalFile(JournalFile);
        UseTestLimits(Root);
    }
    void TearDown() override {
        DeleteFileA(LinkPath.c_str());
        for (const std::string& name : LinkFolderNames()) DeleteFileA(JoinPath(ProgramsFolder(), name).c_str());
        PageTest::TearDown();
        UseJournalFile(ProcessJournal);
        JournalLimitsOverride = nullptr;
    }

    // Starts this program as the child that runs the setup up to Point; returns once it has
    // reached the point (and is then ended with TerminateProcess) or has ended by itself.
    bool RunChildTo(const std::string& ChildPoint, const std::function<void(HANDLE Child)>& AtPoint) {
        const std::string eventName = "QuorbelKillTest-" + std::to_string(GetCurrentProcessId());
        const HANDLE reached = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
        SetEnvironmentVariableA("QUORBEL_KILL_ROOT", Root.c_str());
        SetEnvironmentVariableA("QUORBEL_KILL_POINT", ChildPoint.c_str());
        SetEnvironmentVariableA("QUORBEL_KILL_EVENT", eventName.c_str());
        char own[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, own, MAX_PATH);
        std::string commandLine = std::string("\"") + own +
                                  "\" --gtest_filter=KillChild.DISABLED_Run --gtest_also_run_disabled_tests";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child = {};
        const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                            &startup, &child) != 0;
        SetEnvironmentVariableA("QUORBEL_KILL_ROOT", nullptr);
        if (!started) {
            CloseHandle(reached);
            ADD_FAILURE() << "cannot start " << commandLine;
            return false;
        }
        const HANDLE waits[2] = {reached, child.hProcess};
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, 120000);
        const bool atPoint = woken == WAIT_OBJECT_0;
        if (atPoint) AtPoint(child.hProcess);
        if (WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, 10000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        CloseHandle(reached);
        EXPECT_TRUE(atPoint) << ChildPoint << ": the child " << (woken == WAIT_TIMEOUT ? "timed out" : "ended early");
        return atPoint;
    }

    std::string LinkPath, JournalFile, ProcessJournal;
};

void Kill(HANDLE Child) {
    TerminateProcess(Child, 9);
    WaitForSingleObject(Child, 10000);
}

struct TBackdropSearch {
    DWORD Process;
    HWND Found;
};

BOOL CALLBACK MatchBackdrop(HWND Window, LPARAM Param) {
    auto* search = reinterpret_cast<TBackdropSearch*>(Param);
    DWORD owner = 0;
    GetWindowThreadProcessId(Window, &owner);
    char name[32] = {};
    GetClassNameA(Window, name, sizeof name);
    if (owner != search->Process || lstrcmpA(name, "HDSetUp") != 0) return TRUE;
    search->Found = Window;
    return FALSE;
}

HWND BackdropOf(DWORD Process) {
    TBackdropSearch search{Process, nullptr};
    EnumWindows(MatchBackdrop, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

TEST_P(KillTest, StartAgainGivesTheEarlierInstallationOrCompletesTheCommittedOne) {
    const KillCase& c = GetParam();
    // The earlier installation: program, uninstaller, library, help file, link, entry
    // (with an UnInstallString and no DisplayName, so both kinds of earlier value show).
    const TBytes earlierMain = MixedBytes(30000, 61), earlierHelp = MixedBytes(900, 62);
    const TBytes earlierUninstaller = MixedBytes(500, 63), earlierLink = MixedBytes(300, 64);
    WriteFileBytes(MainPath(), earlierMain);
    WriteFileBytes(Dest + "\\UnInstal.Exe", earlierUninstaller);
    WriteFileBytes(Dest + "\\Kept.LIB", TBytes{'m', 'i', 'n', 'e'});
    WriteFileBytes(HelpDir() + "\\Guide.HLP", earlierHelp);
    WriteFileBytes(LinkPath, earlierLink);
    WriteValue(HKEY_LOCAL_MACHINE, UninstallKey, "UnInstallString", "earlier uninstaller");
    DeleteValue(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName");
    WriteValue(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", "RegDir", Dest);

    // The new version; Data.Dat is new to this folder.
    const TBytes main = MixedBytes(300000, 65);
    const std::vector<TPayloadFile> files = {{"Guide.HLP", MixedBytes(4000, 66)},
                                             {"UnInstal.Exe", MixedBytes(9000, 67)},
                                             {"Kept.LIB", TBytes{'n', 'e', 'w'}},
                                             {"Data.Dat", MixedBytes(5000, 68)}};
    PreparePayload(main, files);
    ASSERT_TRUE(MoveFileA(ArchivePath().c_str(), (Root + "\\archive.bin").c_str()));
    const auto destBefore = Snapshot(Dest), helpBefore = Snapshot(HelpDir());

    const std::string point = c.Point;
    // Held through the run: it can be neither set aside nor put back, so it is written in place.
    const HANDLE holder = c.MainInUse ? CreateFileA(MainPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    nullptr, OPEN_EXISTING, 0, nullptr)
                                      : INVALID_HANDLE_VALUE;
    if (point == "DuringRecovery") {
        // Cut off at the Program Group page, then the next start cut off while it undoes.
        ASSERT_TRUE(RunChildTo("AtProgramGroupPage", Kill));
        ASSERT_TRUE(FileThere(JournalFile));
        ASSERT_TRUE(RunChildTo("DuringRecovery", Kill));
    } else if (point == "SessionEnd") {
        // Windows asks to end the session while the Program Group page waits: refused; it
        // ends all the same: the run is rolled back before the answer.
        ASSERT_TRUE(RunChildTo("SessionEnd", [](HANDLE Child) {
            const HWND backdrop = BackdropOf(GetProcessId(Child));
            ASSERT_NE(backdrop, nullptr);
            DWORD_PTR answer = 1;
            EXPECT_NE(SendMessageTimeoutA(backdrop, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 20000, &answer), 0);
            EXPECT_EQ(answer, 0u) << "a session end is refused while the run is unfinished";
            SendMessageTimeoutA(backdrop, WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, 20000, &answer);
            EXPECT_EQ(WaitForSingleObject(Child, 20000), WAIT_OBJECT_0) << "the setup ends with the session";
        }));
        EXPECT_FALSE(FileThere(JournalFile)) << "rolled back before the session ended";
    } else {
        ASSERT_TRUE(RunChildTo(point, Kill));
        EXPECT_TRUE(FileThere(JournalFile)) << "the cut-off run left its journal";
    }

    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

    // The start again.
    const TRecovery recovery = RecoverUnfinishedRun();
    const TRecoveryOutcome expected = point == "SessionEnd" ? TRecoveryOutcome::Nothing
                                      : c.Committed          ? TRecoveryOutcome::Finished
                                                             : TRecoveryOutcome::RolledBack;
    EXPECT_EQ(static_cast<int>(recovery.Outcome), static_cast<int>(expected))
        << recovery.Fault << (recovery.Foreign.empty() ? "" : recovery.Foreign.front());
    EXPECT_FALSE(FileThere(JournalFile));
    EXPECT_FALSE(fs::exists(Root + "\\journal")) << "the journal's folder goes with it";
    EXPECT_EQ(LinkFolderNames(), std::vector<std::string>{std::string(Group) + ".LNK"}) << "no set-aside link";
    ASSERT_EQ(recovery.Lost.size(), c.MainInUse ? 1u : 0u) << "a file written over in place is named, never claimed to be back";
    if (c.MainInUse) {
        EXPECT_EQ(lstrcmpiA(recovery.Lost[0].c_str(), MainPath().c_str()), 0) << recovery.Lost[0];
    }
    if (!c.Committed) {
        auto dest = Snapshot(Dest), expectedDest = destBefore;
        if (c.MainInUse) {
            ASSERT_GE(dest["Tamrisk.Exe"].size(), 2048u);
            EXPECT_EQ(TBytes(dest["Tamrisk.Exe"].begin(), dest["Tamrisk.Exe"].begin() + 2048),
                      TBytes(main.begin(), main.begin() + 2048));
            dest.erase("Tamrisk.Exe");
            expectedDest.erase("Tamrisk.Exe");
        }
        EXPECT_TRUE(dest == expectedDest) << "the destination byte for byte, nothing new, no set-aside file";
        EXPECT_TRUE(Snapshot(HelpDir()) == helpBefore) << "the help file byte for byte";
        EXPECT_EQ(ReadFileBytes(LinkPath), earlierLink);
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "UnInstallString"), "earlier uninstaller");
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"), "<no value>");
    } else {
        const auto dest = Snapshot(Dest);
        const std::map<std::string, TBytes> complete = {{"Tamrisk.Exe", main},
                                                        {"UnInstal.Exe", files[1].Data},
                                                        {"Kept.LIB", TBytes{'m', 'i', 'n', 'e'}},
                                                        {"Data.Dat", files[3].Data}};
        EXPECT_TRUE(dest == complete) << "the new installation whole, no set-aside file";
        EXPECT_EQ(Snapshot(HelpDir()), (std::map<std::string, TBytes>{{"Guide.HLP", files[0].Data}}));
        EXPECT_NE(ReadFileBytes(LinkPath), earlierLink);
        EXPECT_EQ(lstrcmpiA(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "UnInstallString").c_str(),
                            ("\"" + Dest + "\\UnInstal.Exe\"").c_str()),
                  0);
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"), "Quorbel");
    }
}

INSTANTIATE_TEST_SUITE_P(Points, KillTest,
                         ::testing::Values(KillCase{"AfterSetAside", false}, KillCase{"WhileDecoding", false},
                                           KillCase{"WhileDecodingWithTheProgramInUse", false, true},
                                           KillCase{"DuringSplit", false}, KillCase{"AtProgramGroupPage", false},
                                           KillCase{"SessionEnd", false}, KillCase{"BetweenEntryAndCommit", false},
                                           KillCase{"DuringAsideDeletion", true}, KillCase{"DuringRecovery", false}),
                         [](const auto& Info) { return std::string(Info.param.Point); });

}  // namespace
