// mkdist through its command line: distributions that decode with the setup's decoder to
// exactly their sources, bad input refused without a trace, damage found by verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/lzh_encoder.h"
#include "codec/sha256.h"
#include "distribution/catalog_format.h"
#include "distribution/check_block.h"
#include "distribution/program_layout.h"
#include "distribution/setup_data.h"
#include "tests/support/crc_forge.h"
#include "tests/support/program_fixture.h"
#include "tools/mkdist/check_values.h"
#include "tools/mkdist/cli.h"
#include "tools/mkdist/decode_stream.h"
#include "tools/mkdist/dist_names.h"
#include "tools/mkdist/list_command.h"

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

namespace {

// Compressible but not trivial: words from a small vocabulary with noise, seeded.
TBytes MakeData(size_t Size, uint32_t Seed) {
    // The vocabulary has eight entries, which is why the index below is taken modulo 8; the
    // entries mix text, line breaks and bytes with the high bit set, so the encoder sees both
    // matches and literals.
    static const char* const Words[] = {"setup ", "disk ", "volume ", "Quorbel ", "catalog ", "\r\n", "0x7F ", "MZ\x90"};
    TBytes bytes;
    // The seed is multiplied before use so that neighbouring seeds such as 8 and 9 start far
    // apart; the added 1 keeps the state non-zero even for seed 0.
    uint32_t state = Seed * 2654435761u + 1;
    while (bytes.size() < Size) {
        // A linear congruential step; the arithmetic wraps modulo 2^32 because the state is
        // unsigned.
        state = state * 1664525u + 1013904223u;
        // The top four bits are below 3 in 3 of 16 steps, about 19 percent, and then one noise
        // byte taken from bits 16 to 23 is emitted instead of a word.
        if ((state >> 28) < 3) {
            bytes.push_back(static_cast<uint8_t>(state >> 16));
            continue;
        }
        // A word is cut off once Size is reached, so the result is exactly Size bytes long; Size 0
        // gives an empty vector, which the empty-file and empty-main cases rely on.
        for (const char* c = Words[(state >> 13) % 8]; *c != 0 && bytes.size() < Size; ++c)
            bytes.push_back(static_cast<uint8_t>(*c));
    }
    // The same Size and Seed always give the same bytes; StreamThatExactlyFillsItsVolumes and
    // PackIsReproducible depend on this to rebuild or repeat inputs.
    return bytes;
}

// A file that cannot be opened reads as an empty vector, because the failed stream yields no
// characters.
TBytes ReadFile(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& Path, const TBytes& Bytes) {
    // Parent folders are created first, so writing a volume also creates the dist folder, and a
    // source name such as "a/Data.Lib" gets its subfolder.
    fs::create_directories(Path.parent_path());
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Every file below a folder with its bytes: "nothing changed" is this map staying equal.
std::map<std::string, TBytes> Snapshot(const fs::path& Dir) {
    // Keys are paths relative to Dir with forward slashes, so snapshots compare the same on every
    // platform.
    std::map<std::string, TBytes> files;
    // An absent folder gives an empty map, so before and after snapshots of a folder that never
    // existed still compare equal.
    if (!fs::exists(Dir)) return files;
    // Only regular files are recorded; a directory standing where a file should be is not in the
    // map and has to be checked separately.
    for (const auto& entry : fs::recursive_directory_iterator(Dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), Dir).generic_string()] = ReadFile(entry.path());
    return files;
}

// What one mkdist invocation gave: the exit code and everything written to stdout and stderr.
struct TRun {
    int Code;
    std::string Out, Err;
};

// A source to generate: its name relative to src/ and the number of bytes MakeData writes into it.
struct TSource {
    std::string Name;
    size_t Bytes;
};

class MkdistTest : public ::testing::Test {
protected:
    // Each test gets its own folder named after suite and test; parameterized test names contain
    // '/', which is replaced so the name stays one path component.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        Work = fs::temp_directory_path() / ("mkdist-test-" + name);
        // Anything left behind by an earlier run of the same test is cleared before the folder is
        // made again.
        fs::remove_all(Work);
        fs::create_directories(Work);
    }
    void TearDown() override {
        // The folder of a failed test is kept so that its files can be inspected.
        if (!HasFailure()) fs::remove_all(Work);
    }

    std::string P(const std::string& Relative) const { return (Work / Relative).string(); }

    // RunMkdist writes to C streams, so both are sent to temporary files in Work and read back as
    // text; closing them first flushes what is buffered.
    TRun Run(const std::vector<std::string>& Args) {
        const fs::path outPath = Work / "stdout.txt", errPath = Work / "stderr.txt";
        std::FILE* out = std::fopen(outPath.string().c_str(), "w+b");
        std::FILE* err = std::fopen(errPath.string().c_str(), "w+b");
        const int code = RunMkdist(Args, out, err);
        std::fclose(out);
        std::fclose(err);
        const TBytes o = ReadFile(outPath), e = ReadFile(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return {code, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
    }

    // Source files under src/ (a name may carry a subfolder); returns their paths.
    std::vector<std::string> MakeSources(const std::vector<TSource>& Sources) {
        std::vector<std::string> paths;
        // The seed is incremented before use, so the first source gets seed 8 and the second seed
        // 9; StreamThatExactlyFillsItsVolumes rebuilds its first source from seed 8.
        uint32_t seed = 7;
        for (const TSource& source : Sources) {
            const fs::path path = Work / "src" / source.Name;
            WriteFile(path, MakeData(source.Bytes, ++seed));
            paths.push_back(path.string());
        }
        return paths;
    }

    // pack with a setup program of 3000 bytes and a main program of MainBytes.
    TRun Pack(const std::vector<std::string>& Files, std::vector<std::string> Extra = {}, size_t MainBytes = 20000) {
        // Both inputs are rewritten on every call: a 3000-byte setup image, which SetupImageBytes
        // assumes, and a main program from seed 2; MainBytes 0 gives an empty main program.
        WriteFile(Work / "in" / "setup.exe", program_fixture::MinimalProgram(3000));
        WriteFile(Work / "in" / "main.exe", MakeData(MainBytes, 2));
        // Options come first, then Extra, then the sources, so a path passed in Extra is taken as
        // one more source, as in the MissingFile case.
        std::vector<std::string> args = {"pack", "--setup", P("in/setup.exe"), "--main", P("in/main.exe"), "--out",
                                         P("dist")};
        args.insert(args.end(), Extra.begin(), Extra.end());
        args.insert(args.end(), Files.begin(), Files.end());
        return Run(args);
    }

    // Concatenates volumes 1 to Count in order, which gives back the compressed stream that pack
    // cut.
    TBytes JoinedVolumes(int Count) const {
        TBytes joined;
        for (int i = 1; i <= Count; ++i) {
            const TBytes volume = ReadFile(Work / "dist" / VolumeName(i));
            joined.insert(joined.end(), volume.begin(), volume.end());
        }
        return joined;
    }

    fs::path Work;
};

// ---------------------------------------------------------------------------------------
// Round trips

struct TRoundTrip {
    // The label becomes the test's name through the instantiation's name generator.
    const char* Label;
    std::vector<TSource> Files;
    int Volumes;  // 0: the default
    // The source name passed to --uninstaller; empty means the option is left out.
    std::string Uninstaller;
};

// Every seventh file, starting with F000, is empty; the others hold 40 + 3i bytes, so F001 has 43
// and F254 has 802.
std::vector<TSource> ManyFiles(int Count) {
    std::vector<TSource> files;
    for (int i = 0; i < Count; ++i) {
        char name[16];
        // Three digits keep the 255 names distinct and short.
        std::snprintf(name, sizeof name, "F%03d.DAT", i);
        files.push_back({name, static_cast<size_t>(i % 7 == 0 ? 0 : 40 + i * 3)});
    }
    return files;
}

class MkdistRoundTrip : public MkdistTest, public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(MkdistRoundTrip, DecodesWithTheSetupsDecoderToExactlyTheSources) {
    const TRoundTrip& c = GetParam();
    const std::vector<std::string> files = MakeSources(c.Files);
    std::vector<std::string> extra;
    // With Volumes 0 no --volumes option is passed, and DiskCount volumes are expected.
    if (c.Volumes != 0) extra = {"--volumes", std::to_string(c.Volumes)};
    if (!c.Uninstaller.empty()) extra.insert(extra.end(), {"--uninstaller", c.Uninstaller});
    const TRun run = Pack(files, extra);
    ASSERT_EQ(run.Code, 0) << run.Err;
    const int volumes = c.Volumes == 0 ? DiskCount : c.Volumes;

    // The setup: its image, the check block, the trailer, which reads back through the
    // setup's parser and check.
    const TBytes setupIn = ReadFile(Work / "in" / "setup.exe");
    // The packed setup must be longer than image plus trailer, since a check block of non-zero
    // length has to sit between them.
    const TBytes setupOut = ReadFile(Work / "dist" / "setup.exe");
    const size_t trailerBytes = CatalogTrailerBytes(c.Files.size());
    ASSERT_GT(setupOut.size(), setupIn.size() + trailerBytes);
    // The input image must reappear unchanged as the prefix of the packed setup.
    ASSERT_TRUE(std::equal(setupIn.begin(), setupIn.end(), setupOut.begin()));
    // The trailer is the last CatalogTrailerBytes(n) bytes of the setup, where n is the number of
    // files.
    const TBytes trailer(setupOut.end() - static_cast<std::ptrdiff_t>(trailerBytes), setupOut.end());
    TCatalog catalog;
    // An empty string from the parser means the trailer was read without fault.
    ASSERT_EQ(ParseCatalogTrailer(setupOut.data(), setupOut.size(), catalog), "");
    EXPECT_EQ(CheckCatalog(catalog, MainProgramName, ArchiveName), "");
    // The block takes exactly the bytes between image and trailer; the next check re-serializes it
    // to confirm that length.
    const size_t blockBytes = setupOut.size() - setupIn.size() - trailerBytes;
    TCheckBlock block;
    std::string blockFault;
    ASSERT_EQ(ParseCheckBlock(setupOut.data() + setupIn.size(), blockBytes, block, blockFault), TCheckBlockStatus::Valid)
        << blockFault;
    EXPECT_EQ(WriteCheckBlock(block).size(), blockBytes);  // nothing else between image and trailer
    // The block binds itself to the catalog through a CRC-32 over the raw trailer bytes.
    EXPECT_EQ(block.TrailerCrc, Crc32Update(0, trailer.data(), trailer.size()));

    // The expected stream: the main program, then every file, the uninstaller stamped.
    TBytes expected = ReadFile(Work / "in" / "main.exe");
    ASSERT_EQ(catalog.Records.size(), c.Files.size());
    for (size_t i = 0; i < c.Files.size(); ++i) {
        const TBytes source = ReadFile(files[i]);
        EXPECT_EQ(catalog.Records[i].Name, fs::path(c.Files[i].Name).filename().string());
        // Offsets are running sums with the main program first: for OneFile, Readme.Txt starts at
        // 20000, the main program's size.
        EXPECT_EQ(catalog.Records[i].Offset, static_cast<int32_t>(expected.size()));
        expected.insert(expected.end(), source.begin(), source.end());
        // A stamped uninstaller carries a copy of the trailer right after its own bytes, so later
        // files start trailerBytes further on.
        if (c.Files[i].Name == c.Uninstaller) expected.insert(expected.end(), trailer.begin(), trailer.end());
    }
    // The total covers the main program, every file and any stamped trailer; for OneFile it is
    // 20000 + 5000 = 25000.
    EXPECT_EQ(catalog.TotalUnpackedSize, static_cast<int32_t>(expected.size()));

    // Volumes: as many as asked, each within a floppy, sizes apart by at most one byte.
    for (int i = 1; i <= MaxVolumes; ++i) EXPECT_EQ(fs::exists(Work / "dist" / VolumeName(i)), i <= volumes) << i;
    std::vector<uintmax_t> sizes;
    for (int i = 1; i <= volumes; ++i) sizes.push_back(fs::file_size(Work / "dist" / VolumeName(i)));
    // Pack splits evenly: no two volume sizes differ by more than one byte.
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()), 1u);
    const TBytes joined = JoinedVolumes(volumes);
    // The joined volumes are decoded to the catalog's total and must give back the expected bytes
    // exactly.
    const TDecoded decoded = DecodeStream(joined, catalog.TotalUnpackedSize);
    EXPECT_TRUE(decoded.Bytes == expected);
    // The decoder must have asked for at least every byte the volumes hold, so no volume carries
    // bytes the stream never uses.
    EXPECT_GE(decoded.BytesRequested, joined.size());

    // The check values: each volume file whole, each payload file at its place in the stream
    // (the stamped uninstaller with its trailer, as the stream holds it).
    ASSERT_EQ(block.Volumes.size(), static_cast<size_t>(volumes));
    EXPECT_EQ(block.Version, 2);
    for (int i = 1; i <= volumes; ++i) {
        const TBytes volume = ReadFile(Work / "dist" / VolumeName(i));
        // A volume's check is its size, its CRC-32 and its SHA-256, the last filled in on the next
        // line.
        TVolumeCheck expected{static_cast<int32_t>(volume.size()), Crc32Update(0, volume.data(), volume.size()), {}};
        Sha256(volume.data(), volume.size(), expected.Sha256.data());
        EXPECT_EQ(block.Volumes[static_cast<size_t>(i - 1)], expected) << i;
    }
    // There is one CRC more than there are records: entry 0 covers the main program, the range
    // from 0 up to the first record's offset.
    ASSERT_EQ(block.FileCrcs.size(), catalog.Records.size() + 1);
    EXPECT_EQ(block.FileCrcs[0], Crc32Update(0, expected.data(), static_cast<size_t>(catalog.Records[0].Offset)));
    // Each later entry covers one record's span of the stream; for a stamped uninstaller the
    // catalog size decides whether the copied trailer is included.
    for (size_t i = 0; i < catalog.Records.size(); ++i)
        EXPECT_EQ(block.FileCrcs[i + 1], Crc32Update(0, expected.data() + catalog.Records[i].Offset,
                                                     static_cast<size_t>(catalog.Records[i].Size)))
            << catalog.Records[i].Name;
    EXPECT_TRUE(fs::exists(Work / "dist" / ReportFileName));

    // list and verify agree with all of it.
    const TRun list = Run({"list", P("dist/setup.exe")});
    EXPECT_EQ(list.Code, 0) << list.Err;
    // The listing has to name the last record and print the total unpacked size.
    EXPECT_NE(list.Out.find(catalog.Records.back().Name), std::string::npos);
    EXPECT_NE(list.Out.find(std::to_string(catalog.TotalUnpackedSize)), std::string::npos);
    std::vector<std::string> verify = {"verify", P("dist"), "--against", P("in/main.exe")};
    verify.insert(verify.end(), files.begin(), files.end());
    const TRun checked = Run(verify);
    EXPECT_EQ(checked.Code, 0) << checked.Err;
    // The count includes the main program, so one more than the number of sources.
    EXPECT_NE(checked.Out.find("compared " + std::to_string(files.size() + 1)), std::string::npos) << checked.Out;
}

// The cases test the 1- and 19-character name lengths (a 20-character name is refused among the
// bad inputs), 255 files (256 is refused), an explicit volume count and a stamped uninstaller.
INSTANTIATE_TEST_SUITE_P(
    Payloads, MkdistRoundTrip,
    ::testing::Values(
        TRoundTrip{"OneFile", {{"Readme.Txt", 5000}}, 0, ""},
        TRoundTrip{"EmptyFile", {{"Empty.Dat", 0}, {"Data.Lib", 3000}}, 0, ""},
        TRoundTrip{"Names1And19", {{"A", 100}, {"ABCDEFGHIJKLMNO.HLP", 2000}}, 0, ""},
        TRoundTrip{"Files255", ManyFiles(255), 0, ""},
        TRoundTrip{"ThreeVolumesAsked", {{"Readme.Txt", 9000}, {"Tamrisk.Hlp", 4000}}, 3, ""},
        TRoundTrip{"StampedUninstaller", {{"Readme.Txt", 900}, {"UnInstal.Exe", 4000}, {"Last.Dtp", 10}}, 0,
                   "UnInstal.Exe"}),
    [](const ::testing::TestParamInfo<TRoundTrip>& Info) { return std::string(Info.param.Label); });

// A stream exactly as long as its volumes fits; one byte less of disk does not.
TEST_F(MkdistTest, StreamThatExactlyFillsItsVolumes) {
    const std::vector<std::string> files = MakeSources({{"Readme.Txt", 7000}});
    // This rebuilds the payload as Pack builds it: the main program from MakeData(20000, 2), then
    // the only source, which MakeSources generates from seed 8.
    const TBytes payload = [&] {
        TBytes bytes = MakeData(20000, 2);
        const TBytes file = MakeData(7000, 8);
        bytes.insert(bytes.end(), file.begin(), file.end());
        return bytes;
    }();
    // The test relies on pack's stream being what EncodeLzh gives for this payload.
    const size_t streamBytes = EncodeLzh(payload.data(), payload.size()).size();
    // The loop body runs once, for the default volume count.
    for (int volumes = DiskCount; volumes <= DiskCount; ++volumes) {
        // This is a ceiling division. For example, a 10001-byte stream on 3 volumes gives disk
        // 3334: 3 × 3334 = 10002 holds it, while 3 × 3333 = 9999 does not.
        const size_t disk = (streamBytes + volumes - 1) / volumes;
        const std::vector<std::string> shape = {"--volumes", std::to_string(volumes), "--disk-size"};
        std::vector<std::string> fits = shape, tooSmall = shape;
        fits.push_back(std::to_string(disk));
        tooSmall.push_back(std::to_string(disk - 1));

        // The refused run must start without a dist folder, so the check below shows it created
        // none.
        fs::remove_all(Work / "dist");
        const TRun small = Pack(files, tooSmall);
        EXPECT_EQ(small.Code, 1);
        EXPECT_NE(small.Err.find("does not fit"), std::string::npos) << small.Err;
        EXPECT_FALSE(fs::exists(Work / "dist"));

        const TRun run = Pack(files, fits);
        ASSERT_EQ(run.Code, 0) << run.Err;
        // The first volume has to fill the whole disk, so any remainder bytes of the split go to
        // the earliest volumes.
        EXPECT_EQ(fs::file_size(Work / "dist" / VolumeName(1)), disk);
        EXPECT_EQ(JoinedVolumes(volumes).size(), streamBytes);
    }
}

// ---------------------------------------------------------------------------------------
// Bad input: one line, a non-zero exit, and the output folder as it was.

struct TBadInput {
    const char* Label;
    std::vector<TSource> Files;
    // Extra arguments placed before the sources; some cases use it to add a path as a source.
    std::vector<std::string> Extra;
    std::string Message;
    // Code 1 for refused input, 2 for options that cannot be parsed or are out of range.
    int Code = 1;
};

class MkdistBadInput : public MkdistTest, public ::testing::WithParamInterface<TBadInput> {};

TEST_P(MkdistBadInput, IsRefusedWithoutATrace) {
    const TBadInput& c = GetParam();
    // The sources are made once and used by both passes.
    std::vector<std::string> files = MakeSources(c.Files);
    // Once into a fresh folder, once over an earlier distribution that must survive.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier distribution" : "fresh folder");
        fs::remove_all(Work / "dist");
        // A single 100-byte volume stands in for an earlier distribution; writing it also creates
        // dist.
        if (earlier) WriteFile(Work / "dist" / VolumeName(1), MakeData(100, 99));
        const auto before = Snapshot(Work / "dist");
        const TRun run = Pack(files, c.Extra);
        EXPECT_EQ(run.Code, c.Code);
        // The text up to the first newline, or all of stderr if there is none.
        const std::string firstLine = run.Err.substr(0, run.Err.find('\n'));
        // rfind with position 0 only matches at the start, so this checks that the line begins
        // with "mkdist: ".
        EXPECT_EQ(firstLine.rfind("mkdist: ", 0), 0u) << run.Err;
        EXPECT_NE(firstLine.find(c.Message), std::string::npos) << run.Err;
        // A refused pack must leave every byte of the earlier distribution as it was.
        EXPECT_EQ(Snapshot(Work / "dist"), before);
        // A fresh pass must not even create the folder.
        EXPECT_EQ(fs::exists(Work / "dist"), earlier);
    }
}

// Takes the list by value and returns it with one more entry.
std::vector<TSource> Plus(std::vector<TSource> Files, const TSource& Extra) {
    Files.push_back(Extra);
    return Files;
}

std::vector<TBadInput> BadInputs() {
    std::vector<TBadInput> cases = {
        {"NameOf20", {{"ABCDEFGHIJKLMNOP.HLP", 10}}, {}, "at most 19"},
        {"DeviceName", {{"Ok.Dat", 10}, {"nul.txt", 10}}, {}, "device"},
        {"MainProgramName", {{"TAMRISK.EXE", 10}}, {}, "main program"},
        {"ArchiveName", {{"tamrisk._hd", 10}}, {}, "archive"},
        {"SameNameTwice", {{"a/Data.Lib", 10}, {"b/DATA.LIB", 10}}, {}, "repeats"},
        {"Files256", Plus(ManyFiles(255), {"One.More", 1}), {}, "256 files"},
        {"DoesNotFit", {{"Readme.Txt", 4000}}, {"--disk-size", "1000"}, "does not fit"},
        {"NoFiles", {}, {}, "no files"},
        {"MissingFile", {{"Readme.Txt", 10}}, {"/nonexistent/Gone.Dat"}, "cannot read /nonexistent/Gone.Dat"},
        {"UninstallerNotPacked", {{"Readme.Txt", 10}}, {"--uninstaller", "UnInstal.Exe"}, "UnInstal.Exe"},
        {"FiveVolumes", {{"Readme.Txt", 10}}, {"--volumes", "5"}, "--volumes", 2},
        {"DiskSizeNotANumber", {{"Readme.Txt", 10}}, {"--disk-size", "1.44M"}, "--disk-size", 2},
        {"UnknownOption", {{"Readme.Txt", 10}}, {"--level", "9"}, "unknown option --level", 2},
    };
#ifndef _WIN32
    // Names that a Windows folder cannot even hold.
    cases.push_back({"Wildcard", {{"a*b.txt", 10}}, {}, "a*b.txt"});
    // The backslash reaches pack as part of a single file name, because on these systems it does
    // not separate folders.
    cases.push_back({"Backslash", {{"x\\y.txt", 10}}, {}, "x\\y.txt"});
    // The name keeps its trailing dot on disk here; pack refuses it by name.
    cases.push_back({"TrailingDot", {{"Readme.", 10}}, {}, "ends in a dot"});
    cases.push_back({"ControlCharacter", {{"Tab\tName", 10}}, {}, "control character"});
#endif
    return cases;
}

// BadInputs runs once, when the suite is registered.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkdistBadInput, ::testing::ValuesIn(BadInputs()),
    [](const ::testing::TestParamInfo<TBadInput>& Info) { return std::string(Info.param.Label); });

TEST_F(MkdistTest, MissingSetupOrMainOrEmptyMainIsRefused) {
    const std::vector<std::string> files = MakeSources({{"Readme.Txt", 10}});
    // The source doubles as --main, so only the setup is missing; the message must name the
    // missing setup's path.
    const TRun noSetup = Run({"pack", "--setup", P("none.exe"), "--main", files[0], "--out", P("dist"), files[0]});
    EXPECT_EQ(noSetup.Code, 1);
    EXPECT_NE(noSetup.Err.find("cannot read " + P("none.exe")), std::string::npos) << noSetup.Err;
    // MainBytes 0 makes main.exe an empty file.
    const TRun emptyMain = Pack(files, {}, 0);
    EXPECT_EQ(emptyMain.Code, 1);
    EXPECT_NE(emptyMain.Err.find("is empty"), std::string::npos) << emptyMain.Err;
    // Neither refused run may create dist.
    EXPECT_FALSE(fs::exists(Work / "dist"));
}

// The last file cannot take its place (a folder of its name is in the way): the files
// already renamed go, the earlier distribution comes back.
TEST_F(MkdistTest, FailedRenamePutsTheEarlierDistributionBack) {
    ASSERT_EQ(Pack(MakeSources({{"Readme.Txt", 3000}})).Code, 0);
    fs::remove(Work / "dist" / ReportFileName);
    fs::create_directory(Work / "dist" / ReportFileName);
    // The snapshot holds the files of the first distribution; the report folder is a directory and
    // so is not in it.
    const auto before = Snapshot(Work / "dist");
    // A different source makes every output file differ, so an equal snapshot afterwards shows
    // that the old bytes came back.
    const TRun run = Pack(MakeSources({{"Other.Txt", 5000}}));
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Err.find("cannot write"), std::string::npos) << run.Err;
    EXPECT_EQ(Snapshot(Work / "dist"), before);
    // Five entries: setup.exe, three volumes and the folder under the report's name.
    EXPECT_EQ(std::distance(fs::directory_iterator(Work / "dist"), fs::directory_iterator()), 5);
}

#ifndef _WIN32
// Sizes come from the file system before anything is read, so a sparse file stands in for
// two gigabytes of product.
TEST_F(MkdistTest, PayloadOver2GBIsRefused) {
    std::vector<std::string> files = MakeSources({{"Readme.Txt", 10}});
    // The file is created empty and then resized to 2^31 bytes, one more than 2147483647; the
    // bytes are never written.
    WriteFile(Work / "src" / "Huge.Dat", {});
    fs::resize_file(Work / "src" / "Huge.Dat", uintmax_t{1} << 31);
    files.push_back(P("src/Huge.Dat"));
    const TRun run = Pack(files);
    EXPECT_EQ(run.Code, 1);
    // The message quotes the largest payload size pack accepts.
    EXPECT_NE(run.Err.find("more than 2147483647 bytes"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Work / "dist"));
}
#endif

// ---------------------------------------------------------------------------------------
// verify

struct TDamage {
    const char* Label;
    // Alters the packed distribution in place before verify runs.
    void (*Apply)(const fs::path& Dist);
    // When set, verify also gets --against with the main program and the sources.
    bool WithAgainst;
    // An empty message means verify must pass.
    std::string Message;
};

// Rewrites volume Number of the distribution after Change has changed its bytes.
template <class Edit>
void EditVolume(const fs::path& Dist, int Number, Edit&& Change) {
    // Reads the whole volume, lets Change edit it in memory and writes it back, with any new
    // length.
    TBytes volume = ReadFile(Dist / VolumeName(Number));
    Change(volume);
    WriteFile(Dist / VolumeName(Number), volume);
}

void FlipByte(const fs::path& Dist) {
    // Flips one bit of the middle byte of volume 2.
    EditVolume(Dist, 2, [](TBytes& V) { V[V.size() / 2] ^= 0x10; });
}
void ShortVolume(const fs::path& Dist) {
    EditVolume(Dist, 2, [](TBytes& V) { V.resize(V.size() - 20); });
}
void ShortLastVolume(const fs::path& Dist) {
    // These cases assume the default of three volumes, so volume 3 is the last one.
    EditVolume(Dist, 3, [](TBytes& V) { V.resize(V.size() - 2); });
}
// The stream loses its last byte and is cut again the way pack cuts: the sizes look
// right and the decoder, which reads missing input as zero bits, still fills the payload.
void StreamOneByteShort(const fs::path& Dist) {
    TBytes stream;
    for (int i = 1; i <= 3; ++i) {
        const TBytes volume = ReadFile(Dist / VolumeName(i));
        stream.insert(stream.end(), volume.begin(), volume.end());
    }
    stream.pop_back();
    size_t at = 0;
    for (int i = 1; i <= 3; ++i) {
        // The first stream.size() % 3 volumes take one extra byte: 10000 bytes become 3334, 3333
        // and 3333.
        const size_t size = stream.size() / 3 + (static_cast<size_t>(i) <= stream.size() % 3 ? 1 : 0);
        WriteFile(Dist / VolumeName(i), TBytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                               stream.begin() + static_cast<std::ptrdiff_t>(at + size)));
        at += size;
    }
}
void MissingVolume(const fs::path& Dist) { fs::remove(Dist / VolumeName(2)); }
void MissingLastVolume(const fs::path& Dist) { fs::remove(Dist / VolumeName(3)); }
void MissingFirstVolume(const fs::path& Dist) { fs::remove(Dist / VolumeName(1)); }
void ChangedSource(const fs::path& Dist) {
    // Dist's parent is the test folder, so this is the Data.Lib that the test's sources hold.
    const fs::path source = Dist.parent_path() / "src" / "Data.Lib";
    TBytes bytes = ReadFile(source);
    // Index 3 requires at least four bytes; the source written for this case has 20000.
    bytes[3] ^= 1;
    WriteFile(source, bytes);
}
void NoDamage(const fs::path&) {}

class MkdistVerify : public MkdistTest, public ::testing::WithParamInterface<TDamage> {};

TEST_P(MkdistVerify, FindsTheDamage) {
    const TDamage& c = GetParam();
    // The two sources give a stream long enough for the default three volumes that the damage
    // functions edit.
    const std::vector<std::string> files = MakeSources({{"Readme.Txt", 30000}, {"Data.Lib", 20000}});
    ASSERT_EQ(Pack(files).Code, 0);
    c.Apply(Work / "dist");
    std::vector<std::string> args = {"verify", P("dist")};
    if (c.WithAgainst) {
        args.insert(args.end(), {"--against", P("in/main.exe")});
        args.insert(args.end(), files.begin(), files.end());
    }
    const TRun run = Run(args);
    // Cases without a message only check that verify exits with 0.
    if (c.Message.empty()) {
        EXPECT_EQ(run.Code, 0) << run.Err;
        return;
    }
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
}

// The same flipped byte is reported as "damaged" by the check values alone and as "differs from" a
// source when sources are given.
INSTANTIATE_TEST_SUITE_P(
    Damage, MkdistVerify,
    ::testing::Values(TDamage{"Intact", NoDamage, false, ""},
                      TDamage{"IntactAgainstSources", NoDamage, true, ""},
                      TDamage{"FlippedByte", FlipByte, false, "damaged"},
                      TDamage{"FlippedByteAgainstSources", FlipByte, true, "differs from"},
                      TDamage{"ShortVolume", ShortVolume, false, "Tamrisk.002 holds"},
                      TDamage{"ShortLastVolume", ShortLastVolume, false, "cut short"},
                      TDamage{"StreamOneByteShort", StreamOneByteShort, false, "not the stream"},
                      TDamage{"MissingVolume", MissingVolume, false, "Tamrisk.002 is missing"},
                      TDamage{"MissingLastVolume", MissingLastVolume, false, "cut short"},
                      TDamage{"MissingFirstVolume", MissingFirstVolume, false, "Tamrisk.001 is missing"},
                      TDamage{"SourceChanged", ChangedSource, true, "Data.Lib differs from"}),
    [](const ::testing::TestParamInfo<TDamage>& Info) { return std::string(Info.param.Label); });

// ---------------------------------------------------------------------------------------
// Check values

// The setup of a packed distribution in its three parts.
struct TSetupParts {
    // Image, check block and trailer, in file order.
    TBytes Image, Block, Trailer;
};

// The image length is passed in; the trailer length comes from the record count; the block is
// whatever lies between them.
TSetupParts SplitSetup(const fs::path& Setup, size_t ImageBytes) {
    const TBytes bytes = ReadFile(Setup);
    TCatalog catalog;
    // EXPECT rather than ASSERT, because ASSERT_* can only be used in a function that returns
    // void.
    EXPECT_EQ(ParseCatalogTrailer(bytes.data(), bytes.size(), catalog), "");
    const auto image = static_cast<std::ptrdiff_t>(ImageBytes);
    const auto trailer = static_cast<std::ptrdiff_t>(bytes.size() - CatalogTrailerBytes(catalog.Records.size()));
    return {TBytes(bytes.begin(), bytes.begin() + image), TBytes(bytes.begin() + image, bytes.begin() + trailer),
            TBytes(bytes.begin() + trailer, bytes.end())};
}

// Joins the parts in file order; an empty block gives an image directly followed by its trailer.
void WriteSetup(const fs::path& Setup, const TSetupParts& Parts) {
    TBytes bytes = Parts.Image;
    bytes.insert(bytes.end(), Parts.Block.begin(), Parts.Block.end());
    bytes.insert(bytes.end(), Parts.Trailer.begin(), Parts.Trailer.end());
    WriteFile(Setup, bytes);
}

constexpr size_t SetupImageBytes = 3000;  // MkdistTest::Pack's setup

void FlipBitInVolume2(const fs::path& Dist) {
    // Flips one bit in the middle of volume 2; the size stays the same.
    EditVolume(Dist, 2, [](TBytes& V) { V[V.size() / 2] ^= 0x04; });
}
// Changed on purpose: size and CRC-32 kept by four chosen bytes.
void ForgeVolume2(const fs::path& Dist) {
    EditVolume(Dist, 2, [](TBytes& V) { crc_forge::AlterKeepingCrc(V, V.size() / 2); });
}
void Volume2OneByteShort(const fs::path& Dist) {
    // Removing the last byte changes both the size and the content of volume 2.
    EditVolume(Dist, 2, [](TBytes& V) { V.pop_back(); });
}
void SwapVolumes2And3(const fs::path& Dist) {
    // A temporary name is needed so that neither rename overwrites the other volume.
    fs::rename(Dist / VolumeName(2), Dist / "swap");
    fs::rename(Dist / VolumeName(3), Dist / VolumeName(2));
    fs::rename(Dist / "swap", Dist / VolumeName(3));
}
// Volume 4 is a byte copy of volume 3, so only its number is foreign.
void ExtraVolume4(const fs::path& Dist) { fs::copy_file(Dist / VolumeName(3), Dist / VolumeName(4)); }
void DamageBlock(const fs::path& Dist) {
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    parts.Block[6] ^= 0x01;  // inside the first volume's size
    WriteSetup(Dist / "setup.exe", parts);
}
// A sound block, but made for a catalog with one file fewer.
void BlockOfAnotherCatalog(const fs::path& Dist) {
    // The block is parsed, shortened by one file CRC and written again, so it stays well-formed
    // but counts 3 files while the catalog has the main program and three records, 4 in all.
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    TCheckBlock block;
    std::string fault;
    ASSERT_EQ(ParseCheckBlock(parts.Block.data(), parts.Block.size(), block, fault), TCheckBlockStatus::Valid);
    block.FileCrcs.pop_back();
    parts.Block = WriteCheckBlock(block);
    WriteSetup(Dist / "setup.exe", parts);
}
// A name in the trailer changed to another one the setup accepts: only its CRC shows it.
void RenameInTrailer(const fs::path& Dist) {
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    ASSERT_EQ(parts.Trailer[1], 'M');  // MAPS.DTP, the first record's first letter
    // Any accepted letter works here; the new name is as valid as the old one.
    parts.Trailer[1] = 'N';
    WriteSetup(Dist / "setup.exe", parts);
}
// What a distribution made before check values (or by another tool) looks like.
void StripBlock(const fs::path& Dist) {
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    // An empty block leaves the image followed directly by the trailer.
    parts.Block.clear();
    WriteSetup(Dist / "setup.exe", parts);
}

struct TCheckCase {
    const char* Label;
    // Turns the freshly packed distribution into the case.
    void (*Apply)(const fs::path& Dist);
    // Each text must appear on stderr.
    std::vector<std::string> Faults;  // each on stderr; none: verify passes
    // The files verify must name: exactly those whose decoded bytes differ from their source.
    bool NamesDamagedFiles = false;
    // An empty line skips the stdout check.
    std::string Line = "";  // on stdout
};

class MkdistCheckValues : public MkdistTest, public ::testing::WithParamInterface<TCheckCase> {
protected:
    // Three small files and three small volumes; returns the sources, main program first.
    std::vector<std::string> PackSmall() {
        // Three sources with a 2000-byte disk size and an 8000-byte main program give three small
        // volumes.
        std::vector<std::string> sources = MakeSources({{"MAPS.DTP", 6000}, {"Readme.Txt", 5000}, {"Help.Hlp", 4000}});
        const TRun run = Pack(sources, {"--disk-size", "2000"}, 8000);
        EXPECT_EQ(run.Code, 0) << run.Err;
        // With the main program at index 0, each index matches the file's entry in FileCrcs.
        sources.insert(sources.begin(), P("in/main.exe"));
        return sources;
    }
};

TEST_P(MkdistCheckValues, VerifyNamesWhatIsDamaged) {
    const TCheckCase& c = GetParam();
    const std::vector<std::string> sources = PackSmall();
    c.Apply(Work / "dist");
    const TRun run = Run({"verify", P("dist")});
    // Verify must fail whenever faults are expected or damaged files must be named.
    EXPECT_EQ(run.Code, c.Faults.empty() && !c.NamesDamagedFiles ? 0 : 1) << run.Out << run.Err;
    for (const std::string& fault : c.Faults) EXPECT_NE(run.Err.find(fault), std::string::npos) << run.Err;
    if (!c.Line.empty()) {
        EXPECT_NE(run.Out.find(c.Line), std::string::npos) << run.Out;
    }
    // A sound distribution comes with the command that deploys it without a person.
    EXPECT_EQ(run.Out.find("setup.exe /VERYSILENT") != std::string::npos, run.Code == 0) << run.Out;

    if (c.NamesDamagedFiles) {
        // The oracle is the bytes, not a CRC: decode what the volumes hold now.
        const TCatalog catalog = ReadSetupCatalog(P("dist/setup.exe"));
        // The volumes are decoded as they are now; the result is as long as the catalog's total,
        // so every offset below stays inside it.
        const TBytes payload = DecodeStream(JoinedVolumes(3), catalog.TotalUnpackedSize).Bytes;
        std::vector<std::pair<std::string, bool>> files;  // name, damaged
        // The offsets are running sums of the source sizes, starting with the main program at 0.
        int64_t at = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            const TBytes source = ReadFile(sources[i]);
            const std::string name = i == 0 ? MainProgramName : catalog.Records[i - 1].Name;
            // A file counts as damaged when its decoded bytes differ anywhere from its source.
            files.emplace_back(name, !std::equal(source.begin(), source.end(), payload.begin() + at));
            at += static_cast<int64_t>(source.size());
        }
        // At least one file has to differ, otherwise the case would not test what it names.
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const auto& f) { return f.second; }));
        // Verify has to name exactly the damaged files: a name missing or one too many both fail.
        for (const auto& [name, damaged] : files)
            EXPECT_EQ(run.Err.find(name + " is damaged: CRC-32") != std::string::npos, damaged) << name << "\n" << run.Err;
    }
}

// "4 files" counts the main program and three sources; each of the two swapped volumes is reported
// as holding the other.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkdistCheckValues,
    ::testing::Values(
        TCheckCase{"Intact", NoDamage, {}, false, "check values: 3 volumes, 4 files"},
        TCheckCase{"BitFlippedInVolume2", FlipBitInVolume2, {"Tamrisk.002 (disk 2) is damaged: CRC-32 "}, true},
        TCheckCase{"Volume2ForgedKeepingSizeAndCrc", ForgeVolume2,
                   {"Tamrisk.002 (disk 2) is damaged: its size and CRC-32 are right, its SHA-256 is not"}, true},
        TCheckCase{"Volume2OneByteShort", Volume2OneByteShort, {"Tamrisk.002 (disk 2) is damaged: "}, true},
        TCheckCase{"Volumes2And3Swapped",
                   SwapVolumes2And3,
                   {"Tamrisk.002 (disk 2) holds Tamrisk.003 (disk 3)", "Tamrisk.003 (disk 3) holds Tamrisk.002 (disk 2)"}},
        TCheckCase{"Volume3Missing", MissingLastVolume, {"Tamrisk.003 (disk 3) is missing"}},
        TCheckCase{"Volume4Extra", ExtraVolume4, {"Tamrisk.004 is not part of this distribution"}},
        TCheckCase{"BlockDamaged", DamageBlock,
                   {"setup.exe: the setup refuses it as damaged: The check values cannot be read (check block "
                    "damaged: CRC "}},
        TCheckCase{"BlockOfAnotherCatalog", BlockOfAnotherCatalog,
                   {"refuses it as damaged: The check values are for 3 files, the catalog lists 4."}},
        TCheckCase{"TrailerRenamedEntry", RenameInTrailer,
                   {"refuses it as damaged: The check values are not those of this catalog."}},
        TCheckCase{"WithoutCheckValues", StripBlock, {}, false,
                   "the distribution carries no check values: only the stream's own consistency was checked"}),
    [](const ::testing::TestParamInfo<TCheckCase>& Info) { return std::string(Info.param.Label); });

// Old readers find the same catalog either way, and list says which kind it is.
TEST_F(MkdistCheckValues, WithAndWithoutTheBlockTheTrailerIsTheSameAndListSaysWhich) {
    PackSmall();
    const TSetupParts packed = SplitSetup(Work / "dist" / "setup.exe", SetupImageBytes);
    // The packed setup's first 3000 bytes have to be the input image.
    EXPECT_TRUE(packed.Image == ReadFile(Work / "in" / "setup.exe"));
    const TCatalog withBlock = ReadSetupCatalog(P("dist/setup.exe"));
    const TRun listed = Run({"list", P("dist/setup.exe")});
    EXPECT_EQ(listed.Code, 0) << listed.Err;
    // List prints the number of volumes and files covered by the check values.
    EXPECT_NE(listed.Out.find("check values: 3 volumes, 4 files ("), std::string::npos) << listed.Out;
    TCheckBlock block;
    std::string fault;
    ASSERT_EQ(ParseCheckBlock(packed.Block.data(), packed.Block.size(), block, fault), TCheckBlockStatus::Valid);
    char crc[32];
    // Index 1 holds the first record's CRC, since index 0 belongs to the main program; it is
    // printed as eight lowercase hex digits.
    std::snprintf(crc, sizeof crc, " crc-32 %08x\n", static_cast<unsigned>(block.FileCrcs[1]));
    const size_t crcAt = listed.Out.find(crc);
    ASSERT_NE(crcAt, std::string::npos) << listed.Out;
    // The line holding that CRC has to start with the first record's name: rfind finds the newline
    // before it, and if there is none, npos + 1 wraps to 0, the start of the output.
    EXPECT_EQ(listed.Out.compare(listed.Out.rfind('\n', crcAt) + 1, 11, "  MAPS.DTP "), 0) << listed.Out;

    StripBlock(Work / "dist");
    const TSetupParts stripped = SplitSetup(Work / "dist" / "setup.exe", SetupImageBytes);
    // Removing the block must leave the trailer bytes as they were.
    EXPECT_TRUE(stripped.Trailer == packed.Trailer);
    const TCatalog withoutBlock = ReadSetupCatalog(P("dist/setup.exe"));
    EXPECT_EQ(withoutBlock.Records, withBlock.Records);
    EXPECT_EQ(withoutBlock.TotalUnpackedSize, withBlock.TotalUnpackedSize);
    const TRun plain = Run({"list", P("dist/setup.exe")});
    EXPECT_EQ(plain.Code, 0) << plain.Err;
    EXPECT_NE(plain.Out.find("no check values (made without them, or by another tool): installs unchecked"),
              std::string::npos)
        << plain.Out;
    // The catalog part of the listing does not change.
    EXPECT_EQ(plain.Out.substr(0, plain.Out.find("no check values")),
              listed.Out.substr(0, listed.Out.find("check values:")));

    // The packed setup is restored before the block is damaged, so only the damage differs.
    WriteSetup(Work / "dist" / "setup.exe", packed);
    DamageBlock(Work / "dist");
    const TRun damaged = Run({"list", P("dist/setup.exe")});
    EXPECT_EQ(damaged.Code, 1);
    // List prints the setup's reason on stdout and repeats it on stderr.
    EXPECT_NE(damaged.Out.find("the setup refuses it as damaged: "), std::string::npos) << damaged.Out;
    EXPECT_NE(damaged.Err.find("the setup refuses it as damaged: "), std::string::npos) << damaged.Err;
}

// Same inputs, same bytes: the block, the report and the volumes.
TEST_F(MkdistCheckValues, PackIsReproducible) {
    const std::vector<std::string> sources = PackSmall();
    const auto first = Snapshot(Work / "dist");
    // Moving the first result aside makes the second pack write into an empty folder.
    fs::rename(Work / "dist", Work / "first");
    PackSmall();
    // The inputs are regenerated with the same seeds, so equal maps show the output is byte for
    // byte the same.
    EXPECT_EQ(Snapshot(Work / "dist"), first);
    EXPECT_EQ(first.size(), 5u);  // setup.exe, three volumes, the report
}

// A setup.exe taken from an earlier distribution: its old block and trailer give way to the
// new ones (kept, they would be bytes between the image and the new block).
TEST_F(MkdistCheckValues, RepackedSetupDropsItsOldValuesAndSaysSo) {
    PackSmall();
    // The packed setup, already carrying a block and a trailer, becomes the template for a second
    // pack.
    const TBytes oldSetup = ReadFile(Work / "dist" / "setup.exe");
    WriteFile(Work / "again" / "setup.exe", oldSetup);
    const std::vector<std::string> files = MakeSources({{"Other.Dat", 7000}});
    const TRun run = Run({"pack", "--setup", P("again/setup.exe"), "--main", P("in/main.exe"), "--out", P("dist2"),
                          "--disk-size", "2000", files[0]});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find("Note: setup.exe ends in a catalog and check values already: packed before"),
              std::string::npos)
        << run.Out;
    // The second distribution's image is the original 3000-byte input, so the old block and
    // trailer are gone.
    EXPECT_TRUE(SplitSetup(Work / "dist2" / "setup.exe", SetupImageBytes).Image == ReadFile(Work / "in" / "setup.exe"));
    const TRun verify = Run({"verify", P("dist2")});
    EXPECT_EQ(verify.Code, 0) << verify.Err;
    // Two files: the main program and Other.Dat.
    EXPECT_NE(verify.Out.find("check values: 3 volumes, 2 files"), std::string::npos) << verify.Out;
}

// ---------------------------------------------------------------------------------------
// pack, verify, list and the setup itself agree on what installs

// The setup's own judgement before it copies a byte: the code setup.exe runs on itself.
std::string SetupRefuses(const fs::path& Setup) {
    const TBytes bytes = ReadFile(Setup);
    TSetupData data;
    // This judges the bytes the way the setup does before it installs, and fills data with the
    // outcome.
    JudgeSetupBytes(bytes.data(), bytes.size(), MainProgramName, ArchiveName, data);
    // A catalog fault decides first; a valid block must then also list DiskCount volumes; a set
    // without a block is accepted.
    if (data.FaultKind != TCatalogFault::None) return data.Fault;
    if (data.Status == TCheckBlockStatus::Valid) return JudgeVolumeCount(data.Block, DiskCount);
    return "";
}

template <class Edit>
void EditBlock(const fs::path& Dist, Edit&& Change) {
    // The ASSERT below returns only from this function; the caller carries on and the test is
    // marked failed.
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    TCheckBlock block;
    std::string fault;
    ASSERT_EQ(ParseCheckBlock(parts.Block.data(), parts.Block.size(), block, fault), TCheckBlockStatus::Valid);
    Change(block);
    parts.Block = WriteCheckBlock(block);
    WriteSetup(Dist / "setup.exe", parts);
}

// The stream cut again into Count volumes with sound check values for them: the set that
// pack --volumes Count used to make.
void Recut(const fs::path& Dist, int Count) {
    TBytes stream;
    // Every default volume is read and then removed, so volumes beyond Count cannot remain.
    for (int i = 1; i <= DiskCount; ++i) {
        const TBytes volume = ReadFile(Dist / VolumeName(i));
        stream.insert(stream.end(), volume.begin(), volume.end());
        fs::remove(Dist / VolumeName(i));
    }
    std::vector<TBytes> volumes;
    size_t at = 0;
    for (int i = 1; i <= Count; ++i) {
        // The same even split that pack uses: the first size % Count volumes take one extra byte.
        const size_t size = stream.size() / static_cast<size_t>(Count) + (static_cast<size_t>(i) <= stream.size() % static_cast<size_t>(Count) ? 1 : 0);
        volumes.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        WriteFile(Dist / VolumeName(i), volumes.back());
        at += size;
    }
    EditBlock(Dist, [&](TCheckBlock& Block) {
        Block.Volumes.clear();
        // The check values are computed for the new volumes with the block's own version, so the
        // block stays sound and only the volume count differs.
        for (const TBytes& volume : volumes) Block.Volumes.push_back(VolumeCheckOf(volume.data(), volume.size(), Block.Version));
    });
}
void OneVolume(const fs::path& Dist) { Recut(Dist, 1); }
void TwoVolumes(const fs::path& Dist) { Recut(Dist, 2); }
void FourVolumes(const fs::path& Dist) { Recut(Dist, 4); }
void SignatureByteDamaged(const fs::path& Dist) {
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    parts.Block.back() ^= 0x40;  // "QBCHECK" and a digit that is none of a version
    WriteSetup(Dist / "setup.exe", parts);
}
// A sound block of another catalog with as many files: only its trailer CRC tells.
void BlockOfAnotherCatalogSameCount(const fs::path& Dist) {
    // Exactly one bit of the stored trailer CRC changes; the file count stays the same.
    EditBlock(Dist, [](TCheckBlock& Block) { Block.TrailerCrc ^= 0x00010000; });
}
void BytesInFrontOfBlock(const fs::path& Dist) {
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    // Eight zero bytes push the block away from the image's end while the block itself stays
    // intact.
    parts.Block.insert(parts.Block.begin(), 8, 0);
    WriteSetup(Dist / "setup.exe", parts);
}
void BytesWithoutBlock(const fs::path& Dist) {
    TSetupParts parts = SplitSetup(Dist / "setup.exe", SetupImageBytes);
    // 24 zero bytes fill the place where a block would be.
    parts.Block.assign(24, 0);
    WriteSetup(Dist / "setup.exe", parts);
}
bool ToolsForSigning() {
#ifdef _WIN32
    return false;
#else
    // The status is 0 only if the shell finds both commands.
    return std::system("command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") == 0;
#endif
}

void AttachCertificate(const fs::path& Dist) {
    TBytes setup = ReadFile(Dist / "setup.exe");
    // program_fixture adds the certificate to the setup's bytes in memory.
    program_fixture::AttachCertificate(setup);
    WriteFile(Dist / "setup.exe", setup);
}
// Signed as a vendor signs a finished set: by the tool, with a throwaway certificate (where
// the tools are missing, a certificate table that no one checks stands in).
void SignedAfterPacking(const fs::path& Dist) {
    // Without the tools, a certificate added by the fixture is used instead.
    if (!ToolsForSigning()) return AttachCertificate(Dist);
    const std::string work = Dist.parent_path().string();
    // A throwaway key and a self-signed certificate are made in the test folder; the file is
    // signed into signed.exe and then moved over dist/setup.exe.
    const std::string sign =
        "cd '" + work + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout after.key -out after.pem "
        "-subj '/CN=Quorbel Test Signer' >/dev/null 2>&1 && osslsigncode sign -certs after.pem -key after.key "
        "-in dist/setup.exe -out signed.exe >/dev/null && mv signed.exe dist/setup.exe";
    ASSERT_EQ(std::system(sign.c_str()), 0);
}
// A file whose length is no multiple of 8 gets padding from a signing tool: the trailer
// read from the certificate table would be shifted, and must be refused, never misread.
void PaddedBySigner(const fs::path& Dist) {
    // The block is removed first, so the setup ends with image and trailer only.
    StripBlock(Dist);
    TBytes setup = ReadFile(Dist / "setup.exe");
    // The case only tests something if padding is needed: a length such as 3061 would become 3064.
    ASSERT_NE(setup.size() % 8, 0u);
    setup.resize((setup.size() + 7) / 8 * 8, 0);
    program_fixture::AttachCertificate(setup);
    WriteFile(Dist / "setup.exe", setup);
}
void DataBehindSignature(const fs::path& Dist) {
    AttachCertificate(Dist);
    TBytes setup = ReadFile(Dist / "setup.exe");
    // 16 bytes of 0x55 are appended after the certificate.
    setup.insert(setup.end(), 16, 0x55);
    WriteFile(Dist / "setup.exe", setup);
}

struct TAgreeCase {
    const char* Label;
    std::vector<std::string> PackArgs;  // pack's own answer to these, when given
    void (*Make)(const fs::path& Dist);  // the set as it reaches the user
    // Whether the setup, verify and list must all accept the resulting set.
    bool Installs;
};

class MkdistAgree : public MkdistTest, public ::testing::WithParamInterface<TAgreeCase> {};

TEST_P(MkdistAgree, PackVerifyListAndTheSetupGiveOneAnswer) {
    const TAgreeCase& c = GetParam();
    const std::vector<std::string> sources = MakeSources({{"MAPS.DTP", 6000}, {"Readme.Txt", 5000}, {"Help.Hlp", 4000}});
    // The disk size is the same for the pack check and for the set that is built afterwards.
    const std::vector<std::string> shape = {"--disk-size", "3000"};
    if (!c.PackArgs.empty()) {
        std::vector<std::string> args = shape;
        args.insert(args.end(), c.PackArgs.begin(), c.PackArgs.end());
        const TRun pack = Pack(sources, args, 8000);
        EXPECT_EQ(pack.Code, c.Installs ? 0 : 1) << pack.Err;
        if (!c.Installs) {
            // A refused pack writes exactly one line to stderr.
            EXPECT_EQ(std::count(pack.Err.begin(), pack.Err.end(), '\n'), 1) << pack.Err;
        }
        // The result is removed so that the real set below starts from an empty folder.
        fs::remove_all(Work / "dist");
    }
    // The set is always packed with the default volume count; Make then turns it into the case.
    ASSERT_EQ(Pack(sources, shape, 8000).Code, 0);
    c.Make(Work / "dist");

    const std::string setup = SetupRefuses(Work / "dist" / "setup.exe");
    // The setup's judgement and the expected result must agree, whether accepting or refusing.
    EXPECT_EQ(setup.empty(), c.Installs) << setup;
    const TRun verify = Run({"verify", P("dist")});
    EXPECT_EQ(verify.Code, c.Installs ? 0 : 1) << verify.Out << verify.Err;
    const TRun list = Run({"list", P("dist/setup.exe")});
    EXPECT_EQ(list.Code, c.Installs ? 0 : 1) << list.Out << list.Err;
    // Both name the setup's own reason.
    if (!setup.empty()) {
        // Verify and list have to repeat the setup's own reason word for word.
        EXPECT_NE(verify.Err.find(setup), std::string::npos) << setup << "\n" << verify.Err;
        EXPECT_NE(list.Err.find(setup), std::string::npos) << setup << "\n" << list.Err;
    }
}

// Only three volumes install: one, two or four are refused both by pack and by the setup's check
// against DiskCount.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkdistAgree,
    ::testing::Values(
        TAgreeCase{"Intact", {"--volumes", "3"}, NoDamage, true},
        TAgreeCase{"OneVolume", {"--volumes", "1"}, OneVolume, false},
        TAgreeCase{"TwoVolumes", {"--volumes", "2"}, TwoVolumes, false},
        TAgreeCase{"FourVolumes", {"--volumes", "4"}, FourVolumes, false},
        TAgreeCase{"WithoutCheckValues", {}, StripBlock, true},
        TAgreeCase{"BlockDamaged", {}, DamageBlock, false},
        TAgreeCase{"SignatureByteDamaged", {}, SignatureByteDamaged, false},
        TAgreeCase{"BlockOfAnotherCatalog", {}, BlockOfAnotherCatalog, false},
        TAgreeCase{"BlockOfAnotherCatalogSameCount", {}, BlockOfAnotherCatalogSameCount, false},
        TAgreeCase{"BytesInFrontOfTheBlock", {}, BytesInFrontOfBlock, false},
        TAgreeCase{"BytesWhereNoBlockIs", {}, BytesWithoutBlock, false},
        TAgreeCase{"SignedAfterPacking", {}, SignedAfterPacking, true},
        TAgreeCase{"PaddedBySigner", {}, PaddedBySigner, false},
        TAgreeCase{"DataBehindTheSignature", {}, DataBehindSignature, false}),
    [](const ::testing::TestParamInfo<TAgreeCase>& Info) { return std::string(Info.param.Label); });

// ---------------------------------------------------------------------------------------
// Signing: with a throwaway certificate made for each test, through osslsigncode

#ifndef _WIN32

TProgramLayout LayoutOfFile(const TBytes& Bytes) {
    TProgramLayout layout;
    // ReadProgramLayout reads through a callback; here it copies the requested range out of the
    // bytes in memory.
    EXPECT_EQ(ReadProgramLayout([&](uint64_t At, void* Buffer, size_t Count) { std::memcpy(Buffer, Bytes.data() + At, Count); },
                                Bytes.size(), layout),
              "");
    return layout;
}

class MkdistSigning : public MkdistTest {
protected:
    void SetUp() override {
        MkdistTest::SetUp();
        // GTEST_SKIP in SetUp skips the test body as well.
        if (!ToolsForSigning()) GTEST_SKIP() << "osslsigncode or openssl is not installed";
        // A self-signed code-signing certificate, as a PEM pair and as PKCS#12 with a password.
        const std::string make =
            "cd '" + Work.string() + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout key.pem -out cert.pem "
            "-subj '/CN=Quorbel Test Signer' -addext extendedKeyUsage=codeSigning >openssl.log 2>&1 && "
            "openssl pkcs12 -export -in cert.pem -inkey key.pem -out cert.p12 -passout pass:TestOnly-7 >>openssl.log 2>&1";
        // The certificate allows code signing and is exported as PKCS#12 protected by the password
        // that the tests reuse.
        ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a test certificate";
        // The same password is written to a file with a trailing newline, for
        // --sign-password-file.
        WriteFile(Work / "password.txt", {'T', 'e', 's', 't', 'O', 'n', 'l', 'y', '-', '7', '\n'});
        // This is also set in the environment for --sign-password-env; setenv is POSIX, which this
        // block is limited to.
        setenv("QUORBEL_TEST_SIGN_PASSWORD", "TestOnly-7", 1);
    }

    // Sources with a program as the uninstaller; pack stamps and signs it.
    std::vector<std::string> Sources() {
        std::vector<std::string> files = MakeSources({{"Readme.Txt", 5000}, {"Help.Hlp", 3000}});
        // A 2560-byte program, so the uninstaller can be signed like the setup.
        WriteFile(Work / "src" / "UnInstal.Exe", program_fixture::MinimalProgram(2560, 9));
        // Inserted second, so the uninstaller becomes Records[1], which StampedUninstaller reads.
        files.insert(files.begin() + 1, P("src/UnInstal.Exe"));
        return files;
    }
    // The uninstaller is always named, so every way to sign signs it along with the setup.
    TRun PackSigned(const std::vector<std::string>& Signing) {
        std::vector<std::string> extra = {"--uninstaller", "UnInstal.Exe"};
        extra.insert(extra.end(), Signing.begin(), Signing.end());
        return Pack(Sources(), extra);
    }
    // The stamped uninstaller as the decoded payload holds it.
    TBytes StampedUninstaller() {
        // The slice uses the catalog's size, which covers the stamped and signed uninstaller.
        const TCatalog catalog = ReadSetupCatalog(P("dist/setup.exe"));
        const TBytes payload = DecodeStream(JoinedVolumes(DiskCount), catalog.TotalUnpackedSize).Bytes;
        const TCatalogRecord& record = catalog.Records[1];
        EXPECT_EQ(record.Name, "UnInstal.Exe");
        return TBytes(payload.begin() + record.Offset, payload.begin() + record.Offset + record.Size);
    }
};

struct TSignWay {
    const char* Label;
    std::vector<std::string> Args;  // {W}: the test's folder
};

class MkdistSignWays : public MkdistSigning, public ::testing::WithParamInterface<TSignWay> {};

// Each way to sign gives a set whose programs carry a signature in front of nothing, the
// catalog in front of it, the uninstaller's real size in the catalog, and which verify,
// list and the setup's judgement all pass.
TEST_P(MkdistSignWays, SignsBothProgramsAndEveryReaderFindsTheCatalog) {
    std::vector<std::string> args;
    for (std::string arg : GetParam().Args) {
        // Each pass searches from the start again and replaces the next {W} with the test folder.
        for (size_t at = arg.find("{W}"); at != std::string::npos; at = arg.find("{W}")) arg.replace(at, 3, Work.string());
        args.push_back(arg);
    }
    const TRun run = PackSigned(args);
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find("Signed: setup.exe and the stamped uninstaller"), std::string::npos) << run.Out;

    const TBytes setup = ReadFile(Work / "dist" / "setup.exe");
    const TProgramLayout layout = LayoutOfFile(setup);
    EXPECT_TRUE(layout.Signed());
    // The data ends on an 8-byte boundary, where the certificate table starts.
    EXPECT_EQ(layout.DataEnd % 8, 0u);
    EXPECT_EQ(SetupRefuses(Work / "dist" / "setup.exe"), "");
    const TCatalog catalog = ReadSetupCatalog(P("dist/setup.exe"));
    const TBytes trailer = WriteCatalogTrailer(catalog);
    // A trailer rebuilt from the parsed catalog has to end exactly at DataEnd, in front of the
    // certificate.
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), setup.begin() + static_cast<std::ptrdiff_t>(layout.DataEnd - trailer.size())));

    const TBytes uninstaller = StampedUninstaller();
    const TProgramLayout own = LayoutOfFile(uninstaller);
    EXPECT_TRUE(own.Signed());
    EXPECT_EQ(own.CertificateOffset + own.CertificateBytes, uninstaller.size()) << "the catalog lists the signed size";
    // The uninstaller carries the same trailer bytes just before its own certificate.
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), uninstaller.begin() + static_cast<std::ptrdiff_t>(own.DataEnd - trailer.size())))
        << "the uninstaller's copy of the catalog is the setup's";

    // The main program and the three sources, in catalog order.
    const TRun verify = Run({"verify", P("dist"), "--against", P("in/main.exe"), P("src/Readme.Txt"), P("src/UnInstal.Exe"),
                             P("src/Help.Hlp")});
    EXPECT_EQ(verify.Code, 0) << verify.Out << verify.Err;
    for (const char* name : {"setup.exe", "UnInstal.Exe"})
        EXPECT_NE(verify.Out.find(std::string(name) + ": signed by /CN=Quorbel Test Signer; the signature matches the file; "
                                  "its certificate is not trusted here (self-signed certificate)"),
                  std::string::npos)
            << verify.Out;
    // Four of four: the main program and three files.
    EXPECT_NE(verify.Out.find("compared 4 of 4 files byte for byte"), std::string::npos) << verify.Out;
    EXPECT_EQ(Run({"list", P("dist/setup.exe")}).Code, 0);
}

// The ways are a PKCS#12 file with the password from the environment or from a file, a PEM
// certificate and key, and a command in which {file} stands for the program to sign.
INSTANTIATE_TEST_SUITE_P(
    Ways, MkdistSignWays,
    ::testing::Values(
        TSignWay{"Pkcs12PasswordFromEnvironment",
                 {"--sign-pkcs12", "{W}/cert.p12", "--sign-password-env", "QUORBEL_TEST_SIGN_PASSWORD"}},
        TSignWay{"Pkcs12PasswordFromFile", {"--sign-pkcs12", "{W}/cert.p12", "--sign-password-file", "{W}/password.txt"}},
        TSignWay{"PemPair", {"--sign-cert", "{W}/cert.pem", "--sign-key", "{W}/key.pem", "--sign-description", "Quorbel"}},
        TSignWay{"VendorCommand",
                 {"--sign-command", "osslsigncode sign -certs {W}/cert.pem -key {W}/key.pem -in {file} -out {file}.s "
                                    ">/dev/null && mv {file}.s {file}"}}),
    [](const ::testing::TestParamInfo<TSignWay>& Info) { return std::string(Info.param.Label); });

// A signed set changed afterwards: the setup's judgement still passes (its image is not its
// business), but verify names the file whose signature no longer matches.
TEST_F(MkdistSigning, VerifyFailsASignatureThatNoLongerMatches) {
    ASSERT_EQ(PackSigned({"--sign-pkcs12", P("cert.p12"), "--sign-password-file", P("password.txt")}).Code, 0);
    TBytes setup = ReadFile(Work / "dist" / "setup.exe");
    // One bit of the image changes; the block and the trailer stay as packed.
    setup[1000] ^= 0x01;  // inside the section's data
    WriteFile(Work / "dist" / "setup.exe", setup);
    EXPECT_EQ(SetupRefuses(Work / "dist" / "setup.exe"), "");
    const TRun verify = Run({"verify", P("dist")});
    EXPECT_EQ(verify.Code, 1);
    EXPECT_NE(verify.Err.find("setup.exe: signed by /CN=Quorbel Test Signer, but the signature does not match the file"),
              std::string::npos)
        << verify.Err;
}

// Unsigned sets pass with a note; a template that was signed loses its signature first.
TEST_F(MkdistSigning, SignedTemplatesAreStrippedAndUnsignedSetsPassWithANote) {
    // The unsigned image is kept in memory for the comparison below.
    TBytes setup = program_fixture::MinimalProgram(3000);
    WriteFile(Work / "in" / "plain.exe", setup);
    const std::string sign = "osslsigncode sign -certs '" + P("cert.pem") + "' -key '" + P("key.pem") + "' -in '" +
                             P("in/plain.exe") + "' -out '" + P("signed/setup.exe") + "' >/dev/null";
    // The output folder is created first, because the signing command writes into it.
    fs::create_directories(Work / "signed");
    ASSERT_EQ(std::system(sign.c_str()), 0);
    const std::vector<std::string> files = Sources();
    // Readme.Txt serves as the main program; the uninstaller and Help.Hlp are the sources, with no
    // uninstaller option and no signing.
    const TRun run = Run({"pack", "--setup", P("signed/setup.exe"), "--main", files[0], "--out", P("dist"), files[1], files[2]});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find("Note: setup.exe was signed: its signature is removed"), std::string::npos) << run.Out;
    const TBytes packed = ReadFile(Work / "dist" / "setup.exe");
    EXPECT_FALSE(LayoutOfFile(packed).Signed());
    // The packed setup has to begin with the unsigned image's bytes.
    EXPECT_TRUE(std::equal(setup.begin(), setup.end(), packed.begin())) << "the image as it was before it was signed";
    const TRun verify = Run({"verify", P("dist")});
    EXPECT_EQ(verify.Code, 0) << verify.Err;
    EXPECT_NE(verify.Out.find("note: setup.exe is not signed"), std::string::npos) << verify.Out;
}

// Wrong ways to sign: one line, nothing written, and never a password on the command line.
TEST_F(MkdistSigning, BadSigningOptionsAreRefusedWithoutATrace) {
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
        int Code;
    };
    // The password on the command line is a usage error (code 2); key.pem given as a password file
    // makes osslsigncode fail; "true {file}" leaves the file without a signature.
    const Case cases[] = {
        {{"--sign-pkcs12", P("cert.p12"), "--sign-password", "TestOnly-7"}, "can be read by every user", 2},
        {{"--sign-cert", P("cert.pem")}, "--sign-cert and --sign-key go together", 1},
        {{"--sign-pkcs12", P("cert.p12"), "--sign-command", "x {file}"}, "give one way to sign", 1},
        {{"--sign-command", "sign-it"}, "must name the file to sign as {file}", 1},
        {{"--sign-pkcs12", P("cert.p12"), "--sign-password-env", "QUORBEL_NO_SUCH_VARIABLE"}, "is not set", 1},
        {{"--sign-password-file", P("password.txt")}, "no certificate to sign with", 1},
        {{"--sign-pkcs12", P("missing.p12")}, "cannot read", 1},
        {{"--sign-pkcs12", P("cert.p12"), "--sign-password-file", P("key.pem")}, "cannot sign UnInstal.Exe: osslsigncode", 1},
        {{"--sign-command", "false {file}"}, "the sign command failed for UnInstal.Exe", 1},
        {{"--sign-command", "true {file}"}, "signing UnInstal.Exe did not give the file with a signature appended", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.front() + " " + c.Message);
        const TRun run = PackSigned(c.Args);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        // No message may echo the password.
        EXPECT_EQ(run.Err.find("TestOnly-7"), std::string::npos) << run.Err;
        // Each case is refused, so no case leaves a dist folder for the next one.
        EXPECT_FALSE(fs::exists(Work / "dist"));
    }
}
#endif

// ---------------------------------------------------------------------------------------
// list, encode, decode

TEST_F(MkdistTest, ListShowsTheTrailerAndRefusesWhatTheSetupWould) {
    const std::vector<std::string> files = MakeSources({{"Readme.Txt", 100}, {"Help.Hlp", 50}});
    ASSERT_EQ(Pack(files).Code, 0);
    const TRun list = Run({"list", P("dist/setup.exe")});
    EXPECT_EQ(list.Code, 0) << list.Err;
    // Offsets start at 20000, the main program's size, so Help.Hlp starts at 20100 and the total
    // is 20150.
    EXPECT_NE(list.Out.find("Readme.Txt                20000         100\n"), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find("Help.Hlp                  20100          50\n"), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find("total                     20150 (2 files)"), std::string::npos) << list.Out;

    // A trailer that parses but leaves a gap between two files: shown, and refused.
    TBytes gap = ReadFile(Work / "in" / "setup.exe");
    // One.Dat ends at 110 while Two.Dat starts at 120, leaving ten bytes that no file covers.
    const TBytes trailer = WriteCatalogTrailer({{{"One.Dat", 100, 10}, {"Two.Dat", 120, 5}}, 125});
    gap.insert(gap.end(), trailer.begin(), trailer.end());
    WriteFile(Work / "gap.exe", gap);
    const TRun refused = Run({"list", P("gap.exe")});
    EXPECT_EQ(refused.Code, 1);
    // The refused catalog is still listed on stdout.
    EXPECT_NE(refused.Out.find("Two.Dat"), std::string::npos) << refused.Out;
    EXPECT_NE(refused.Err.find("the setup refuses this catalog"), std::string::npos) << refused.Err;
    // Too short for any trailer, or a plain program whose last bytes make no sense.
    WriteFile(Work / "tiny.exe", {1, 2});
    for (const char* name : {"tiny.exe", "in/setup.exe"}) {
        const TRun run = Run({"list", P(name)});
        EXPECT_EQ(run.Code, 1);
        // The error line must begin with "mkdist: " followed by the file's path.
        EXPECT_EQ(run.Err.rfind("mkdist: " + P(name), 0), 0u) << run.Err;
    }
}

TEST_F(MkdistTest, EncodeAndDecodeRoundTripAndRefuseAShortStream) {
    WriteFile(Work / "raw.bin", MakeData(50000, 3));
    const TRun encode = Run({"encode", P("raw.bin"), P("raw.lzh")});
    ASSERT_EQ(encode.Code, 0) << encode.Err;
    // Decoding needs the unpacked size, given here as --size.
    const TRun decode = Run({"decode", "--size", "50000", P("raw.lzh"), P("back.bin")});
    ASSERT_EQ(decode.Code, 0) << decode.Err;
    EXPECT_TRUE(ReadFile(Work / "back.bin") == ReadFile(Work / "raw.bin"));

    TBytes stream = ReadFile(Work / "raw.lzh");
    // Half the stream cannot produce 50000 bytes.
    stream.resize(stream.size() / 2);
    WriteFile(Work / "half.lzh", stream);
    const TRun shortRun = Run({"decode", "--size", "50000", P("half.lzh"), P("half.bin")});
    EXPECT_EQ(shortRun.Code, 1);
    EXPECT_NE(shortRun.Err.find("ends before"), std::string::npos) << shortRun.Err;
    // A failed decode must not leave a partial output file.
    EXPECT_FALSE(fs::exists(Work / "half.bin"));
    // A negative size is a usage error and gives exit code 2.
    EXPECT_EQ(Run({"decode", "--size", "-1", P("raw.lzh"), P("x.bin")}).Code, 2);
    EXPECT_EQ(Run({"encode", P("missing.bin"), P("x.lzh")}).Code, 1);
    // A missing input gives exit code 1 and no output file.
    EXPECT_FALSE(fs::exists(Work / "x.lzh"));
}

}  // namespace
