// The start of setup.exe after a run that was cut off: what it tells the user for each
// state of the journal it finds, and whether it goes on to its first page. The undoing
// itself, against real runs, is in kill_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/setup_sequence.h"
#include "journal/run_journal.h"
#include "rules/exit_codes.h"
#include "tests/support/file_text.h"
#include "tests/support/foreign_files.h"
#include "tests/support/robot.h"
#include "tests/support/test_registry.h"

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

// Another file in Path's place, as an editor saves: written beside it, then renamed over it.
void Replace(const std::string& Path, const std::string& Text) {
    WriteFileText(Path + ".new", Text);
    MoveFileExA((Path + ".new").c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

TBytes JournalOf(const std::vector<TJournalRecord>& Records) {
    TBytes bytes = JournalHeader();
    std::vector<TJournalRecord> all = Records;
    // The run's destination first: the folder of its first file.
    TJournalRecord start;
    start.Kind = TJournalKind::RunStarted;
    start.Path = Records.front().Path.substr(0, Records.front().Path.find_last_of('\\'));
    all.insert(all.begin(), start);
    for (TJournalRecord& record : all) {
        // A set-aside file is known by its identity, and a created one too once written.
        if (record.Kind == TJournalKind::MovedAside) record.Identity = FileIdentityOf(record.Aside);
        if (record.Kind == TJournalKind::CreatedAs) record.Identity = FileIdentityOf(record.Path);
    }
    for (const TJournalRecord& record : all) {
        const TBytes one = EncodeJournalRecord(record);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

TJournalRecord Record(TJournalKind Kind, const std::string& Path = "", const std::string& Aside = "") {
    TJournalRecord record;
    record.Kind = Kind;
    record.Path = Path;
    record.Aside = Aside;
    return record;
}

struct RecoveryCase {
    const char* Label;
    // The journal's bytes for a folder holding New.Dat (made by the run) and Old.Dat set
    // aside as ~Old.Dat.QuorbelSetup-1.old (the new Old.Dat in its place).
    std::function<TBytes(const std::string& Dir)> Journal;
    std::vector<std::string> Says;  // in the one message; none: no message
    bool GoesOn;                    // to the Destination page
    bool HoldAside = false;         // another program holds the set-aside file
    const char* OldDat;             // Old.Dat afterwards
    bool JournalStays;
    bool NewGoes = false;      // New.Dat, recorded as made by the run, deleted
    bool HoldJournal = false;  // another setup.exe is running and writes the journal
    // After the journal is written and before the start: what another user or program did.
    std::function<void(const std::string& Dir)> Then = nullptr;
};

class RecoveryTest : public ::testing::TestWithParam<RecoveryCase> {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        Dir = std::string(temp) + "quorbel-recovery-" + std::to_string(GetCurrentProcessId());
        fs::remove_all(Dir);
        fs::create_directories(Dir + "\\journal");
        Saved = JournalPath();
        UseJournalFile(Dir + "\\journal\\Run.journal");
        WriteFileText(Dir + "\\New.Dat", "new");
        WriteFileText(Dir + "\\Old.Dat", "new version");
        WriteFileText(Dir + "\\~Old.Dat.QuorbelSetup-1.old", "earlier version");
    }
    void TearDown() override {
        UseJournalFile(Saved);
        // A Unix symbolic link to a folder is no folder that Windows can remove.
        RunUnix("/bin/rm -rf", {Dir});
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    std::string Dir, Saved;
};

TEST_P(RecoveryTest, OneMessageThenTheFirstPageOrAStop) {
    const RecoveryCase& c = GetParam();
    const TBytes journal = c.Journal(Dir);
    std::ofstream(Dir + "\\journal\\Run.journal", std::ios::binary)
        .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
    if (c.Then) c.Then(Dir);
    if (HasFailure()) return;
    const std::string aside = Dir + "\\~Old.Dat.QuorbelSetup-1.old";
    const HANDLE held = c.HoldAside ? CreateFileA(aside.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr)
                                    : INVALID_HANDLE_VALUE;
    const HANDLE writer = c.HoldJournal ? CreateFileA((Dir + "\\journal\\Run.journal").c_str(), GENERIC_WRITE,
                                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                                        : INVALID_HANDLE_VALUE;
    Robot robot;
    if (!c.Says.empty()) robot.Press("Quorbel", IDOK, c.Says.front());
    // The first page, answered only so that a start that should have stopped still ends.
    robot.Press("Destination Directory", IDCANCEL).Press("Exit Quorbel", IDYES).Press("Quorbel", IDOK, "terminated");
    // A second setup while one runs ends with the code deployment tools read as "another
    // installation is running", also when a person started it; every other end here is 0.
    EXPECT_EQ(RunSetup(), c.HoldJournal ? ExitAnotherRunning : 0);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    const std::vector<std::string> seen = robot.Seen();
    const size_t messages = c.Says.empty() ? 0 : 1;
    ASSERT_EQ(seen.size(), messages + (c.GoesOn ? 3 : 0)) << (seen.empty() ? "" : seen.front());
    if (messages == 1) {
        for (const std::string& words : c.Says) EXPECT_NE(seen[0].find(words), std::string::npos) << seen[0];
    }
    EXPECT_EQ(FileText(Dir + "\\Old.Dat"), c.OldDat);
    EXPECT_EQ(fs::exists(Dir + "\\New.Dat"), !c.NewGoes) << "only an unfinished run that can be read is undone";
    EXPECT_EQ(fs::exists(Dir + "\\journal\\Run.journal"), c.JournalStays);
}

const std::string Interrupted = "The last installation of Quorbel was interrupted";
const std::string NotUsed = "The record of an earlier installation, ";

// The run made New.Dat and set Old.Dat aside: undone, New.Dat goes and Old.Dat comes back.
TBytes UpgradeCutOff(const std::string& Dir) {
    return JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat", Dir + "\\~Old.Dat.QuorbelSetup-1.old"),
                      Record(TJournalKind::Created, Dir + "\\New.Dat"), Record(TJournalKind::CreatedAs, Dir + "\\New.Dat")});
}

INSTANTIATE_TEST_SUITE_P(
    Journals, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"UnfinishedIsPutBackAndSaysSo", UpgradeCutOff, {Interrupted, "have been put back as they were"},
                     true, false, "earlier version", false, true},
        // Neither the folder nor the file may be changed by any other user; a link in the
        // way leads elsewhere. None of them is read or touched, and the setup goes on.
        RecoveryCase{"ForeignFolderIsNamedAndLeftAlone", UpgradeCutOff,
                     {NotUsed, "journal\\Run.journal", "an administrator", "delete it"}, true, false, "new version",
                     true, false, false, [](const std::string& Dir) { RunUnix("/bin/chmod o+w", {Dir + "\\journal"}); }},
        RecoveryCase{"ForeignFileIsNamedAndLeftAlone", UpgradeCutOff, {NotUsed, "may change it"}, true, false,
                     "new version", true, false, false,
                     [](const std::string& Dir) { RunUnix("/bin/chmod o+w", {Dir + "\\journal\\Run.journal"}); }},
        RecoveryCase{"FolderThatIsALinkIsLeftAlone", UpgradeCutOff, {NotUsed, "symbolic link"}, true, false,
                     "new version", true, false, false,
                     [](const std::string& Dir) {
                         fs::rename(Dir + "\\journal", Dir + "\\elsewhere");
                         RunUnix("/bin/ln -s", {Dir + "\\elsewhere", Dir + "\\journal"});
                         ASSERT_TRUE(fs::exists(Dir + "\\journal\\Run.journal"));
                     }},
        // Sealed and in our folder, but naming what no run of ours changes.
        RecoveryCase{"RecordOutsideTheLimitsIsLeftAlone",
                     [](const std::string& Dir) {
                         return JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat",
                                                  Dir + "\\~Old.Dat.QuorbelSetup-1.old"),
                                           Record(TJournalKind::Created, Dir + "\\sub\\New.Dat")});
                     },
                     {NotUsed, "names what no run of this setup changes"}, true, false, "new version", true},
        // The user replaced the file the run had made, after the cut: kept, and named.
        RecoveryCase{"CreatedFileReplacedSinceIsKept", UpgradeCutOff,
                     {Interrupted, "have been put back", "were kept", "New.Dat"}, true, false, "earlier version", false,
                     false, false,
                     [](const std::string& Dir) {
                         Replace(Dir + "\\New.Dat", "the user's own");
                     }},
        // The rename failed because another file had taken the aside name: that file is
        // not the earlier Old.Dat, and never goes over Old.Dat.
        RecoveryCase{"FailedAsideAttemptIsNeverUndone",
                     [](const std::string& Dir) {
                         TBytes bytes = JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat",
                                                          Dir + "\\~Old.Dat.QuorbelSetup-1.old"),
                                                   Record(TJournalKind::AsideFailed, Dir + "\\Old.Dat",
                                                          Dir + "\\~Old.Dat.QuorbelSetup-1.old")});
                         return bytes;
                     },
                     {Interrupted, "have been put back"}, true, false, "new version", false},
        // Cut off between the failed rename and its mark: the file at the aside name is
        // known not to be the one the run meant to set aside.
        RecoveryCase{"AsideNameTakenByAnotherFileIsNotPutBack", UpgradeCutOff, {Interrupted, "have been put back"},
                     true, false, "new version", false, true, false,
                     [](const std::string& Dir) {
                         Replace(Dir + "\\~Old.Dat.QuorbelSetup-1.old", "somebody else's");
                     }},
        // The run could not set Main.Exe aside and wrote over it: the message must not
        // claim that everything is as it was.
        RecoveryCase{"FileWrittenInPlaceIsNamed",
                     [](const std::string& Dir) {
                         return JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat",
                                                  Dir + "\\~Old.Dat.QuorbelSetup-1.old"),
                                           Record(TJournalKind::WrittenInPlace, Dir + "\\Main.Exe")});
                     },
                     {Interrupted, "except these, which were in use and had to be written over in place",
                      "\\Main.Exe", "Install again to repair them"},
                     true, false, "earlier version", false},
        RecoveryCase{"CommittedIsFinishedWithoutAWord",
                     [](const std::string& Dir) {
                         return JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat",
                                                  Dir + "\\~Old.Dat.QuorbelSetup-1.old"),
                                           Record(TJournalKind::Created, Dir + "\\New.Dat"),
                                           Record(TJournalKind::CreatedAs, Dir + "\\New.Dat"),
                                           Record(TJournalKind::Committed)});
                     },
                     {}, true, false, "new version", false},
        RecoveryCase{"FileHeldOpenIsNamedAndTheSetupStops",
                     [](const std::string& Dir) {
                         return JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat",
                                                  Dir + "\\~Old.Dat.QuorbelSetup-1.old")});
                     },
                     {Interrupted, "because another program uses them", "the earlier file is kept as",
                      "~Old.Dat.QuorbelSetup-1.old", "start the setup again"},
                     false, true, "new version", true},
        RecoveryCase{"DamagedJournalTouchesNothing",
                     [](const std::string& Dir) {
                         TBytes bytes = JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat",
                                                          Dir + "\\~Old.Dat.QuorbelSetup-1.old"),
                                                   Record(TJournalKind::Created, Dir + "\\New.Dat")});
                         // In the identity of the set-aside file: a record before the last.
                         bytes[bytes.size() - EncodeJournalRecord(Record(TJournalKind::Created, Dir + "\\New.Dat")).size() - 20] ^= 4;
                         return bytes;
                     },
                     {Interrupted, "cannot be used", "Run.journal", "it is damaged", "Nothing has been changed",
                      "delete the file named above"},
                     false, false, "new version", true},
        // Two setup.exe at once: the second must not undo the run of the first.
        RecoveryCase{"RunningSetupIsLeftAlone",
                     [](const std::string& Dir) {
                         return JournalOf({Record(TJournalKind::MovedAside, Dir + "\\Old.Dat",
                                                  Dir + "\\~Old.Dat.QuorbelSetup-1.old"),
                                           Record(TJournalKind::Created, Dir + "\\New.Dat")});
                     },
                     {"Quorbel is being installed by another setup program right now"}, false, false, "new version",
                     true, false, true},
        RecoveryCase{"OtherVersionTouchesNothing",
                     [](const std::string& Dir) {
                         TBytes bytes = JournalOf({Record(TJournalKind::Created, Dir + "\\New.Dat")});
                         bytes[4] = 1;
                         return bytes;
                     },
                     {Interrupted, "another version of the setup", "Start the setup of the version"}, false, false,
                     "new version", true}),
    [](const auto& Info) { return std::string(Info.param.Label); });

}  // namespace

namespace {

// The journal is started right after the Destination page, before the run's first change;
// one that cannot be made (here: its folder is one every user may change) stops the setup
// with its reason while nothing is changed, instead of the runtime's error report.
TEST(JournalStart, OneThatCannotBeMadeStopsBeforeAnyChange) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string dir = std::string(temp) + "quorbel-start-" + std::to_string(GetCurrentProcessId());
    fs::remove_all(dir);
    fs::create_directories(dir + "\\journal");
    fs::create_directories(dir + "\\dest");
    const std::string saved = JournalPath();
    UseJournalFile(dir + "\\journal\\Run.journal");
    RunUnix("/bin/chmod o+w", {dir + "\\journal"});
    const std::string earlierRegDir = ReadValue(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", "RegDir");
    WriteValue(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", "RegDir", dir + "\\dest");

    Robot robot;
    robot.Press("Destination Directory", IDOK).Press("Quorbel", IDOK, "could not be written");
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const std::vector<std::string> seen = robot.Seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const char* words : {"Run.journal", "its folder cannot be used", "Nothing has been installed"})
        EXPECT_NE(seen[1].find(words), std::string::npos) << seen[1];
    EXPECT_FALSE(fs::exists(dir + "\\journal\\Run.journal")) << "nothing written into a folder others may change";
    EXPECT_TRUE(fs::is_empty(dir + "\\dest")) << "no change made";

    if (earlierRegDir.front() == '<') {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "RegDir");
            RegCloseKey(key);
        }
    } else {
        WriteValue(HKEY_CURRENT_USER, "Software\\Halderon\\Quorbel", "RegDir", earlierRegDir);
    }
    UseJournalFile(saved);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
