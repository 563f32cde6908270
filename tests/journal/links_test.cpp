// A standard user who can change the destination plants links where the elevated run will
// act: a symbolic link (or a second name, a hard link) by the name of a file the run writes,
// sets aside, puts back or deletes, or the whole folder swapped for a link once the run has
// looked at it. Whatever the run does, the file outside stays where it was, byte for byte.
// Unix symbolic links stand for links here: Wine follows them on open, as Windows follows
// a symbolic link or a junction that a handle is not told to open itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "journal/run_journal.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/held_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/foreign_files.h"

namespace fs = std::filesystem;

namespace {

class LinksTest : public ::testing::Test {
public:
    void SetUp() override {
        static int serial = 0;
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        Root = std::string(temp) + "quorbel-links-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        RunUnix("/bin/rm -rf", {Root});
        Dir = Root + "\\dest";
        Outside = Root + "\\outside";
        fs::create_directories(Dir);
        fs::create_directories(Outside);
        Secret = Outside + "\\secret.dat";
        WriteFileText(Secret, "another user's file");
        CommitJournal();
        DeleteFileA(JournalPath().c_str());
    }
    void TearDown() override {
        CloseAllOpenFiles();
        CommitJournal();
        ReleaseHeldFolders();
        RunUnix("/bin/rm -rf", {Root});
    }
    // The file outside, as it was, at its place, alone.
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(FileText(Secret), "another user's file");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Outside)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret.dat"}) << "nothing moved into or out of the other folder";
    }
    void LinkToSecret(const std::string& At) const { RunUnix("/bin/ln -s", {Secret, At}); }
    std::string Path(const std::string& Name) const { return Dir + "\\" + Name; }
    std::string Root, Dir, Outside, Secret;
};

// One planted name per row, then the run's step there and the end of the run.
struct LinkCase {
    const char* Label;
    std::function<void(LinksTest&)> Step;
};

class LinkStepTest : public LinksTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkStepTest, TheFileOutsideStaysAsItWas) {
    GetParam().Step(*this);
    if (HasFailure()) return;
    CloseAllOpenFiles();
    RollBack();
    ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LinkStepTest,
    ::testing::Values(
        // Creating by the name never goes through the link: no bytes reach the file outside.
        LinkCase{"CreateWhereALinkIs",
                 [](LinksTest& T) {
                     T.LinkToSecret(T.Path("Tamrisk.Exe"));
                     EXPECT_EQ(FileCreateRecorded(T.Path("Tamrisk.Exe")), INVALID_HANDLE_VALUE);
                     EXPECT_EQ(GetLastError(), static_cast<DWORD>(IoLinkedName));
                 }},
        // The archive's way: refused with the runtime's own error, which names the reason.
        LinkCase{"RewriteWhereALinkIs",
                 [](LinksTest& T) {
                     T.LinkToSecret(T.Path("Tamrisk._HD"));
                     TFile archive;
                     try {
                         RewriteRecorded(archive, T.Path("Tamrisk._HD"));
                         ADD_FAILURE() << "written through the link";
                     } catch (const EInOutError& error) {
                         EXPECT_EQ(error.ErrorCode, IoLinkedName);
                     }
                 }},
        // A link is never set aside: renamed, the file it leads to would move into the destination.
        LinkCase{"SetAsideALink",
                 [](LinksTest& T) {
                     T.LinkToSecret(T.Path("Guide.HLP"));
                     EXPECT_FALSE(MoveAsideRecorded(T.Path("Guide.HLP")));
                     EXPECT_TRUE(MovedAsideFiles().empty());
                 }},
        // A second name of the file outside is no file of the run's either.
        LinkCase{"CreateWhereAHardLinkIs",
                 [](LinksTest& T) {
                     RunUnix("/bin/ln", {T.Secret, T.Path("Tamrisk.Exe")});
                     EXPECT_EQ(FileCreateRecorded(T.Path("Tamrisk.Exe")), INVALID_HANDLE_VALUE);
                     EXPECT_EQ(GetLastError(), static_cast<DWORD>(IoLinkedName));
                 }},
        // The run's own new file replaced by a link before the roll-back: kept, not deleted
        // through the link.
        LinkCase{"RollBackWhereTheNewFileBecameALink",
                 [](LinksTest& T) {
                     const HANDLE made = FileCreateRecorded(T.Path("Tamrisk.Exe"));
                     ASSERT_NE(made, INVALID_HANDLE_VALUE);
                     FileClose(made);
                     RunUnix("/bin/rm -f", {T.Path("Tamrisk.Exe")});
                     T.LinkToSecret(T.Path("Tamrisk.Exe"));
                 }},
        // The earlier file set aside, the new one replaced by a link: the earlier file comes
        // back over the link (the name itself), and the file outside stays.
        LinkCase{"PutBackOverALink",
                 [](LinksTest& T) {
                     WriteFileText(T.Path("Tamrisk.Exe"), "earlier program");
                     const HANDLE made = FileCreateRecorded(T.Path("Tamrisk.Exe"));
                     ASSERT_NE(made, INVALID_HANDLE_VALUE);
                     FileClose(made);
                     ASSERT_EQ(MovedAsideFiles().size(), 1u);
                     RunUnix("/bin/rm -f", {T.Path("Tamrisk.Exe")});
                     T.LinkToSecret(T.Path("Tamrisk.Exe"));
                     CloseAllOpenFiles();
                     EXPECT_TRUE(RollBack().empty());
                     EXPECT_EQ(FileText(T.Path("Tamrisk.Exe")), "earlier program");
                 }}),
    [](const ::testing::TestParamInfo<LinkCase>& Info) { return std::string(Info.param.Label); });

// The commit deletes the set-aside file only while it is that file: a link put at its
// name leads to nothing that is deleted.
TEST_F(LinksTest, CommitWhereTheAsideBecameALink) {
    WriteFileText(Path("Tamrisk.Exe"), "earlier program");
    const HANDLE made = FileCreateRecorded(Path("Tamrisk.Exe"));
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    FileClose(made);
    ASSERT_EQ(MovedAsideFiles().size(), 1u);
    const std::string aside = MovedAsideFiles()[0].Aside;
    RunUnix("/bin/rm -f", {aside});
    LinkToSecret(aside);
    CommitJournal();
    ExpectOutsideUntouched();
}

// The folder, once taken, is held: swapped for a link to another folder from outside
// Windows (Wine lets Unix rename it), the run still writes into the folder it checked and
// nothing into the one the link leads to.
TEST_F(LinksTest, FolderSwappedForALinkAfterItWasTaken) {
    std::string fault;
    ASSERT_TRUE(HoldFolder(Dir, fault)) << fault;
    // Through Windows the held folder can be neither renamed nor deleted.
    EXPECT_FALSE(MoveFileA(Dir.c_str(), (Root + "\\moved").c_str()));
    RunUnix("/bin/mv", {Dir, Root + "\\checked"});
    RunUnix("/bin/ln -s", {Outside, Dir});
    const HANDLE made = FileCreateRecorded(Path("Guide.HLP"));
    if (made != INVALID_HANDLE_VALUE) {
        FileWrite(made, "help", 4);
        FileClose(made);
    }
    EXPECT_FALSE(fs::exists(Outside + "\\Guide.HLP"));
    CloseAllOpenFiles();
    RollBack();
    ExpectOutsideUntouched();
}

// A folder that is a link, or lies below one, is not taken, and says which.
TEST_F(LinksTest, FolderThatIsOrLiesBelowALinkIsNotTaken) {
    RunUnix("/bin/ln -s", {Outside, Root + "\\link"});
    fs::create_directories(Outside + "\\below");
    for (const std::string& folder : {Root + "\\link", Root + "\\link\\below"}) {
        std::string fault;
        bool linked = false;
        EXPECT_FALSE(HoldFolder(folder, fault, &linked)) << folder;
        EXPECT_TRUE(linked) << folder;
        EXPECT_NE(fault.find("symbolic link"), std::string::npos) << fault;
    }
    std::string fault;
    bool linked = true;
    EXPECT_FALSE(HoldFolder(Root + "\\missing", fault, &linked));
    EXPECT_FALSE(linked) << "a missing folder is no link";
}

}  // namespace
