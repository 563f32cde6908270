// The journal of a run's file changes on real files of the Wine prefix: what a replacement
// moves aside, what the roll-back gives back byte for byte and what the commit removes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "journal/run_journal.h"
#include "runtime/file_io.h"
#include "tests/support/file_text.h"
#include "tests/support/foreign_files.h"

namespace fs = std::filesystem;

namespace {

// Names in the folder other than the ones given: the aside files a test must not leave.
std::vector<std::string> Others(const std::string& Folder, std::vector<std::string> Known) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(Folder)) {
        const std::string name = entry.path().filename().string();
        bool known = false;
        for (const std::string& k : Known) known = known || lstrcmpiA(k.c_str(), name.c_str()) == 0;
        if (!known) others.push_back(name);
    }
    return others;
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        Dir = std::string(temp) + "quorbel-journal-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++serial);
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        CommitJournal();  // a journal of its own for each test
        DeleteFileA(JournalPath().c_str());  // one an earlier test left for a next start
    }
    void TearDown() override {
        CloseAllOpenFiles();
        CommitJournal();
        DeleteFileA(JournalPath().c_str());  // one kept for a next start: no later test's
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    std::string Path(const std::string& Name) const { return Dir + "\\" + Name; }
    std::string Dir;
};

// How the run writes the file: the two ways the pages replace a file.
enum class TWay { Rewrite, FileCreate };

// Writes Text into Path the way the run does; false when the file could not be had.
bool RunWrites(TWay Way, const std::string& Path, const std::string& Text) {
    if (Way == TWay::Rewrite) {
        TFile file;
        RewriteRecorded(file, Path);
        BlockWrite(file, Text.data(), static_cast<int32_t>(Text.size()));
        CloseFile(file);
        return true;
    }
    const HANDLE handle = FileCreateRecorded(Path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FileWrite(handle, Text.data(), static_cast<int32_t>(Text.size()));
    FileClose(handle);
    return true;
}

enum class TEnd { RollBack, Commit };

struct JournalCase {
    const char* Label;
    TWay Way;
    const char* Earlier;  // nullptr: no file before the run
    TEnd End;
    const char* After;    // the file's content afterwards; nullptr: no file
    bool Created, MovedAside;
};

class JournalCaseTest : public JournalTest, public ::testing::WithParamInterface<JournalCase> {};

TEST_P(JournalCaseTest, ReplacementThenRollBackOrCommit) {
    const JournalCase& c = GetParam();
    const std::string target = Path("Tamrisk.Exe");
    if (c.Earlier) WriteFileText(target, c.Earlier);
    ASSERT_TRUE(RunWrites(c.Way, target, "new program"));

    EXPECT_EQ(FileText(target), "new program");
    EXPECT_EQ(CreatedFiles().size(), c.Created ? 1u : 0u);
    ASSERT_EQ(MovedAsideFiles().size(), c.MovedAside ? 1u : 0u);
    if (c.MovedAside) {
        const TMovedAside& moved = MovedAsideFiles()[0];
        EXPECT_EQ(moved.Original, target);
        EXPECT_EQ(moved.Aside, Path("~Tamrisk.Exe.QuorbelSetup-1.old")) << "in its own folder";
        EXPECT_EQ(FileText(moved.Aside), c.Earlier) << "moved, whole";
    }

    if (c.End == TEnd::RollBack) RollBack();
    else CommitJournal();
    if (c.After) EXPECT_EQ(FileText(target), c.After);
    else EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Others(Dir, {"Tamrisk.Exe"}), std::vector<std::string>{}) << "no aside file is left";
    EXPECT_TRUE(CreatedFiles().empty());
    EXPECT_TRUE(MovedAsideFiles().empty());
}

// A binary earlier program: the roll-back must give it back byte for byte, NULs and all.
const char EarlierBytes[] = "MZ\x90\0\3\0earlier\r\n\xff program";
const std::string Earlier(EarlierBytes, sizeof EarlierBytes - 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalCaseTest,
    ::testing::Values(
        JournalCase{"NewFileRolledBackIsDeleted", TWay::FileCreate, nullptr, TEnd::RollBack, nullptr, true, false},
        JournalCase{"NewFileCommittedStays", TWay::Rewrite, nullptr, TEnd::Commit, "new program", true, false},
        JournalCase{"ReplacedFileRolledBackIsTheEarlierOne", TWay::FileCreate, Earlier.c_str(), TEnd::RollBack,
                    Earlier.c_str(), false, true},
        JournalCase{"RewrittenFileRolledBackIsTheEarlierOne", TWay::Rewrite, Earlier.c_str(), TEnd::RollBack,
                    Earlier.c_str(), false, true},
        JournalCase{"ReplacedFileCommittedLosesItsAside", TWay::FileCreate, Earlier.c_str(), TEnd::Commit,
                    "new program", false, true}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// A file replaced twice in one run (created, then written again) keeps one aside, and the
// roll-back gives back the earlier file, not the run's first version.
TEST_F(JournalTest, FileReplacedTwiceInOneRunComesBackAsBeforeTheRun) {
    const std::string target = Path("Guide.HLP");
    WriteFileText(target, "earlier help");
    ASSERT_TRUE(RunWrites(TWay::FileCreate, target, "first"));
    ASSERT_TRUE(RunWrites(TWay::Rewrite, target, "second"));
    EXPECT_EQ(MovedAsideFiles().size(), 1u);
    EXPECT_TRUE(CreatedFiles().empty());
    RollBack();
    EXPECT_EQ(FileText(target), "earlier help");
    EXPECT_EQ(Others(Dir, {"Guide.HLP"}), std::vector<std::string>{});
}

// The roll-back's order: newest first, the created files before the earlier ones come back.
TEST_F(JournalTest, RollBackUndoesAMixOfNewAndReplacedFiles) {
    WriteFileText(Path("Tamrisk.Exe"), "earlier program");
    WriteFileText(Path("UnInstal.Exe"), "earlier uninstaller");
    WriteFileText(Path("Kept.LIB"), "only read");
    ASSERT_TRUE(RunWrites(TWay::Rewrite, Path("Tamrisk._HD"), "archive"));
    ASSERT_TRUE(RunWrites(TWay::FileCreate, Path("Tamrisk.Exe"), "new program"));
    ASSERT_TRUE(RunWrites(TWay::FileCreate, Path("New.Dat"), "new data"));
    ASSERT_TRUE(RunWrites(TWay::FileCreate, Path("UnInstal.Exe"), "new uninstaller"));
    RollBack();
    EXPECT_EQ(FileText(Path("Tamrisk.Exe")), "earlier program");
    EXPECT_EQ(FileText(Path("UnInstal.Exe")), "earlier uninstaller");
    EXPECT_EQ(FileText(Path("Kept.LIB")), "only read");
    EXPECT_EQ(Others(Dir, {"Tamrisk.Exe", "UnInstal.Exe", "Kept.LIB"}), std::vector<std::string>{});
}

// The Unpack page makes every part's file at once, with one flush of the journal for all.
// Only names that hold nothing are made; each made file is recorded with its identity, so
// that the roll-back deletes it also once it holds bytes, and an earlier file is left as
// it was, for the one-by-one way that sets it aside.
TEST_F(JournalTest, FilesMadeAtOnceGoWithTheRollBackAndLeaveEarlierFilesAlone) {
    WriteFileText(Path("Old.Dat"), "earlier data");
    const std::vector<std::string> paths = {Path("First.Dat"), Path("Old.Dat"), Path("Second.HLP"), Path("first.dat"),
                                            Path("No Such Folder\\Third.Dat")};
    const std::vector<HANDLE> made = FileCreateRecordedAll(paths);
    ASSERT_EQ(made.size(), paths.size());
    EXPECT_NE(made[0], INVALID_HANDLE_VALUE);
    EXPECT_EQ(made[1], INVALID_HANDLE_VALUE) << "an earlier file is not made again";
    EXPECT_NE(made[2], INVALID_HANDLE_VALUE);
    EXPECT_EQ(made[3], INVALID_HANDLE_VALUE) << "the same name twice is made once";
    EXPECT_EQ(made[4], INVALID_HANDLE_VALUE) << "a folder that does not exist";
    EXPECT_EQ(FileText(Path("Old.Dat")), "earlier data");
    const char bytes[] = "new data";
    EXPECT_EQ(FileWrite(made[0], bytes, 8), 8);
    for (HANDLE handle : made)
        if (handle != INVALID_HANDLE_VALUE) FileClose(handle);
    EXPECT_EQ(FileText(Path("First.Dat")), "new data");
    EXPECT_TRUE(RollBack().empty());
    EXPECT_EQ(FileText(Path("Old.Dat")), "earlier data");
    EXPECT_EQ(Others(Dir, {"Old.Dat"}), std::vector<std::string>{}) << "the made files are gone, the written one too";
}

// The aside name is no catalog name (at most 19 bytes) and no name already there, a folder
// included: the first free counter is taken.
TEST_F(JournalTest, AsideNameNeverClashes) {
    EXPECT_GT(AsideName(Path("A")).size() - Dir.size() - 1, 19u) << "longer than any catalog name, even for \"A\"";
    EXPECT_EQ(AsideName(Path("Tamrisk.Exe")), Path("~Tamrisk.Exe.QuorbelSetup-1.old"));
    WriteFileText(Path("~Tamrisk.Exe.QuorbelSetup-1.old"), "someone's file");
    fs::create_directory(Path("~Tamrisk.Exe.QuorbelSetup-2.old"));
    EXPECT_EQ(AsideName(Path("Tamrisk.Exe")), Path("~Tamrisk.Exe.QuorbelSetup-3.old"));

    WriteFileText(Path("Tamrisk.Exe"), "earlier");
    ASSERT_TRUE(RunWrites(TWay::FileCreate, Path("Tamrisk.Exe"), "new"));
    ASSERT_EQ(MovedAsideFiles().size(), 1u);
    EXPECT_EQ(MovedAsideFiles()[0].Aside, Path("~Tamrisk.Exe.QuorbelSetup-3.old"));
    CommitJournal();
    EXPECT_EQ(FileText(Path("~Tamrisk.Exe.QuorbelSetup-1.old")), "someone's file") << "not ours: stays";
    EXPECT_TRUE(fs::is_directory(Path("~Tamrisk.Exe.QuorbelSetup-2.old")));
    EXPECT_FALSE(fs::exists(Path("~Tamrisk.Exe.QuorbelSetup-3.old")));
}

// A read-only earlier file is moved aside like any other and still goes on commit.
TEST_F(JournalTest, ReadOnlyEarlierFileIsRestoredOrDeleted) {
    for (const TEnd end : {TEnd::RollBack, TEnd::Commit}) {
        const std::string target = Path("Guide.HLP");
        WriteFileText(target, "earlier");
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(RunWrites(TWay::FileCreate, target, "new")) << "moved aside, so the new file can be made";
        if (end == TEnd::RollBack) RollBack();
        else CommitJournal();
        EXPECT_EQ(FileText(target), end == TEnd::RollBack ? "earlier" : "new");
        EXPECT_EQ(Others(Dir, {"Guide.HLP"}), std::vector<std::string>{});
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(target.c_str());
    }
}

// Held open by another program without delete sharing, the earlier file cannot be moved
// aside. FileCreate then fails (the Unpack page opens the main program in place instead)
// and the file is untouched; Rewrite, which shares, replaces it in place. Neither is
// recorded: the roll-back leaves it as the run made it, and the aside name stays free.
TEST_F(JournalTest, FileInUseIsNotMovedAsideAndNotRecorded) {
    for (const TWay way : {TWay::FileCreate, TWay::Rewrite}) {
        const std::string target = Path("Tamrisk.Exe");
        WriteFileText(target, "earlier");
        const HANDLE holder = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const bool had = RunWrites(way, target, "new");
        EXPECT_EQ(had, way == TWay::Rewrite);
        EXPECT_TRUE(MovedAsideFiles().empty());
        EXPECT_TRUE(CreatedFiles().empty());
        EXPECT_EQ(Others(Dir, {"Tamrisk.Exe"}), std::vector<std::string>{});
        RollBack();
        CloseHandle(holder);
        EXPECT_EQ(FileText(target), way == TWay::Rewrite ? "new" : "earlier");
    }
}

// A set-aside attempt that failed is marked so: a file that takes its aside name afterwards
// (another program, another user) is never renamed over the earlier file by the roll-back.
TEST_F(JournalTest, FailedAsideAttemptIsNeverUndone) {
    const std::string target = Path("Tamrisk.Exe");
    WriteFileText(target, "earlier");
    const std::string aside = AsideName(target);
    const HANDLE holder = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RunWrites(TWay::FileCreate, target, "new"));
    CloseHandle(holder);
    WriteFileText(aside, "somebody else's");
    EXPECT_EQ(RollBack(), std::vector<std::string>{});
    EXPECT_EQ(FileText(target), "earlier");
    EXPECT_EQ(FileText(aside), "somebody else's");
}

// Another program holding a file of the run without delete sharing keeps the roll-back from
// undoing it; the roll-back says which, so the abort path can tell the user, and the earlier
// file waits intact under its aside name.
TEST_F(JournalTest, RollBackNamesWhatItCouldNotUndo) {
    const std::string replaced = Path("Tamrisk.Exe"), created = Path("Readme.Txt");
    WriteFileText(replaced, "earlier");
    ASSERT_TRUE(RunWrites(TWay::FileCreate, replaced, "new program"));
    ASSERT_TRUE(RunWrites(TWay::FileCreate, created, "new text"));
    ASSERT_EQ(MovedAsideFiles().size(), 1u);
    const std::string aside = MovedAsideFiles()[0].Aside;
    auto hold = [](const std::string& File) {
        return CreateFileA(File.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    };
    const HANDLE onReplaced = hold(replaced), onCreated = hold(created);
    ASSERT_NE(onReplaced, INVALID_HANDLE_VALUE);
    ASSERT_NE(onCreated, INVALID_HANDLE_VALUE);
    const std::vector<std::string> left = RollBack();
    CloseHandle(onReplaced);
    CloseHandle(onCreated);
    EXPECT_EQ(left, (std::vector<std::string>{created + " (new) could not be deleted.",
                                              replaced + ": the earlier file is kept as " + aside + "."}));
    EXPECT_EQ(FileText(aside), "earlier");
    EXPECT_TRUE(CreatedFiles().empty() && MovedAsideFiles().empty());
    DeleteFileA(aside.c_str());
}

// A set-aside file that is in use at the commit: the next start of Windows deletes it by
// name, through whatever the path leads to then. So it is left to the restart only where
// its folder and every folder above it are ones that no other user can change; otherwise
// it stays and is named for the user.
struct RestartCase {
    const char* Label;
    const char* OpenToAll;  // below the test's folder: the folder that every user may change; none: null
    bool Queued;
};

class RestartDeleteTest : public JournalTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartDeleteTest, AsideInUseAtCommitGoesAtTheNextRestartOnlyBehindSafeFolders) {
    const RestartCase& c = GetParam();
    fs::create_directories(Path("sub"));
    const std::string target = Path("sub\\Tamrisk.Exe");
    WriteFileText(target, "earlier, running");
    ASSERT_TRUE(RunWrites(TWay::FileCreate, target, "new"));
    ASSERT_EQ(MovedAsideFiles().size(), 1u);
    const std::string aside = MovedAsideFiles()[0].Aside;
    const HANDLE running = CreateFileA(aside.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    if (c.OpenToAll != nullptr) RunUnix("/bin/chmod o+w", {Dir + c.OpenToAll});

    constexpr const char* SessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManager, 0, KEY_READ | KEY_SET_VALUE, &key), ERROR_SUCCESS);
    auto pending = [key]() {
        std::vector<char> value(65536);
        DWORD size = static_cast<DWORD>(value.size());
        if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
            size = 0;
        return std::string(value.data(), size);
    };
    const std::string before = pending();

    // The process's current folder in the run's folder, as the uninstaller's is: "C:" then
    // names that folder, never the root above C:\users.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);
    SetCurrentDirectoryA(Path("sub").c_str());
    CommitJournal();
    SetCurrentDirectoryA(current);
    const std::string after = pending();
    EXPECT_TRUE(fs::exists(aside)) << "in use: not deletable now";
    CloseHandle(running);
    // Put the system's list back as it was: the rename is the test's, not the prefix's.
    if (before.empty()) RegDeleteValueA(key, "PendingFileRenameOperations");
    else RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                        reinterpret_cast<const BYTE*>(before.data()), static_cast<DWORD>(before.size()));
    RegCloseKey(key);

    // "\??\" + the path, then an empty new name: deleted at the restart.
    const std::string entry = std::string("\\??\\") + aside + std::string(1, '\0') + std::string(1, '\0');
    auto lower = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    EXPECT_EQ(lower(after).find(lower(entry)) != std::string::npos, c.Queued) << "pending renames: " << after;
    if (c.Queued) {
        EXPECT_TRUE(AsideFilesLeft().empty());
    } else {
        ASSERT_EQ(AsideFilesLeft().size(), 1u);
        EXPECT_NE(AsideFilesLeft()[0].find(aside), std::string::npos) << AsideFilesLeft()[0];
        EXPECT_NE(AsideFilesLeft()[0].find(Dir + c.OpenToAll), std::string::npos) << AsideFilesLeft()[0];
    }
    EXPECT_EQ(FileText(target), "new");
}

INSTANTIATE_TEST_SUITE_P(Folders, RestartDeleteTest,
                         ::testing::Values(RestartCase{"OnlyAdministratorsCanChangeThem", nullptr, true},
                                           RestartCase{"ItsFolderIsOpenToAll", "\\sub", false},
                                           RestartCase{"AFolderAboveIsOpenToAll", "", false}),
                         [](const ::testing::TestParamInfo<RestartCase>& Info) { return std::string(Info.param.Label); });

}  // namespace
