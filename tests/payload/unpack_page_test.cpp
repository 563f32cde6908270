// The Unpack page under Wine, in-process, answered by a robot user: decoding into the
// main program file, the split into the catalog files, Cancel, and the stops.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "codec/lzh_decoder.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "payload/progress_meter.h"
#include "payload/stream_adapters.h"
#include "payload/unpack_page.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"
#include "tests/codec/memory_io.h"
#include "tests/payload/page_fixture.h"
#include "tests/support/robot.h"

namespace fs = std::filesystem;

namespace {

TBytes Text(const std::string& Value) { return TBytes(Value.begin(), Value.end()); }
TBytes Head(const TBytes& Bytes, size_t Count) { return TBytes(Bytes.begin(), Bytes.begin() + Count); }

// A file's size as the file system has it, also while the page holds the file open.
size_t SizeOnDisk(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<size_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

// The catalog's first two entries in the other order in CatalogList, offsets unchanged:
// the list no longer follows the stream.
void SwapFirstTwoEntries() {
    TCatalogEntry* first = CatalogList.Head;
    TCatalogEntry* second = first->Next;
    first->Next = second->Next;
    second->Next = first;
    CatalogList.Head = second;
    if (CatalogList.Tail == second) CatalogList.Tail = first;
}

// A part's file that decoding never reached: the page makes the files before decoding, so
// it may be there, empty and recorded for the abort clean-up, or missing.
bool NothingWritten(const std::string& Path) {
    if (!FileThere(Path)) return true;
    return SizeOnDisk(Path) == 0 && Recorded(Path);
}

// Hooks the tests put between the decoder and the real adapters. Reads are counted from 1,
// written bytes too (the final flush after them); the hook runs before the adapter serves
// the read, or takes the byte. With a hook, the decoder's runs reach the adapter a byte at
// a time, so that the hook sees every byte; without one, whole, as the page gets them.
std::function<void(int32_t)> BeforeRead, BeforeWrite;
int32_t Reads = 0, Writes = 0;

void HookedReader(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    if (!BeforeRead) {
        ++Reads;
        ArchiveReader(Buffer, Count, Delivered);
        return;
    }
    // The hook sees every byte: the decoder's run requests are served a byte at a time.
    BeforeRead(++Reads);
    ArchiveReader(Buffer, Count > 0 ? 1 : 0, Delivered);
}

void HookedWriter(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    if (!BeforeWrite) {
        Writes += Count;
        UnpackedWriter(Buffer, Count, Accepted);
        return;
    }
    if (Count == 0) {  // the page's final flush
        BeforeWrite(++Writes);
        UnpackedWriter(Buffer, 0, Accepted);
        return;
    }
    Accepted = 0;
    for (uint16_t i = 0; i < Count; ++i) {
        BeforeWrite(++Writes);
        uint16_t taken = 0;
        UnpackedWriter(Buffer + i, 1, taken);
        Accepted = static_cast<uint16_t>(Accepted + taken);
    }
}

class UnpackPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        BeforeRead = BeforeWrite = nullptr;
        Reads = Writes = 0;
        DecoderReadProc = HookedReader;
        DecoderWriteProc = HookedWriter;
    }
    void TearDown() override {
        BeforeRead = BeforeWrite = nullptr;
        PageTest::TearDown();
    }
    std::string InDest(const std::string& Name) const { return Dest + "\\" + Name; }
    std::string InHelp(const std::string& Name) const { return HelpDir() + "\\" + Name; }
};

// ---- a whole run ----

TEST_F(UnpackPageTest, SplitsHelpLibAndDtpFilesByTheirRules) {
    const TBytes main = MixedBytes(5000, 1);
    const std::vector<TPayloadFile> files = {
        {"Guide.Hlp", MixedBytes(3000, 2)},  // help: by its extension in any case of a..z
        {"Kept.LIB", Text("new library")},   // kept: a .LIB already in the destination
        {"New.LIB", Text("library")},        // written: no such file yet
        {"Kept.Dtp", Text("new data")},      // kept
        {"Twin.HLP", Text("new help")},      // to the Help folder even when the destination has one
        {"UnInstal.Exe", MixedBytes(700, 3)},
    };
    PreparePayload(main, files);
    WriteFileBytes(InDest("Kept.LIB"), Text("user's library"));
    WriteFileBytes(InDest("Kept.Dtp"), Text("user's data"));
    WriteFileBytes(InDest("Twin.HLP"), Text("destination copy"));
    WriteFileBytes(InHelp("Twin.HLP"), Text("old help"));

    bool captionShown = false;
    BeforeRead = [&](int32_t Read) {
        if (Read == 1) captionShown = ShownProgressPage() != nullptr;
    };
    Robot robot;
    EXPECT_EQ(RunUnpackPage(), 1);
    EXPECT_TRUE(robot.Seen().empty());
    EXPECT_TRUE(captionShown) << "the page reads \"Please Stand By...\" while it works";

    EXPECT_EQ(ReadFileBytes(MainPath()), main) << "cut back at the first entry's offset";
    EXPECT_FALSE(FileThere(ArchivePath()));
    EXPECT_EQ(ReadFileBytes(InHelp("Guide.Hlp")), files[0].Data);
    EXPECT_FALSE(FileThere(InDest("Guide.Hlp")));
    EXPECT_EQ(ReadFileBytes(InDest("Kept.LIB")), Text("user's library"));
    EXPECT_EQ(ReadFileBytes(InDest("New.LIB")), Text("library"));
    EXPECT_EQ(ReadFileBytes(InDest("Kept.Dtp")), Text("user's data"));
    EXPECT_EQ(ReadFileBytes(InHelp("Twin.HLP")), Text("new help"));
    EXPECT_EQ(ReadFileBytes(InDest("Twin.HLP")), Text("destination copy"));
    EXPECT_EQ(ReadFileBytes(InDest("UnInstal.Exe")), files[5].Data);
    EXPECT_EQ(CatalogList.Head, nullptr) << "the catalog is freed after the split";

    // What this run created is in the record for the abort clean-up; what was there is not.
    EXPECT_TRUE(Recorded(MainPath()));
    EXPECT_TRUE(Recorded(InHelp("Guide.Hlp")));
    EXPECT_TRUE(Recorded(InDest("New.LIB")));
    EXPECT_FALSE(Recorded(InHelp("Twin.HLP")));
    EXPECT_FALSE(Recorded(InDest("Kept.LIB")));
}

TEST_F(UnpackPageTest, HelpFileFallsBackToTheDestinationWithoutAHelpFolder) {
    fs::remove_all(HelpDir());
    const std::vector<TPayloadFile> files = {{"Guide.HLP", MixedBytes(100, 4)}};
    PreparePayload(MixedBytes(300, 5), files);
    Robot robot;
    EXPECT_EQ(RunUnpackPage(), 1);
    EXPECT_FALSE(fs::exists(HelpDir())) << "the help folder is not created";
    EXPECT_EQ(ReadFileBytes(InDest("Guide.HLP")), files[0].Data);
}

// Shapes of the decoded stream around the 2048-byte block: every file comes out whole and
// the meter shows the last whole block written, the final flush not counted.
struct ShapeCase {
    const char* Label;
    size_t MainSize;
    std::vector<size_t> EntrySizes;
    bool Checks = false;  // the distribution carries check values: they all match
};

class UnpackShapeTest : public UnpackPageTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(UnpackShapeTest, EveryFileComesOutWhole) {
    const ShapeCase& c = GetParam();
    std::vector<TPayloadFile> files;
    for (size_t i = 0; i < c.EntrySizes.size(); ++i)
        files.push_back({"File" + std::to_string(i) + ".Dat", MixedBytes(c.EntrySizes[i], 10 + uint32_t(i))});
    const TCheckPlan checks;
    const TBytes stream = PreparePayload(MixedBytes(c.MainSize, 9), files, c.Checks ? &checks : nullptr);
    EXPECT_EQ(HaveCheckValues, c.Checks);
    UpdateMeter(37, 100, true, false);  // what the assembly page drew last
    Robot robot;
    EXPECT_EQ(RunUnpackPage(), 1);
    EXPECT_EQ(ReadFileBytes(MainPath()), Head(stream, c.MainSize));
    for (const TPayloadFile& file : files) EXPECT_EQ(ReadFileBytes(InDest(file.Name)), file.Data) << file.Name;
    const size_t blocks = (stream.size() - 1) / 2048 * 2048;  // written before the final flush
    const int expected = blocks == 0 ? 37 : static_cast<int>(std::lround(100.0 * double(blocks) / double(stream.size())));
    EXPECT_EQ(MeterShownPercent(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UnpackShapeTest,
    ::testing::Values(ShapeCase{"EntriesOf0And2048And2049", 1500, {0, 2048, 2049}},
                      ShapeCase{"StreamOfAtMostOneBlock", 1000, {1048}},
                      ShapeCase{"StreamOfExactBlocks", 3000, {5192}},
                      ShapeCase{"LargeEntries", 70000, {100000, 4097}},
                      // Around the split's block.
                      ShapeCase{"EntriesOf65535And65536And65537", 100, {65535, 65536, 65537}},
                      // Parts that end on the writer's runs of 64 KiB, empty ones among them.
                      ShapeCase{"MainProgramOfOneRunThenEmptyEntries", 65536, {0, 0, 65536, 0, 10, 0}},
                      // The check's file boundaries against the writer's blocks and the final flush.
                      ShapeCase{"CheckedEntriesOf0And2048And2049", 1500, {0, 2048, 2049, 0}, true},
                      ShapeCase{"CheckedStreamOfAtMostOneBlock", 1000, {1048}, true},
                      ShapeCase{"CheckedStreamOfExactBlocks", 2048, {2048, 4096}, true},
                      ShapeCase{"CheckedLargeEntries", 70000, {100000, 4097}, true}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// Each file is written as the decoder produces it: the main program file never holds more
// than the main program, and the files together never more than has been decoded.
TEST_F(UnpackPageTest, StreamNeverLiesWholeOnTheDisk) {
    const TBytes main = MixedBytes(100000, 60);
    const std::vector<TPayloadFile> files = {{"Guide.HLP", MixedBytes(150000, 61)}, {"Data.Dat", MixedBytes(150000, 62)}};
    PreparePayload(main, files);
    const auto size = SizeOnDisk;
    int looked = 0;
    size_t mostInMain = 0;
    BeforeWrite = [&](int32_t Write) {
        if (Write % 10000 != 0) return;
        ++looked;
        const size_t inMain = size(MainPath());
        mostInMain = std::max(mostInMain, inMain);
        EXPECT_LE(inMain + size(InHelp("Guide.HLP")) + size(InDest("Data.Dat")), size_t(Write)) << Write;
    };
    Robot robot;
    EXPECT_EQ(RunUnpackPage(), 1);
    EXPECT_EQ(looked, 40);
    EXPECT_EQ(mostInMain, main.size());
    EXPECT_EQ(ReadFileBytes(MainPath()), main);
    EXPECT_EQ(ReadFileBytes(InHelp("Guide.HLP")), files[0].Data);
    EXPECT_EQ(ReadFileBytes(InDest("Data.Dat")), files[1].Data);
}

// A catalog whose entries do not follow one another through the stream (mkdist makes none)
// is decoded whole into the main program file and split after, as it always was: it
// installs what it installed before.
struct OrderCase {
    const char* Label;
    std::function<void()> Change;  // on CatalogList, after the catalog was read
    size_t FirstSize;              // of First.Dat's 80,000 bytes, what its entry takes
};

class UnpackOrderTest : public UnpackPageTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(UnpackOrderTest, InstallsByTheSplitAfterDecoding) {
    const TBytes main = MixedBytes(70000, 63);
    const std::vector<TPayloadFile> files = {{"First.Dat", MixedBytes(80000, 64)}, {"Second.Dat", MixedBytes(9000, 65)}};
    const TBytes stream = PreparePayload(main, files);
    GetParam().Change();
    ASSERT_FALSE(CatalogInStreamOrder());
    const size_t cut = static_cast<size_t>(CatalogList.Head->Offset);  // the list's first entry
    size_t mostInMain = 0;
    BeforeWrite = [&](int32_t Write) {
        if (Write == TotalUnpackedSize + 1) mostInMain = SizeOnDisk(MainPath());
    };
    Robot robot;
    EXPECT_EQ(RunUnpackPage(), 1);
    EXPECT_TRUE(robot.Seen().empty());
    EXPECT_GT(mostInMain, main.size()) << "the whole stream went into the main program file first";
    EXPECT_EQ(ReadFileBytes(MainPath()), Head(stream, cut)) << "cut at the list's first entry, as always";
    EXPECT_EQ(ReadFileBytes(InDest("First.Dat")), Head(files[0].Data, GetParam().FirstSize));
    EXPECT_EQ(ReadFileBytes(InDest("Second.Dat")), files[1].Data);
    EXPECT_EQ(CatalogList.Head, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Catalogs, UnpackOrderTest,
                         ::testing::Values(OrderCase{"EntriesOutOfOrder", SwapFirstTwoEntries, 80000},
                                           OrderCase{"GapBetweenEntries", [] { CatalogList.Head->Size -= 1000; }, 79000}),
                         [](const auto& Info) { return std::string(Info.param.Label); });

TEST_F(UnpackPageTest, MainProgramThatCannotBeReplacedIsWrittenInPlace) {
    const TBytes main = MixedBytes(4000, 20);
    PreparePayload(main, {{"Data.Dat", MixedBytes(500, 21)}});
    WriteFileBytes(MainPath(), TBytes(20000, 'X'));
    // Another program holds the earlier main program open, sharing it.
    HANDLE holder = CreateFileA(MainPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Robot robot;
    EXPECT_EQ(RunUnpackPage(), 1);
    CloseHandle(holder);
    EXPECT_EQ(ReadFileBytes(MainPath()), main);
    EXPECT_FALSE(Recorded(MainPath())) << "it was there before this run";
}

// Files the page cannot open: it says which and ends with 0; the driver's abort message
// follows.
TEST_F(UnpackPageTest, MissingArchiveEndsWithZero) {
    PreparePayload(MixedBytes(100, 22), {{"Data.Dat", MixedBytes(10, 23)}});
    DeleteFileA(ArchivePath().c_str());
    Robot robot;
    robot.Press("Quorbel", IDOK, "The archive " + ArchivePath() + " could not be opened.");
    EXPECT_EQ(RunUnpackPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_TRUE(FileThere(MainPath()));
    EXPECT_EQ(Reads, 0);
}

TEST_F(UnpackPageTest, MainProgramThatCanBeNeitherCreatedNorOpenedEndsWithZero) {
    PreparePayload(MixedBytes(100, 24), {{"Data.Dat", MixedBytes(10, 25)}});
    fs::create_directory(MainPath());
    Robot robot;
    robot.Press("Quorbel", IDOK, "The file " + MainPath() + " could not be created or opened for writing.");
    EXPECT_EQ(RunUnpackPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_TRUE(FileThere(ArchivePath())) << "not opened, not deleted";
}

// ---- Cancel during decoding ----

struct CancelCase {
    const char* Label;
    int Answer;
    INT_PTR Result;
};

class UnpackCancelTest : public UnpackPageTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(UnpackCancelTest, ConfirmedCancelStopsDecoding) {
    const CancelCase& c = GetParam();
    const std::vector<TPayloadFile> files = {{"Data.Dat", MixedBytes(60000, 27)}};
    const TBytes stream = PreparePayload(MixedBytes(40000, 26), files);
    // Posted from inside the decoder; the pause lets the clock move on so that the next
    // pass of the reader is due, whatever the machine's speed.
    BeforeRead = [](int32_t Read) {
        if (Read != 3000) return;
        PostMessageA(ShownProgressPage(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        Sleep(2 * DispatchIntervalMs + 5);
    };
    Robot robot;
    robot.Press("Exit Quorbel", c.Answer, "Do you really want to terminate the Setup program?");
    EXPECT_EQ(RunUnpackPage(), c.Result);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(FileThere(ArchivePath())) << "deleted also after Cancel";
    const TBytes written = ReadFileBytes(MainPath());
    if (c.Result == 0) {
        EXPECT_LT(written.size(), stream.size());
        EXPECT_EQ(written.size() % 2048, 0u) << "whole blocks only: no final flush";
        EXPECT_EQ(written, Head(stream, written.size()));
        EXPECT_TRUE(NothingWritten(InDest("Data.Dat"))) << "decoding never reached it";
        EXPECT_NE(CatalogList.Head, nullptr);
    } else {
        EXPECT_EQ(ReadFileBytes(InDest("Data.Dat")), files[0].Data);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, UnpackCancelTest,
                         ::testing::Values(CancelCase{"Yes", IDYES, 0}, CancelCase{"No", IDNO, 1}),
                         [](const auto& Info) { return std::string(Info.param.Label); });

// ---- stops that must not end in "successfully installed" ----

class UnpackStopTest;

struct StopCase {
    const char* Label;
    std::function<void(UnpackStopTest&, TBytes& Archive)> Arrange;
    const char* Message;
    bool SplitFilesMissing;
};

class UnpackStopTest : public UnpackPageTest, public ::testing::WithParamInterface<StopCase> {
public:
    std::string Main() const { return MainPath(); }
    std::string Archive() const { return ArchivePath(); }
    std::string Help() const { return HelpDir(); }
    std::string Destination() const { return Dest; }
};

// Swaps an open handle of the page for one that cannot do its job: a disk that fills up,
// a disk that stops reading. It keeps the right to delete the file, which the page's own
// handles have: the page deletes the archive through its handle.
void SwapHandle(HANDLE& Handle, const std::string& Path, uint32_t Mode) {
    FileClose(Handle);
    const DWORD access = (Mode & 3) == fmOpenRead ? GENERIC_READ : GENERIC_WRITE;
    Handle = RememberOpenFile(CreateFileA(Path.c_str(), access | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A disk that is full from the moment DiskFull is set: every file write takes nothing.
bool DiskFull = false;
int32_t FillingWrite(HANDLE Handle, const void* Buffer, int32_t Count) {
    return DiskFull ? 0 : FileWrite(Handle, Buffer, Count);
}

TEST_P(UnpackStopTest, StopsWithAMessageAndEndsWithZero) {
    const StopCase& c = GetParam();
    const std::vector<TPayloadFile> files = {{"Guide.HLP", MixedBytes(9000, 31)}, {"Data.Dat", MixedBytes(3000, 32)}};
    // A main program longer than a run, so that a write fails while decoding goes on.
    PreparePayload(MixedBytes(3 * UnpackedRunSize, 30), files);
    TBytes archive = EncodedArchive();
    c.Arrange(*this, archive);
    WriteFileBytes(ArchivePath(), archive);

    DiskFull = false;
    OutputFileWrite = FillingWrite;
    Robot robot;
    robot.Press("Quorbel", IDOK, c.Message);
    const INT_PTR result = RunUnpackPage();
    OutputFileWrite = FileWrite;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(FileThere(ArchivePath()));
    if (c.SplitFilesMissing) {
        EXPECT_TRUE(NothingWritten(InHelp("Guide.HLP")));
        EXPECT_TRUE(NothingWritten(InDest("Data.Dat")));
    }
    // Whatever was made is in the record, so that the abort clean-up removes it.
    for (const std::string& path : {InHelp("Guide.HLP"), InDest("Guide.HLP"), InDest("Data.Dat")})
        if (FileThere(path)) {
            EXPECT_TRUE(Recorded(path)) << path;
        }
    EXPECT_TRUE(Recorded(MainPath())) << "the abort clean-up removes the half-made main program";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnpackStopTest,
    ::testing::Values(
        StopCase{"DiskFullDuringDecoding",
                 [](UnpackStopTest& T, TBytes&) {
                     const std::string main = T.Main();
                     BeforeWrite = [main](int32_t Write) {
                         if (Write == 10000) SwapHandle(UnpackedHandle, main, fmOpenRead);
                     };
                 },
                 "The disk is full", true},
        // The last run holds both catalog files: the help file, made for it, is the one
        // that cannot be written.
        StopCase{"DiskFullAtTheFinalFlush",
                 [](UnpackStopTest&, TBytes&) {
                     BeforeWrite = [](int32_t Write) {
                         if (Write == TotalUnpackedSize + 1) DiskFull = true;
                     };
                 },
                 "The disk is full: ", false},
        StopCase{"ArchiveReadFails",
                 [](UnpackStopTest& T, TBytes&) {
                     const std::string archive = T.Archive();
                     BeforeRead = [archive](int32_t Read) {
                         if (Read == 100) SwapHandle(ArchiveHandle, archive, fmOpenWrite);
                     };
                 },
                 "could not be read", true},
        StopCase{"ArchiveEndsEarly", [](UnpackStopTest&, TBytes& Archive) { Archive.resize(Archive.size() - 300); },
                 "ends too early", true},
        StopCase{"HelpFileCreatableNowhere",
                 [](UnpackStopTest& T, TBytes&) {
                     fs::create_directory(T.Help() + "\\Guide.HLP");
                     fs::create_directory(T.Destination() + "\\Guide.HLP");
                 },
                 "Cannot create the file Guide.HLP in ", false}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// ---- a file of the decoded payload that does not match its check value ----

// The decoder over memory, for finding a change to the archive that still decodes to full
// length: the damage the check values exist for (the stream itself carries no check).
TBytes DecodeInMemory(const TBytes& Archive, size_t Size) {
    TBytes out;
    try {
        out = Unpack(Archive, static_cast<int32_t>(Size));
    } catch (const ElzhException&) {
        out.clear();
    }
    out.resize(std::min(out.size(), Size));
    return out;
}

const std::vector<TPayloadFile> DamageFiles = {{"Guide.HLP", MixedBytes(9000, 51)}, {"MAPS.DTP", MixedBytes(3000, 52)}};

struct DamageCase {
    const char* Label;
    // Changes the expected CRCs or the archive; returns the name the message must give.
    std::function<std::string(std::vector<uint32_t>& FileCrcs, TBytes& Archive, const TBytes& Stream)> Damage;
};

class UnpackDamageTest : public UnpackPageTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(UnpackDamageTest, StopsNamingTheFileBeforeTheSplit) {
    const TBytes main = MixedBytes(20000, 50);
    const TBytes stream = PreparePayload(main, DamageFiles);
    TCheckPlan checks;
    checks.Block = CheckValuesFor({}, main, DamageFiles);
    TBytes archive = EncodedArchive();
    const std::string name = GetParam().Damage(checks.Block.FileCrcs, archive, stream);
    ASSERT_FALSE(name.empty());
    PreparePayload(main, DamageFiles, &checks);
    WriteFileBytes(ArchivePath(), archive);
    ASSERT_TRUE(HaveCheckValues);

    Robot robot;
    robot.Press("Quorbel", IDOK, "The file " + name + " is damaged: it does not match the installation set.");
    EXPECT_EQ(RunUnpackPage(), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_EQ(AdapterStop, TAdapterStop::Damaged);
    EXPECT_FALSE(FileThere(ArchivePath()));
    EXPECT_TRUE(NothingWritten(InHelp("Guide.HLP"))) << "no byte of a file after the damage";
    EXPECT_TRUE(NothingWritten(InDest("MAPS.DTP"))) << "no byte of a file after the damage";
    EXPECT_NE(CatalogList.Head, nullptr);
    EXPECT_TRUE(Recorded(MainPath())) << "the abort clean-up removes the half-made main program";
    // The block in which the damaged file ends is not written, nor anything after it.
    const TBytes written = ReadFileBytes(MainPath());
    EXPECT_EQ(written.size() % 2048, 0u);
    EXPECT_LT(written.size(), stream.size());
}

std::string Spoiled(std::vector<uint32_t>& Crcs, size_t File, const std::string& Name) {
    Crcs[File] ^= 0x00010000;
    return Name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnpackDamageTest,
    ::testing::Values(
        DamageCase{"MainProgram", [](auto& Crcs, auto&, auto&) { return Spoiled(Crcs, 0, "Tamrisk.Exe"); }},
        DamageCase{"FileInTheMiddle", [](auto& Crcs, auto&, auto&) { return Spoiled(Crcs, 1, "Guide.HLP"); }},
        DamageCase{"LastFileAtTheFinalFlush", [](auto& Crcs, auto&, auto&) { return Spoiled(Crcs, 2, "MAPS.DTP"); }},
        DamageCase{"BitInvertedInTheArchive",
                   [](auto&, TBytes& Archive, const TBytes& Stream) -> std::string {
                       // The first inverted bit from the archive's middle on that still
                       // decodes to full length; the message names the file of the first
                       // byte that differs.
                       for (size_t at = Archive.size() / 2; at < Archive.size(); ++at) {
                           TBytes changed = Archive;
                           changed[at] ^= 0x10;
                           const TBytes out = DecodeInMemory(changed, Stream.size());
                           if (out.size() != Stream.size() || out == Stream) continue;
                           Archive = changed;
                           const size_t first = static_cast<size_t>(
                               std::mismatch(out.begin(), out.end(), Stream.begin()).first - out.begin());
                           if (first < 20000) return "Tamrisk.Exe";
                           return first < 29000 ? "Guide.HLP" : "MAPS.DTP";
                       }
                       return "";
                   }}),
    [](const auto& Info) { return std::string(Info.param.Label); });

TEST_F(UnpackPageTest, ChecksSwitchedOffInstallsUnchecked) {
    // The measuring switch: a damaged value is not seen, as with a distribution without them.
    const TBytes main = MixedBytes(3000, 53);
    TCheckPlan checks;
    checks.Block.FileCrcs = {0, 0};
    PreparePayload(main, {{"Data.Dat", MixedBytes(500, 54)}}, &checks);
    ASSERT_TRUE(HaveCheckValues);
    PayloadChecksEnabled = false;
    Robot robot;
    EXPECT_EQ(RunUnpackPage(), 1);
    EXPECT_TRUE(robot.Seen().empty());
    EXPECT_EQ(ReadFileBytes(MainPath()), main);
}

// ---- a disk that fills up while a catalog file is written ----

int SplitWrites = 0, SplitFullAt = 0;
void FillingSplitWrite(TFile& File, const void* Buffer, int32_t Count) {
    if (++SplitWrites == SplitFullAt) RaiseInOutError(IoDiskFull);
    BlockWrite(File, Buffer, Count);
}

// The same catalog, listed in stream order (split while decoding) or with its two entries
// swapped in the list (split after decoding, from the whole stream): either way the disk
// fills up in Second.Dat, and the message names it and the room the run needs.
struct FullCase {
    const char* Label;
    bool Swapped;
    int64_t MbNeeded;  // A + P split while decoding; max(A + P, 2P - M) split after
};

class UnpackFullDiskTest : public UnpackPageTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(UnpackFullDiskTest, StopsNamingTheFileAndTheRoom) {
    const FullCase& c = GetParam();
    const std::vector<TPayloadFile> files = {{"First.Dat", MixedBytes(90000, 56)},
                                             {"Second.Dat", MixedBytes(6000000, 57)}};
    const TBytes main = MixedBytes(40000, 55);
    PreparePayload(main, files);
    if (c.Swapped) SwapFirstTwoEntries();
    EXPECT_EQ(CatalogInStreamOrder(), !c.Swapped);
    SplitWrites = 0;
    SplitBlockSize = 2048;
    SplitFullAt = 3;  // the swapped list begins with Second.Dat: its third block
    SplitBlockWrite = FillingSplitWrite;
    // While decoding: full once the stream is a run into Second.Dat.
    DiskFull = false;
    OutputFileWrite = FillingWrite;
    BeforeWrite = [&c](int32_t Write) {
        if (!c.Swapped && Write == 40000 + 90000 + UnpackedRunSize) DiskFull = true;
    };
    Robot robot;
    robot.Press("Quorbel", IDOK, "The disk is full: " + InDest("Second.Dat") + " could not be written.");
    const INT_PTR result = RunUnpackPage();
    SplitBlockWrite = BlockWrite;
    SplitBlockSize = MaxSplitBlockSize;
    OutputFileWrite = FileWrite;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const std::string shown = robot.Seen().empty() ? "" : robot.Seen()[0];
    EXPECT_NE(shown.find("needs about " + std::to_string(c.MbNeeded) + " MB free in " + Dest + "."),
              std::string::npos)
        << shown;
    EXPECT_TRUE(Recorded(InDest("Second.Dat")));
    if (!c.Swapped) {
        EXPECT_TRUE(Recorded(InDest("First.Dat")));
        EXPECT_EQ(ReadFileBytes(InDest("First.Dat")), files[0].Data) << "written as it was decoded";
    }
    EXPECT_NE(CatalogList.Head, nullptr) << "kept: the files were not all written";
}

// Without check values the archive counts as ExpectedArchiveSize, 3,390,000 bytes; the
// payload is 6,130,000 bytes with a main program of 40,000: A + P = 9.08 MB, 2P - M = 11.65 MB.
INSTANTIATE_TEST_SUITE_P(Splits, UnpackFullDiskTest,
                         ::testing::Values(FullCase{"WhileDecoding", false, 10}, FullCase{"AfterDecoding", true, 12}),
                         [](const auto& Info) { return std::string(Info.param.Label); });

// ---- the split on its own: a main program file that ends early ----

struct ShortCase {
    const char* Label;
    size_t Missing;  // bytes cut off the end of the decoded stream
};

class SplitShortTest : public UnpackPageTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(SplitShortTest, StopsNamingTheEntry) {
    const std::vector<TPayloadFile> files = {{"First.Dat", MixedBytes(100, 41)}, {"Last.Dat", MixedBytes(7000, 42)}};
    const TBytes stream = PreparePayload(MixedBytes(1000, 40), files);
    const TBytes shortened = Head(stream, stream.size() - GetParam().Missing);
    WriteFileBytes(MainPath(), shortened);
    const std::string message = SplitPayload();
    EXPECT_NE(message.find("ends before the end of Last.Dat"), std::string::npos) << message;
    EXPECT_NE(message.find(MainPath()), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(MainPath()), shortened) << "not cut back";
    EXPECT_NE(CatalogList.Head, nullptr) << "kept";
    // The abort clean-up that follows removes what the split made before it stopped.
    EXPECT_TRUE(Recorded(InDest("First.Dat")));
    EXPECT_TRUE(Recorded(InDest("Last.Dat")));
}

INSTANTIATE_TEST_SUITE_P(Ends, SplitShortTest,
                         ::testing::Values(ShortCase{"InAWholeBlock", 6000}, ShortCase{"InTheLastPart", 10},
                                           ShortCase{"AtTheEntrysStart", 7000}),
                         [](const auto& Info) { return std::string(Info.param.Label); });

TEST(SplitExtensionTest, UpperCasesOnlyTheLettersAToZ) {
    EXPECT_EQ(SplitExtension("Guide.Hlp"), ".HLP");
    EXPECT_EQ(SplitExtension("a.b\\NAME"), "");
    EXPECT_EQ(SplitExtension("N\xE4me.d\xE4t"), ".D\xE4T");
    EXPECT_EQ(SplitExtension("NoDot"), "");
}

}  // namespace
