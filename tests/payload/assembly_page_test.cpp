// The Volume assembly page under Wine, in-process, answered by a robot user: the volumes
// joined into the archive, the disk prompts, Cancel, and a catalog that stops the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "payload/assembly_page.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "payload/progress_meter.h"
#include "runtime/errors.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"
#include "tests/payload/page_fixture.h"
#include "tests/support/crc_forge.h"
#include "tests/support/robot.h"

namespace {

// Returns a copy of the first Count bytes. Count must not exceed Bytes.size(), because the
// iterator sum is not clamped. The tests use it to build the prefix an archive should hold after a
// stop.
TBytes Head(const TBytes& Bytes, size_t Count) { return TBytes(Bytes.begin(), Bytes.begin() + Count); }

// Concatenates the parts in order. An empty part adds nothing, so joining volumes 1 to 3 of the
// fixture gives 339000 + 4096 + 0 = 343096 bytes.
TBytes Joined(const std::vector<TBytes>& Parts) {
    TBytes all;
    for (const TBytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs inside the page's work, just before the first volume is opened.
std::function<void()> DuringCatalog;
// Runs the test's hook first and then reads the catalog. Anything the hook posts, such as a
// WM_QUIT or a Cancel click, is therefore already queued when the page starts copying. With no
// hook set it behaves just like ReadCatalogFrom.
std::string HookedCatalog(const std::string& Path) {
    if (DuringCatalog) DuringCatalog();
    return ReadCatalogFrom(Path);
}
// Global because the reader installed into AssemblyCatalogReader takes no argument; SetUp points
// it at the fixture's CatalogPath.
std::string HookedCatalogPath;
// Zero-argument adapter installed as AssemblyCatalogReader, so every page run in these tests goes
// through HookedCatalog.
std::string ReadHookedCatalog() { return HookedCatalog(HookedCatalogPath); }

// Fixture for the assembly page: a one-file catalog and five volume files written beside it, with
// the catalog reader replaced by the hooked one.
class AssemblyPageTest : public PageTest {
protected:
    // PageTest::SetUp runs first, since the catalog and volumes are written through its helpers
    // and paths.
    void SetUp() override {
        PageTest::SetUp();
        WriteCatalog({{"Data.Dat", MixedBytes(10, 1)}}, 100);
        // Volumes: the first passes 10 % of the expected size, the second is a whole
        // number of blocks, the third is empty.
        Volumes = {MixedBytes(339000, 1), MixedBytes(4096, 2), {}, MixedBytes(3000, 4), MixedBytes(500, 5)};
        // Volumes[i] becomes Volume(i + 1), so disk numbers start at 1. The empty third volume is
        // still written as a zero-length file, so it is found rather than asked for.
        for (size_t i = 0; i < Volumes.size(); ++i) WriteFileBytes(Volume(int(i) + 1), Volumes[i]);
        // Cleared so that a hook left by an earlier test never fires inside this one.
        DuringCatalog = nullptr;
        HookedCatalogPath = CatalogPath;
        // Routes the page's catalog read through HookedCatalog, so a test can act inside the
        // page's work before the first volume is opened.
        AssemblyCatalogReader = ReadHookedCatalog;
    }
    // The hook is dropped again so its captured lambda cannot outlive the test.
    void TearDown() override {
        DuringCatalog = nullptr;
        PageTest::TearDown();
    }
    // The archive expected after Count volumes are joined. For example, Count 3 gives 343096 bytes
    // and Count 4 gives 346096.
    TBytes FirstVolumes(size_t Count) const {
        return Joined(std::vector<TBytes>(Volumes.begin(), Volumes.begin() + Count));
    }
    std::vector<TBytes> Volumes;
};

// With every volume beside the setup program nothing is asked; at most four are joined.
struct CountCase {
    // Value stored in AssemblyDiskCount before the run.
    int32_t Disks;
    // How many of the fixture's volumes the archive must hold afterwards.
    size_t Copied;
    // Name expected in FirstVolumeName once the page is done.
    const char* LastVolume;
};

class AssemblyCountTest : public AssemblyPageTest, public ::testing::WithParamInterface<CountCase> {};

// Every volume is present, so the robot must see no window at all. The archive must be exactly the
// first Copied volumes, and the catalog must be loaded.
TEST_P(AssemblyCountTest, JoinsTheVolumesWithoutAsking) {
    const CountCase& c = GetParam();
    AssemblyDiskCount = c.Disks;
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_TRUE(robot.Seen().empty());
    const TBytes expected = FirstVolumes(c.Copied);
    EXPECT_EQ(EncodedArchive(), expected);
    EXPECT_EQ(FirstVolumeName, c.LastVolume);
    // The archive made by this run must be recorded, unlike one that was there before (see
    // ExistingArchiveIsReplaced).
    EXPECT_TRUE(Recorded(ArchivePath()));
    EXPECT_NE(CatalogList.Head, nullptr);
    EXPECT_EQ(TotalUnpackedSize, 110);
    // The meter percent is rounded from the bytes joined. For Disks 3, 100 × 343096 / 3390000 =
    // 10.12, which lround makes 10. For Disks 5 it is 346096 bytes, which is also 10.
    EXPECT_EQ(MeterShownPercent(), std::lround(100.0 * double(expected.size()) / ExpectedArchiveSize));
}

// Disks 0 behaves like 1 and joins only Tamrisk.001. Disks 5 stops at Tamrisk.004 although a fifth
// volume exists, because at most four are joined. Test names come out as "Disks0", "Disks1" and so
// on.
INSTANTIATE_TEST_SUITE_P(DiskCounts, AssemblyCountTest,
                         ::testing::Values(CountCase{0, 1, "Tamrisk.001"}, CountCase{1, 1, "Tamrisk.001"},
                                           CountCase{3, 3, "Tamrisk.003"}, CountCase{5, 4, "Tamrisk.004"}),
                         [](const auto& Info) { return "Disks" + std::to_string(Info.param.Disks); });

// The disk prompt for a volume that is missing when its turn comes.
struct PromptCase {
    // Suffix used for the generated test name.
    const char* Label;
    // Scripts the robot's answers. It receives the path of the missing volume and the bytes to put
    // back there.
    std::function<void(Robot&, const std::string& Missing, const TBytes& Content)> Answer;
    // What RunAssemblyPage must return: 1 when the page finished, 0 when it stopped.
    INT_PTR Result;
    // Number of leading volumes the archive must equal afterwards.
    size_t Copied;
};

class AssemblyPromptTest : public AssemblyPageTest, public ::testing::WithParamInterface<PromptCase> {};

// Volume 2 is deleted before the run, so its turn brings the disk prompt. robot.Done() checks that
// every scripted answer was used. When the page stops, FirstVolumeName must stay at disk 2,
// proving disk 3 was never reached.
TEST_P(AssemblyPromptTest, AsksForTheMissingDisk) {
    const PromptCase& c = GetParam();
    DeleteFileA(Volume(2).c_str());
    Robot robot;
    c.Answer(robot, Volume(2), Volumes[1]);
    EXPECT_EQ(RunAssemblyPage(), c.Result);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_EQ(EncodedArchive(), FirstVolumes(c.Copied));
    if (c.Result == 0) {
        EXPECT_EQ(FirstVolumeName, "Tamrisk.002") << "disk 3 is not asked for";
    }
}

// Text the robot expects in the prompt for the missing second disk.
const char* const Prompt2 = "Please Insert Disk number 2";

// The robot puts the disk in and then answers the prompt.
std::function<void(HWND)> InsertThenPress(const std::string& Path, const TBytes& Content, int Id) {
    // Writes the volume back before posting the click. The page therefore finds the file already
    // in place when it handles the button. Clicking first would let the page look while the disk
    // is still missing.
    return [Path, Content, Id](HWND Box) {
        WriteFileBytes(Path, Content);
        PostMessageA(Box, WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED), 0);
    };
}

// Three ways to answer the prompt for disk 2. They differ in whether the disk is in place when the
// button is pressed, and the expected outcome follows that, not the button alone.
INSTANTIATE_TEST_SUITE_P(
    Answers, AssemblyPromptTest,
    ::testing::Values(
        PromptCase{"OkWithTheDiskStillMissing",
                   [](Robot& R, const std::string& Path, const TBytes& Content) {
                       // OK with the disk still missing brings a second box with an empty title,
                       // saying the disk is not the right one. After that box is acknowledged, the
                       // disk-2 prompt comes back; this time the robot inserts the disk before
                       // pressing OK, and all three volumes get joined.
                       R.Press("Quorbel", IDOK, Prompt2)
                           .Press("", IDOK, "This is not the appropriate disk.\r\nPlease insert the correct disk")
                           .Then("Quorbel", InsertThenPress(Path, Content, IDOK), Prompt2);
                   },
                   1, 3},
        PromptCase{"CancelAfterTheDiskAppeared",
                   [](Robot& R, const std::string& Path, const TBytes& Content) {
                       // The disk is written back before Cancel is pressed. The expected result is
                       // still 1 with three volumes, so the file's presence decides, not the
                       // button.
                       R.Then("Quorbel", InsertThenPress(Path, Content, IDCANCEL), Prompt2);
                   },
                   1, 3},
        PromptCase{"CancelWithTheDiskMissing",
                   [](Robot& R, const std::string&, const TBytes&) { R.Press("Quorbel", IDCANCEL, Prompt2); }, 0,
                   1}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// The files are read and written in runs of FileRunSize bytes while the copy goes by
// 2048-byte blocks: volumes on either side of a run's end still join byte for byte.
TEST_F(AssemblyPageTest, VolumesAroundTheFileRunJoinWhole) {
    // One volume ends one byte short of a run, one ends exactly on a run boundary, and one spills
    // a single byte into a third run. This covers each way a volume can end relative to the I/O
    // runs.
    Volumes = {MixedBytes(FileRunSize - 1, 21), MixedBytes(FileRunSize, 22), MixedBytes(2 * FileRunSize + 1, 23)};
    for (size_t i = 0; i < Volumes.size(); ++i) WriteFileBytes(Volume(int(i) + 1), Volumes[i]);
    // Guards against a stub left installed by another test; the join must go through the real run
    // readers and writers.
    ASSERT_EQ(VolumeBlockRead, ReadVolumeRun);
    ASSERT_EQ(ArchiveBlockWrite, WriteArchiveRun);
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_EQ(EncodedArchive(), FirstVolumes(3));
}

// The old archive (400000 bytes) is longer than the 343096 expected. Equality therefore proves it
// was truncated, not merely overwritten from its start.
TEST_F(AssemblyPageTest, ExistingArchiveIsReplaced) {
    WriteFileBytes(ArchivePath(), MixedBytes(400000, 9));
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_EQ(EncodedArchive(), FirstVolumes(3));
    // A file that existed before the run must not be recorded as this run's own.
    EXPECT_FALSE(Recorded(ArchivePath())) << "it was there before this run";
}

// The hook posts WM_QUIT just before copying begins. The copy must still finish, and the message
// must be gone from the queue afterwards.
TEST_F(AssemblyPageTest, WmQuitPostedDuringTheCopyIsDiscarded) {
    DuringCatalog = [] { PostMessageA(nullptr, WM_QUIT, 0, 0); };
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    MSG quit;
    // Looks only for WM_QUIT, and removes it if present, so a leftover cannot reach later tests.
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(EncodedArchive(), FirstVolumes(3));
}

// Cancel is posted to the progress page before the first volume opens, and the robot confirms the
// exit with Yes. The page returns 0 after writing exactly one block.
TEST_F(AssemblyPageTest, ConfirmedCancelStopsAfterTheBlockInProgress) {
    DuringCatalog = [] { PostMessageA(ShownProgressPage(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); };
    Robot robot;
    robot.Press("Exit Quorbel", IDYES);
    EXPECT_EQ(RunAssemblyPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    // Only the first 2048-byte block of volume 1, the block that was in progress when Cancel was
    // seen.
    EXPECT_EQ(EncodedArchive(), TBytes(Volumes[0].begin(), Volumes[0].begin() + 2048));
    EXPECT_EQ(FirstVolumeName, "Tamrisk.001") << "no further disk is asked for";
}

// The queue is served by the clock, not after every block: a Cancel that arrives in the
// middle of a volume is still answered within the dispatch interval, after a whole block.
int SlowReads = 0, CancelAtRead = 0;
// Counts volume reads. On read CancelAtRead it posts a Cancel click to the progress page; from
// then on each read sleeps 1 ms, so the dispatch clock advances while blocks are copied. Earlier
// reads run at full speed.
int32_t SlowVolumeRead(TFile& File, void* Buffer, int32_t Count) {
    if (++SlowReads == CancelAtRead) PostMessageA(ShownProgressPage(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (SlowReads >= CancelAtRead) Sleep(1);  // the clock moves on while blocks are copied
    return BlockReadSome(File, Buffer, Count);
}

// Volume 1 is replaced by 500 blocks (1024000 bytes), so the Cancel on read 30 falls well inside
// one volume.
TEST_F(AssemblyPageTest, CancelInTheMiddleOfAVolumeIsAnsweredWithinTheDispatchInterval) {
    const TBytes volume = MixedBytes(2048 * 500, 13);
    WriteFileBytes(Volume(1), volume);
    SlowReads = 0;
    CancelAtRead = 30;
    VolumeBlockRead = SlowVolumeRead;
    Robot robot;
    robot.Press("Exit Quorbel", IDYES);
    const INT_PTR result = RunAssemblyPage();
    // The real reader is restored straight after the run, before any expectation, so the slow stub
    // never reaches another test.
    VolumeBlockRead = ReadVolumeRun;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const TBytes archive = EncodedArchive();
    // A stop mid-volume must still leave only whole 2048-byte blocks.
    EXPECT_EQ(archive.size() % 2048, 0u) << "whole blocks only";
    EXPECT_GE(archive.size(), 30u * 2048) << "the block in progress is written";
    // A 1 ms block gives the clock ten blocks per interval; the rest is room for a busy machine.
    EXPECT_LT(archive.size(), 130u * 2048) << "Cancel waited for far more than the interval";
    // Whatever was written must be the volume's own leading bytes, in order.
    EXPECT_EQ(archive, Head(volume, archive.size()));
    EXPECT_EQ(FirstVolumeName, "Tamrisk.001") << "no further disk is asked for";
}

// 3424000 / 3390000 gives 101 %. With volume 2 the total 3458000 would give 102 %, but the meter
// is expected to stay at 101: a percent above 100 is drawn only during the first volume.
TEST_F(AssemblyPageTest, PercentAbove100IsDrawnOnlyDuringTheFirstVolume) {
    WriteFileBytes(Volume(1), MixedBytes(3424000, 10));  // 101 %
    WriteFileBytes(Volume(2), MixedBytes(34000, 11));    // would be 102 %
    // Only two volumes are joined, so the archive is exactly 3424000 + 34000 bytes.
    AssemblyDiskCount = 2;
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_EQ(MeterShownPercent(), 101);
    EXPECT_EQ(EncodedArchive().size(), 3424000u + 34000u);
}

// A file named ".." makes the catalog unusable. The robot acknowledges one box, no archive file
// may exist, and the catalog list must end up empty.
TEST_F(AssemblyPageTest, BadCatalogStopsBeforeAnythingIsCopied) {
    WriteCatalog({{"..", MixedBytes(10, 12)}}, 100);
    Robot robot;
    robot.Press("Quorbel", IDOK);
    EXPECT_EQ(RunAssemblyPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(FileThere(ArchivePath()));
    EXPECT_EQ(CatalogList.Head, nullptr);
}

// ---- check values: each volume compared as it is copied ----

const std::vector<TPayloadFile> CheckedCatalogFiles = {{"Data.Dat", MixedBytes(10, 1)}};

// Adds a catalog carrying check values, built from the first three volumes, the MixedBytes(100, 3)
// block and the single catalog file.
class AssemblyCheckTest : public AssemblyPageTest {
protected:
    // The catalog with check values for the three volumes DiskCount asks for.
    void WriteCheckedCatalog(const std::function<void(TCheckPlan&)>& Change = nullptr) {
        // The plan is built from the intact volumes, so any later change to a volume's bytes makes
        // it disagree with its recorded values.
        TCheckPlan plan;
        plan.Block = CheckValuesFor({Volumes[0], Volumes[1], Volumes[2]}, MixedBytes(100, 3), CheckedCatalogFiles);
        // Lets a case alter the plan (version, values, spoiling) before the catalog is written.
        if (Change) Change(plan);
        WriteCatalog(CheckedCatalogFiles, 100, &plan);
    }
};

// Matching volumes: the values are loaded, no box appears, and the three volumes are joined.
TEST_F(AssemblyCheckTest, IntactVolumesAreJoinedWithoutAMessage) {
    WriteCheckedCatalog();
    Robot robot;
    EXPECT_EQ(RunAssemblyPage(), 1);
    EXPECT_TRUE(HaveCheckValues);
    EXPECT_TRUE(robot.Seen().empty());
    EXPECT_EQ(EncodedArchive(), FirstVolumes(3));
}

// A block of the first version holds CRC-32s only, and is checked by them as before.
TEST_F(AssemblyCheckTest, VersionOneBlockIsCheckedByItsCrcs) {
    // Turns the block into version 1 by clearing every SHA-256, leaving only the CRC-32s to catch
    // a change.
    WriteCheckedCatalog([](TCheckPlan& Plan) {
        Plan.Block.Version = 1;
        for (TVolumeCheck& volume : Plan.Block.Volumes) volume.Sha256 = {};
    });
    // The middle byte of volume 2 is flipped; size unchanged, CRC changed. The version-1 block
    // must still catch it, and the robot cancels at the damage message.
    TBytes damaged = Volumes[1];
    damaged[damaged.size() / 2] ^= 0x01;
    WriteFileBytes(Volume(2), damaged);
    Robot robot;
    robot.Press("Quorbel", IDCANCEL, "Disk 2, Tamrisk.002, is damaged");
    EXPECT_EQ(RunAssemblyPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_EQ(CheckValues.Version, 1);
}

// A volume that is not the one recorded: the message names disk and file; Retry copies it
// again from its start, Cancel stops the page.
struct DamagedVolumeCase {
    // Suffix for the generated test name.
    const char* Label;
    // Which volume (1 to 3) is replaced by a damaged copy.
    int Disk;
    // Alters a copy of the intact bytes in place.
    std::function<void(TBytes&)> Damage;
    // How the robot answers; Intact is the right volume, Path where it belongs.
    std::function<void(Robot&, const std::string& Message, const std::string& Path, const TBytes& Intact)> Answer;
    // Expected page result: 1 after a successful retry, 0 after Cancel.
    INT_PTR Result;
};

class AssemblyDamageTest : public AssemblyCheckTest, public ::testing::WithParamInterface<DamagedVolumeCase> {};

// Writes a checked catalog from the intact volumes, then swaps one volume for a damaged copy and
// expects the exact damage message naming that disk and file.
TEST_P(AssemblyDamageTest, NamesTheDiskAndCopiesItAgainOnRetry) {
    const DamagedVolumeCase& c = GetParam();
    WriteCheckedCatalog();
    // Copied before damaging, so the robot can put the right bytes back on Retry.
    const TBytes intact = Volumes[size_t(c.Disk - 1)];
    TBytes damaged = intact;
    c.Damage(damaged);
    WriteFileBytes(Volume(c.Disk), damaged);
    const std::string disk = std::to_string(c.Disk);
    // "Tamrisk.00" + disk holds only for single-digit disks; the cases use disks 1 to 3.
    const std::string message = "Disk " + disk + ", Tamrisk.00" + disk +
                                ", is damaged, or is not a disk of this installation set.\r\n\r\nInsert the right disk " +
                                disk + " and choose Retry, or choose Cancel to stop the installation.";
    Robot robot;
    c.Answer(robot, message, Volume(c.Disk), intact);
    EXPECT_EQ(RunAssemblyPage(), c.Result);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    // After a successful Retry, the damaged copy must have been cut from the archive and the
    // volume copied again from its start, leaving each volume once.
    if (c.Result == 1) {
        EXPECT_EQ(EncodedArchive(), FirstVolumes(3)) << "the volumes joined once each, the damaged copy cut away";
        EXPECT_EQ(FirstVolumeName, "Tamrisk.003");
    } else {
        // On Cancel, FirstVolumeName stays at the damaged disk, and the partial archive must be
        // recorded so the abort clean-up can remove it.
        EXPECT_EQ(FirstVolumeName, "Tamrisk.00" + disk) << "no later disk is asked for";
        EXPECT_TRUE(Recorded(ArchivePath())) << "the abort clean-up removes the partial archive";
    }
}

// Toggles the low bit of the middle byte, keeping the size. It needs a non-empty buffer; the cases
// use it only on disks 1 and 2, never on the empty disk 3.
void FlipByte(TBytes& Bytes) { Bytes[Bytes.size() / 2] ^= 0x01; }

// The message box's answer after the robot has put the intact volume back (or taken the
// disk out when Intact is empty).
std::function<void(HWND)> PutBackThenPress(const std::string& Path, const TBytes* Intact, int Id) {
    // Intact is captured as a pointer, not a copy. It must outlive the robot's action; here it
    // points at the test's local intact, which lives through RunAssemblyPage. A null pointer
    // deletes the file instead, taking the disk out.
    return [Path, Intact, Id](HWND Box) {
        if (Intact != nullptr)
            WriteFileBytes(Path, *Intact);
        else
            DeleteFileA(Path.c_str());
        PostMessageA(Box, WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED), 0);
    };
}

// Each case damages one disk in a different way: a flipped byte, bytes added to an empty volume, a
// cut or lengthened volume, or a change that keeps the CRC-32. Each then retries with the right
// disk or cancels.
INSTANTIATE_TEST_SUITE_P(
    Volumes, AssemblyDamageTest,
    ::testing::Values(
        DamagedVolumeCase{"Disk1ByteChangedRetry", 1, FlipByte,
                          [](Robot& R, const std::string& M, const std::string& P, const TBytes& I) {
                              R.Then("Quorbel", PutBackThenPress(P, &I, IDRETRY), M);
                          },
                          1},
        DamagedVolumeCase{"Disk2ByteChangedRetryWithTheDiskOut", 2, FlipByte,
                          [](Robot& R, const std::string& M, const std::string& P, const TBytes& I) {
                              // Retry with the disk taken out leads to the ordinary disk-2 prompt.
                              // The robot inserts the intact volume and presses OK, and the run
                              // succeeds.
                              R.Then("Quorbel", PutBackThenPress(P, nullptr, IDRETRY), M)
                                  .Then("Quorbel", InsertThenPress(P, I, IDOK), "Please Insert Disk number 2");
                          },
                          1},
        DamagedVolumeCase{"Disk3EmptyGotBytesRetry", 3, [](TBytes& B) { B.assign(700, 'x'); },
                          [](Robot& R, const std::string& M, const std::string& P, const TBytes& I) {
                              // Disk 3 should be empty; 700 bytes where none belong must still be
                              // caught as damage.
                              R.Then("Quorbel", PutBackThenPress(P, &I, IDRETRY), M);
                          },
                          1},
        DamagedVolumeCase{"Disk2CutShortRetryStillDamagedThenCancel", 2, [](TBytes& B) { B.resize(B.size() - 1); },
                          [](Robot& R, const std::string& M, const std::string&, const TBytes&) {
                              // Retry without putting anything back finds the same shortened
                              // volume, so the same message appears a second time; Cancel then
                              // stops the page.
                              R.Press("Quorbel", IDRETRY, M).Press("Quorbel", IDCANCEL, M);
                          },
                          0},
        // Changed on purpose, size and CRC-32 kept: only the SHA-256 tells, before anything is decoded.
        DamagedVolumeCase{"Disk2CrcForgedRetry", 2, [](TBytes& B) { crc_forge::AlterKeepingCrc(B, B.size() / 2); },
                          [](Robot& R, const std::string& M, const std::string& P, const TBytes& I) {
                              // Restoring the intact volume on Retry lets the SHA-256 match and
                              // the run finish.
                              R.Then("Quorbel", PutBackThenPress(P, &I, IDRETRY), M);
                          },
                          1},
        DamagedVolumeCase{"Disk1CrcForgedCancel", 1, [](TBytes& B) { crc_forge::AlterKeepingCrc(B, 10); },
                          [](Robot& R, const std::string& M, const std::string&, const TBytes&) {
                              R.Press("Quorbel", IDCANCEL, M);
                          },
                          0},
        DamagedVolumeCase{"Disk1ByteChangedCancel", 1, FlipByte,
                          [](Robot& R, const std::string& M, const std::string&, const TBytes&) {
                              R.Press("Quorbel", IDCANCEL, M);
                          },
                          0},
        DamagedVolumeCase{"Disk2LongerCancel", 2, [](TBytes& B) { B.push_back(0); },
                          [](Robot& R, const std::string& M, const std::string&, const TBytes&) {
                              R.Press("Quorbel", IDCANCEL, M);
                          },
                          0}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// A setup program whose catalog or check values cannot be trusted stops before a byte is
// copied, naming itself and what to do.
class AssemblyBeforeCopyTest;

// One way the setup can be unusable before copying starts.
struct BeforeCopyCase {
    const char* Label;
    // Prepares the fault through the fixture's public helpers.
    std::function<void(AssemblyBeforeCopyTest&)> Arrange;
    // Text expected right after the catalog path in the message.
    const char* Fault;
};

// The helpers are public because the Arrange lambdas are not members and receive the fixture only
// by reference, so they cannot reach its protected WriteCheckedCatalog or WriteCatalog.
class AssemblyBeforeCopyTest : public AssemblyCheckTest, public ::testing::WithParamInterface<BeforeCopyCase> {
public:
    void Checked(const std::function<void(TCheckPlan&)>& Change) { WriteCheckedCatalog(Change); }
    void Plain(const std::vector<TPayloadFile>& Files) { WriteCatalog(Files, 100); }
    void RemoveVolume(int Number) { DeleteFileA(Volume(Number).c_str()); }
};

// Every fault must stop the page with one box that starts with the catalog path and the fault, and
// carries the advice line. No archive file may be left behind.
TEST_P(AssemblyBeforeCopyTest, StopsBeforeCopying) {
    const BeforeCopyCase& c = GetParam();
    c.Arrange(*this);
    // rfind(prefix, 0) == 0 is a starts-with test on the fault text.
    const bool incomplete = std::string(c.Fault).rfind("is not a complete", 0) == 0;
    const std::string text = CatalogPath + " " + c.Fault;
    Robot robot;
    robot.Press("Quorbel", IDOK, text);
    EXPECT_EQ(RunAssemblyPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending() << " seen: " << (robot.Seen().empty() ? "" : robot.Seen()[0]);
    const std::string shown = robot.Seen().empty() ? "" : robot.Seen()[0];
    EXPECT_NE(shown.find("\r\n\r\nCopy the installation files again, or ask your supplier for a new set."),
              std::string::npos)
        << shown;
    EXPECT_FALSE(FileThere(ArchivePath()));
    // Only the two Catalog… cases both start with "Catalog" and report an incomplete set; for them
    // the catalog list must be empty. FirstVolumeMissing is incomplete but starts with "First", so
    // it skips this check.
    if (incomplete && std::string(c.Label).rfind("Catalog", 0) == 0) {
        EXPECT_EQ(CatalogList.Head, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AssemblyBeforeCopyTest,
    ::testing::Values(
        BeforeCopyCase{"CatalogListsNoFiles", [](AssemblyBeforeCopyTest& T) { T.Plain({}); },
                       "is not a complete Quorbel installation set: The catalog lists no files."},
        BeforeCopyCase{"CatalogWithABadName", [](AssemblyBeforeCopyTest& T) { T.Plain({{"..", MixedBytes(10, 12)}}); },
                       "is not a complete Quorbel installation set: "},
        // setup.exe copied on its own: disk 1 is never asked for, since it is the disk the
        // setup runs from, so its missing volume says the set is incomplete.
        BeforeCopyCase{"FirstVolumeMissing",
                       [](AssemblyBeforeCopyTest& T) {
                           // A valid checked catalog, so the only fault is the missing file.
                           T.Checked(nullptr);
                           // Tamrisk.001 is removed; no prompt is expected, only the
                           // incomplete-set message.
                           T.RemoveVolume(1);
                       },
                       "is not a complete Quorbel installation set: Tamrisk.001, the first disk's part of the "
                       "installation, is missing beside it."},
        BeforeCopyCase{"CheckBlockDamaged",
                       [](AssemblyBeforeCopyTest& T) { T.Checked([](TCheckPlan& S) { S.Spoil = [](TBytes& B) { B[6] ^= 1; }; }); },
                       "is damaged: The check values cannot be read ("},
        BeforeCopyCase{"CheckValuesOfAnotherCatalog",
                       [](AssemblyBeforeCopyTest& T) {
                           // A chosen trailer CRC is set together with KeepTrailerCrc. The
                           // expected message reports values that belong to another catalog, not
                           // values that cannot be read.
                           T.Checked([](TCheckPlan& S) {
                               S.KeepTrailerCrc = true;
                               S.Block.TrailerCrc = 0x12345678;
                           });
                       },
                       "is damaged: The check values are not those of this catalog."},
        BeforeCopyCase{"CheckValuesForMoreFiles",
                       [](AssemblyBeforeCopyTest& T) { T.Checked([](TCheckPlan& S) { S.Block.FileCrcs.push_back(7); }); },
                       "is damaged: The check values are for 3 files, the catalog lists 2."},
        BeforeCopyCase{"CheckValuesForTwoDisks",
                       [](AssemblyBeforeCopyTest& T) { T.Checked([](TCheckPlan& S) { S.Block.Volumes.pop_back(); }); },
                       "is damaged: The check values are for 2 disks, the setup copies 3."}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// ---- the archive cannot be written: a full disk, a failing one ----

int ArchiveWrites = 0, FailAt = 0, FailCode = 0;
// Counts archive writes and raises the I/O error on write FailAt, before writing, so that block
// never reaches the file. With FailAt 0 the counter, which starts at 1, never matches.
void FailingArchiveWrite(TFile& File, const void* Buffer, int32_t Count) {
    if (++ArchiveWrites == FailAt) RaiseInOutError(FailCode);
    BlockWrite(File, Buffer, Count);
}

// Suffix for the generated test name.
struct WriteFaultCase {
    const char* Label;
    int At;  // the archive write that fails: 0 the archive cannot be created
    // I/O error code raised by the failing write.
    int Code;
    size_t Kept;  // bytes in the archive: the blocks before the failing write
    const char* Text;  // after the archive's path
};

class AssemblyWriteFaultTest : public AssemblyCheckTest, public ::testing::WithParamInterface<WriteFaultCase> {};

// Installs the failing writer, expects one box naming the archive with the case's text, then
// restores the real writer before any expectation.
TEST_P(AssemblyWriteFaultTest, StopsWithAMessage) {
    const WriteFaultCase& c = GetParam();
    ArchiveWrites = 0;
    FailAt = c.At;
    FailCode = c.Code;
    ArchiveBlockWrite = FailingArchiveWrite;
    // A directory in the archive's place makes the archive impossible to create, which covers At
    // 0.
    if (c.At == 0) std::filesystem::create_directory(ArchivePath());
    Robot robot;
    robot.Press("Quorbel", IDOK, ArchivePath() + c.Text);
    const INT_PTR result = RunAssemblyPage();
    ArchiveBlockWrite = WriteArchiveRun;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    // ceil(339000 / 2048) = 166 writes belong to volume 1: 165 full blocks and a last one of 1080
    // bytes. Any failing write past 166 falls in volume 2.
    EXPECT_EQ(FirstVolumeName, c.At > 166 ? "Tamrisk.002" : "Tamrisk.001") << "no later disk is asked for";
    if (c.At != 0) {
        EXPECT_TRUE(Recorded(ArchivePath()));
        // At 3 keeps two blocks (4096). At 168 keeps all of volume 1 plus write 167 (339000 +
        // 2048). At 2 keeps 2048.
        EXPECT_EQ(EncodedArchive(), Head(FirstVolumes(2), c.Kept)) << "the blocks before the failing one";
    }
}

// Two full-disk cases, one in each volume; only the earlier one's message is checked for the
// needed-space hint. There is also an access error, and an archive that cannot be created.
INSTANTIATE_TEST_SUITE_P(
    Writes, AssemblyWriteFaultTest,
    ::testing::Values(
        // Without check values the room counts the archive as ExpectedArchiveSize: 3390000
        // bytes and the 110 of the payload, about 4 MB.
        WriteFaultCase{"DiskFullInVolume1", 3, IoDiskFull, 4096,
                       " could not be written.\r\n\r\nThe installation needs about 4 MB free in "},
        // Volume 1 is 339000 bytes: 166 writes; the 168th is volume 2's second.
        WriteFaultCase{"DiskFullInVolume2", 168, IoDiskFull, 339000 + 2048, " could not be written."},
        WriteFaultCase{"AccessDenied", 2, IoAccessDenied, 2048, " could not be written (File access denied)."},
        WriteFaultCase{"ArchiveCannotBeCreated", 0, 0, 0, " could not be written ("}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// ---- a disk that cannot be read: Retry or Cancel, with or without check values ----

int VolumeReads = 0, ReadFailAt = 0;
// Raises error 23 on read ReadFailAt only. The counter keeps rising, so a Retry that reads the
// volume again does not fail a second time.
int32_t OnceFailingVolumeRead(TFile& File, void* Buffer, int32_t Count) {
    if (++VolumeReads == ReadFailAt) RaiseInOutError(23);  // the system's "data error (CRC)"
    return BlockReadSome(File, Buffer, Count);
}

// Suffix for the generated test name.
struct ReadFaultCase {
    const char* Label;
    int At;  // the volume read that fails, once; volume 1 takes 166
    // Disk the read failure message must name.
    int Disk;
    // Button the robot presses in the read-failure box.
    int Answer;
    // Expected page result: 1 after Retry, 0 after Cancel.
    INT_PTR Result;
};

class AssemblyReadFaultTest : public AssemblyCheckTest, public ::testing::WithParamInterface<ReadFaultCase> {};

// Without check values, Retry must still drop the part copied before the failure and read the
// volume whole. Cancel stops at the failing disk.
TEST_P(AssemblyReadFaultTest, NamesTheDiskAndReadsItAgainOnRetry) {
    const ReadFaultCase& c = GetParam();
    VolumeReads = 0;
    ReadFailAt = c.At;
    VolumeBlockRead = OnceFailingVolumeRead;
    const std::string disk = std::to_string(c.Disk);
    Robot robot;
    robot.Press("Quorbel", c.Answer,
                "Disk " + disk + ", Tamrisk.00" + disk + ", could not be read (I/O error 23).\r\n\r\nInsert the right disk " +
                    disk + " and choose Retry, or choose Cancel to stop the installation.");
    const INT_PTR result = RunAssemblyPage();
    VolumeBlockRead = ReadVolumeRun;
    EXPECT_EQ(result, c.Result);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    if (c.Result == 1) {
        EXPECT_EQ(EncodedArchive(), FirstVolumes(3)) << "the volume read again whole, its first part cut away";
    } else {
        EXPECT_EQ(FirstVolumeName, "Tamrisk.00" + disk) << "no later disk is asked for";
    }
}

// With volume 1 taking 166 reads, read 10 falls in disk 1 and read 168 in disk 2's 4096 bytes.
INSTANTIATE_TEST_SUITE_P(Reads, AssemblyReadFaultTest,
                         ::testing::Values(ReadFaultCase{"Disk1Retry", 10, 1, IDRETRY, 1},
                                           ReadFaultCase{"Disk2Retry", 168, 2, IDRETRY, 1},
                                           ReadFaultCase{"Disk2Cancel", 168, 2, IDCANCEL, 0}),
                         [](const auto& Info) { return std::string(Info.param.Label); });

// Read 100 fails inside volume 1, and the robot retries. The volume read again must match its
// check values, so the read-error box is the only window seen and the three volumes join intact.
TEST_F(AssemblyCheckTest, UnreadableDiskWithCheckValuesIsComparedAfterRetry) {
    WriteCheckedCatalog();
    VolumeReads = 0;
    ReadFailAt = 100;
    VolumeBlockRead = OnceFailingVolumeRead;
    Robot robot;
    robot.Press("Quorbel", IDRETRY, "Disk 1, Tamrisk.001, could not be read");
    const INT_PTR result = RunAssemblyPage();
    VolumeBlockRead = ReadVolumeRun;
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_EQ(robot.Seen().size(), 1u) << "the volume read again matches its value";
    EXPECT_EQ(EncodedArchive(), FirstVolumes(3));
}

}  // namespace
