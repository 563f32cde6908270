// The Volume assembly page under Wine, in-process, answered by a robot user: the volumes
// joined into the archive, the disk prompts, Cancel, and a catalog that stops the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "driver/run_state.h"
#include "driver/shared_state.h"
#include "payload/assembly_page.h"
#include "payload/catalog.h"
#include "payload/progress_meter.h"
#include "tests/payload_pages/page_fixture.h"
#include "tests/support/robot.h"

namespace {

// Concatenates the parts in order, so empty parts add nothing and an empty list gives empty bytes.
TBytes Joined(const std::vector<TBytes>& Parts) {
    TBytes all;
    for (const TBytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs inside the page's work, just before the first volume is opened.
std::function<void()> DuringCatalog;
std::string HookedCatalog(const std::string& Path) {
    if (DuringCatalog) DuringCatalog();
    return ReadCatalogFrom(Path);
}
// Kept in a global because ReadHookedCatalog takes no argument; SetUp copies CatalogPath here
// before the page can read it.
std::string HookedCatalogPath;
std::string ReadHookedCatalog() { return HookedCatalog(HookedCatalogPath); }

class AssemblyPageTest : public PageTest {
protected:
    // The hook is cleared on every SetUp so a closure from an earlier test never fires in this
    // one.
    void SetUp() override {
        PageTest::SetUp();
        WriteCatalog({{"Data.Dat", MixedBytes(10, 1)}}, 100);
        // Volumes: the first passes 10 % of the expected size, the second is a whole
        // number of blocks, the third is empty.
        Volumes = {MixedBytes(339000, 1), MixedBytes(4096, 2), {}, MixedBytes(3000, 4), MixedBytes(500, 5)};
        // Volume(i + 1) makes Volumes[0] disk 1; the empty third volume is still written, so disk
        // 3 exists with no bytes.
        for (size_t i = 0; i < Volumes.size(); ++i) WriteFileBytes(Volume(int(i) + 1), Volumes[i]);
        DuringCatalog = nullptr;
        HookedCatalogPath = CatalogPath;
        AssemblyCatalogReader = ReadHookedCatalog;
    }
    // Clears the hook before the base teardown so the closure does not outlive its test.
    void TearDown() override {
        DuringCatalog = nullptr;
        PageTest::TearDown();
    }
    // Count must not exceed the five volumes; for example FirstVolumes(3) is 339000 + 4096 + 0 =
    // 343096 bytes.
    TBytes FirstVolumes(size_t Count) const {
        return Joined(std::vector<TBytes>(Volumes.begin(), Volumes.begin() + Count));
    }
    std::vector<TBytes> Volumes;
};

// With every volume beside the setup program nothing is asked; at most four are joined.
struct CountCase {
    // Value stored into AssemblyDiskCount before the run.
    int32_t Disks;
    // How many leading volumes the archive must equal.
    size_t Copied;
    // Name FirstVolumeName must hold once the run ends.
    const char* LastVolume;
};

class AssemblyCountTest : public AssemblyPageTest, public ::testing::WithParamInterface<CountCase> {};

// The expected percent is the joined size over ExpectedArchiveSize, times 100 and rounded, so it
// tracks whatever was actually copied.
TEST_P(AssemblyCountTest, JoinsTheVolumesWithoutAsking) {
    const CountCase& c = GetParam();
    AssemblyDiskCount = c.Disks;
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_TRUE(robot.Seen().empty());
    const TBytes expected = FirstVolumes(c.Copied);
    EXPECT_EQ(EncodedArchive(), expected);
    EXPECT_EQ(FirstVolumeName, c.LastVolume);
    EXPECT_TRUE(Recorded(ArchivePath()));
    EXPECT_NE(CatalogList.Head, nullptr);
    EXPECT_EQ(TotalUnpackedSize, 110);
    EXPECT_EQ(MeterShownPercent(), std::lround(100.0 * double(expected.size()) / ExpectedArchiveSize));
}

// Disks 0 and 1 both join only disk 1; Disks 3 includes the empty disk 3, so the bytes match two
// volumes but the name is Tamrisk.003; Disks 5 stops at four.
INSTANTIATE_TEST_SUITE_P(DiskCounts, AssemblyCountTest,
                         ::testing::Values(CountCase{0, 1, "Tamrisk.001"}, CountCase{1, 1, "Tamrisk.001"},
                                           CountCase{3, 3, "Tamrisk.003"}, CountCase{5, 4, "Tamrisk.004"}),
                         [](const auto& Info) { return "Disks" + std::to_string(Info.param.Disks); });

// The disk prompt for a volume that is missing when its turn comes.
struct PromptCase {
    const char* Label;
    // Scripts the robot before the page runs, given the missing volume's path and the bytes to put
    // back.
    std::function<void(Robot&, const std::string& Missing, const TBytes& Content)> Answer;
    INT_PTR Result;
    size_t Copied;
};

class AssemblyPromptTest : public AssemblyPageTest, public ::testing::WithParamInterface<PromptCase> {};

// Disk 2 is removed before the run, so the prompt appears only after disk 1 has been joined.
TEST_P(AssemblyPromptTest, AsksForTheMissingDisk) {
    const PromptCase& c = GetParam();
    DeleteFileA(Volume(2).c_str());
    Robot robot;
    c.Answer(robot, Volume(2), Volumes[1]);
    EXPECT_EQ(RunAssemblyPage(), c.Result);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_EQ(EncodedArchive(), FirstVolumes(c.Copied));
    // On a refused disk the run ends at disk 2, leaving FirstVolumeName on the volume that was
    // asked for.
    if (c.Result == 0) {
        EXPECT_EQ(FirstVolumeName, "Tamrisk.002") << "disk 3 is not asked for";
    }
}

const char* const Prompt2 = "Please Insert Disk number 2";

// The robot puts the disk in and then answers the prompt.
std::function<void(HWND)> InsertThenPress(const std::string& Path, const TBytes& Content, int Id) {
    // Path and Content are captured by value because the closure runs later, from the robot, after
    // this call has returned.
    return [Path, Content, Id](HWND Box) {
        // The file is written before the click is posted, so it is already there when the page
        // looks again.
        WriteFileBytes(Path, Content);
        PostMessageA(Box, WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED), 0);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AssemblyPromptTest,
    ::testing::Values(
        PromptCase{"OkWithTheDiskStillMissing",
                   [](Robot& R, const std::string& Path, const TBytes& Content) {
                       // The first OK with no file brings an untitled error box; after its OK the
                       // prompt returns, and this time the disk goes in before OK, giving result 1
                       // and three volumes.
                       R.Press("Quorbel", IDOK, Prompt2)
                           .Press("", IDOK, "This is not the appropriate disk.\r\nPlease insert the correct disk")
                           .Then("Quorbel", InsertThenPress(Path, Content, IDOK), Prompt2);
                   },
                   1, 3},
        PromptCase{"CancelAfterTheDiskAppeared",
                   [](Robot& R, const std::string& Path, const TBytes& Content) {
                       // Cancel still gives 1 and three volumes because the file is present when
                       // the button is handled.
                       R.Then("Quorbel", InsertThenPress(Path, Content, IDCANCEL), Prompt2);
                   },
                   1, 3},
        PromptCase{"CancelWithTheDiskMissing",
                   [](Robot& R, const std::string&, const TBytes&) { R.Press("Quorbel", IDCANCEL, Prompt2); }, 0,
                   1}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// The old 400000-byte file is longer than the 343096 bytes joined, so an exact match shows it was
// replaced rather than written over in place.
TEST_F(AssemblyPageTest, ExistingArchiveIsReplaced) {
    WriteFileBytes(ArchivePath(), MixedBytes(400000, 9));
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_EQ(EncodedArchive(), FirstVolumes(3));
    EXPECT_FALSE(Recorded(ArchivePath())) << "it was there before this run";
}

// WM_QUIT goes to the thread queue while the page is working; the run must still finish and leave
// no WM_QUIT behind.
TEST_F(AssemblyPageTest, WmQuitPostedDuringTheCopyIsDiscarded) {
    DuringCatalog = [] { PostMessageA(nullptr, WM_QUIT, 0, 0); };
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    MSG quit;
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(EncodedArchive(), FirstVolumes(3));
}

// Cancel reaches the progress page during the catalog read; after Yes, exactly the first 2048
// bytes of disk 1 are in the archive.
TEST_F(AssemblyPageTest, ConfirmedCancelStopsAfterTheBlockInProgress) {
    DuringCatalog = [] { PostMessageA(ShownProgressPage(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); };
    Robot robot;
    robot.Press("Exit Quorbel", IDYES);
    EXPECT_EQ(RunAssemblyPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_EQ(EncodedArchive(), TBytes(Volumes[0].begin(), Volumes[0].begin() + 2048));
    EXPECT_EQ(FirstVolumeName, "Tamrisk.001") << "no further disk is asked for";
}

// Disk 1 alone passes 100 %, and the shown value stays 101 even though all 3458000 bytes are
// joined.
TEST_F(AssemblyPageTest, PercentAbove100IsDrawnOnlyDuringTheFirstVolume) {
    WriteFileBytes(Volume(1), MixedBytes(3424000, 10));  // 101 %
    WriteFileBytes(Volume(2), MixedBytes(34000, 11));    // would be 102 %
    AssemblyDiskCount = 2;
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_EQ(MeterShownPercent(), 101);
    EXPECT_EQ(EncodedArchive().size(), 3424000u + 34000u);
}

// A ".." entry makes the catalog fail; the robot dismisses the message, and no archive or catalog
// list is left.
TEST_F(AssemblyPageTest, BadCatalogStopsBeforeAnythingIsCopied) {
    WriteCatalog({{"..", MixedBytes(10, 12)}}, 100);
    Robot robot;
    robot.Press("Quorbel", IDOK);
    EXPECT_EQ(RunAssemblyPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(FileThere(ArchivePath()));
    EXPECT_EQ(CatalogList.Head, nullptr);
}

}  // namespace
