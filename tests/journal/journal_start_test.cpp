// The run's journal is started in the first place whose folder is missing or ours; a folder
// that another user makes between that look and the making of the folder (and removes
// again, in a loop) sends the run on to the next place instead of stopping it. The places
// and the instant between the look and the make come from the journal's test seams
// (JournalPlacesOverride, JournalPlaceLookedAt); Wine shows a Unix folder with o+w as
// writable by Everyone and a Unix symbolic link as a reparse point.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "journal/run_journal.h"
#include "tests/support/foreign_files.h"

namespace fs = std::filesystem;

namespace {

std::string Scratch() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "quorbel-places-" + std::to_string(GetCurrentProcessId());
}

// What another user does to a place's folder in the instant between the look and the make.
enum class TPlanted { ForeignFolder, LinkedFolder, File };
TPlanted Planted = TPlanted::ForeignFolder;
std::string PlantIn;  // the folder to plant at; others pass
std::string LinkTarget;

void Plant(const std::string& Folder) {
    if (lstrcmpiA(Folder.c_str(), PlantIn.c_str()) != 0) return;
    switch (Planted) {
    case TPlanted::ForeignFolder:
        CreateDirectoryA(Folder.c_str(), nullptr);
        RunUnix("/bin/chmod o+w", {Folder});
        break;
    case TPlanted::LinkedFolder:
        RunUnix("/bin/ln -s", {LinkTarget, Folder});
        break;
    case TPlanted::File:
        CloseHandle(CreateFileA(Folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        break;
    }
}

class JournalPlaceRaceTest : public ::testing::TestWithParam<TPlanted> {
protected:
    void SetUp() override {
        Dir = Scratch();
        RunUnix("/bin/rm -rf", {Dir});  // a link Wine cannot remove, left by an earlier process of this id
        fs::create_directories(Dir + "\\dest");
        fs::create_directories(Dir + "\\elsewhere");
        Saved = JournalPath();
        UseJournalFile("");  // the places, not one test file
        JournalPlacesOverride = {Dir + "\\first\\Run.journal", Dir + "\\second\\Run.journal"};
        JournalPlaceLookedAt = Plant;
        Planted = GetParam();
        LinkTarget = Dir + "\\elsewhere";
    }
    void TearDown() override {
        JournalPlaceLookedAt = nullptr;
        JournalPlacesOverride.clear();
        PlantIn.clear();
        UseJournalFile(Saved);
        RunUnix("/bin/rm -rf", {Dir});  // the planted link too, which Wine cannot remove
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    std::string Dir, Saved;
};

TEST_P(JournalPlaceRaceTest, AFolderMadeAfterTheLookSendsTheRunToTheNextPlace) {
    PlantIn = Dir + "\\first";
    ASSERT_EQ(JournalPath(), Dir + "\\first\\Run.journal") << "the look finds the first place free";
    ASSERT_NO_THROW(StartJournal(Dir + "\\dest"));
    EXPECT_EQ(JournalPath(), Dir + "\\second\\Run.journal");
    EXPECT_TRUE(fs::exists(Dir + "\\second\\Run.journal"));
    EXPECT_FALSE(fs::exists(Dir + "\\elsewhere\\Run.journal")) << "nothing written where the link leads";
    EXPECT_FALSE(fs::exists(Dir + "\\first\\Run.journal")) << "nothing written into the planted folder";
    EXPECT_TRUE(RollBack().empty());
    EXPECT_FALSE(fs::exists(Dir + "\\second\\Run.journal")) << "the journal goes with the run";
}

TEST_P(JournalPlaceRaceTest, OnlyWhenEveryPlaceFailsDoesTheRunStop) {
    // Both places planted: the second one's reason stops it, and nothing is written.
    JournalPlaceLookedAt = [](const std::string& Folder) {
        PlantIn = Folder;
        Plant(Folder);
    };
    try {
        StartJournal(Dir + "\\dest");
        ADD_FAILURE() << "a journal was started in a planted folder";
        RollBack();
    } catch (const EJournalWrite& error) {
        EXPECT_NE(error.Message().find(Dir + "\\second\\Run.journal"), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find("could not be written"), std::string::npos) << error.Message();
    }
    EXPECT_FALSE(fs::exists(Dir + "\\first\\Run.journal"));
    EXPECT_FALSE(fs::exists(Dir + "\\second\\Run.journal"));
    EXPECT_FALSE(fs::exists(Dir + "\\elsewhere\\Run.journal"));
    EXPECT_FALSE(RunUnfinished());
}

INSTANTIATE_TEST_SUITE_P(Planted, JournalPlaceRaceTest,
                         ::testing::Values(TPlanted::ForeignFolder, TPlanted::LinkedFolder, TPlanted::File),
                         [](const ::testing::TestParamInfo<TPlanted>& Info) {
                             switch (Info.param) {
                             case TPlanted::ForeignFolder: return std::string("ForeignFolder");
                             case TPlanted::LinkedFolder: return std::string("FolderThatIsALink");
                             case TPlanted::File: return std::string("FileByTheFoldersName");
                             }
                             return std::string("Unknown");
                         });

// A journal of another run that appears in a folder of ours since the look is no race of
// another user: only an administrator can write there, so the run stops as before.
TEST(JournalPlaces, AnotherRunsJournalInAFolderOfOursStillStops) {
    const std::string dir = Scratch() + "-ours";
    fs::remove_all(dir);
    const std::string saved = JournalPath();
    UseJournalFile("");
    JournalPlacesOverride = {dir + "\\first\\Run.journal", dir + "\\second\\Run.journal"};
    JournalPlaceLookedAt = [](const std::string& Folder) {
        if (Folder.find("\\first") == std::string::npos) return;
        std::string fault;
        MakeJournalFolder(Folder, fault);
        CloseHandle(CreateFileA((Folder + "\\Run.journal").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    };
    EXPECT_THROW(StartJournal(dir + "\\dest"), EJournalWrite);
    EXPECT_FALSE(fs::exists(dir + "\\second\\Run.journal"));
    JournalPlaceLookedAt = nullptr;
    JournalPlacesOverride.clear();
    UseJournalFile(saved);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
