/*
 * Gives each progress-page test its own scratch tree of source, destination and Windows folders,
 * points the shared setup state at it, and restores the defaults afterwards. WriteCatalog and
 * PreparePayload build a distribution: the decoded stream (main program, then each file), its LZH
 * archive in the destination, and a catalog file ending in a trailer, with an optional check block
 * before it. PreparePayload reads that catalog back at once, so the shared catalog state is loaded
 * before a page runs. RunAssemblyPage and RunUnpackPage show the real dialog pages modally and
 * return their result.
 */
#include "tests/payload/page_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec/crc32.h"
#include "codec/lzh_encoder.h"
#include "codec/sha256.h"
#include "distribution/catalog_format.h"
#include "journal/run_journal.h"
#include "payload/assembly_page.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "payload/stream_adapters.h"
#include "payload/unpack_page.h"
#include "runtime/file_io.h"
#include "state/shared_state.h"
#include "tests/support/program_fixture.h"

namespace fs = std::filesystem;

namespace {

// ReadTestCatalog takes no argument, so its path comes through this variable; SetUp sets it before
// installing ReadTestCatalog as AssemblyCatalogReader.
std::string TestCatalogPath;
std::string ReadTestCatalog() { return ReadCatalogFrom(TestCatalogPath); }

uint8_t* AllocateBuffer() {
    auto* block = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, DecoderBufferSize));
    // Stale bytes, as a fresh allocation may hold: nothing may depend on their value.
    std::memset(block, 0xA5, DecoderBufferSize);
    return block;
}

std::string FullPath(const std::string& Path) {
    char full[MAX_PATH];
    GetFullPathNameA(Path.c_str(), sizeof full, full, nullptr);
    return full;
}

}  // namespace

// A linear congruential generator seeded from Seed: when the top 4 bits of the state are below 5
// (5 of 16 cases), one byte taken from bits 16 to 23 is appended; otherwise one of the seven words
// is appended, cut off at Size. If Size is 3 and "setup " comes first, the result is "set". The
// same Seed always gives the same bytes.
TBytes MixedBytes(size_t Size, uint32_t Seed) {
    static const char* const Words[] = {"setup ", "volume ", "Quorbel ", "archive ", "\r\n", "help ", "0000 "};
    TBytes bytes;
    bytes.reserve(Size);
    uint32_t state = Seed * 2654435761u + 1;
    while (bytes.size() < Size) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 28) < 5) {
            bytes.push_back(static_cast<uint8_t>(state >> 16));
        } else {
            for (const char* c = Words[(state >> 20) % std::size(Words)]; *c && bytes.size() < Size; ++c)
                bytes.push_back(static_cast<uint8_t>(*c));
        }
    }
    return bytes;
}

void WriteFileBytes(const std::string& Path, const TBytes& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

TBytes ReadFileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileThere(const std::string& Path) { return FileExists(Path); }

// The comparison ignores case, but the paths must otherwise be spelt alike: a forward slash does
// not match a backslash.
bool Recorded(const std::string& Path) {
    const auto& files = CreatedFiles();
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& known) { return lstrcmpiA(known.c_str(), Path.c_str()) == 0; });
}

// FileCrcs gets one entry more than Files: index 0 is the main program. Each CRC-32 starts from 0.
// With no Volumes, only FileCrcs is filled.
TCheckBlock CheckValuesFor(const std::vector<TBytes>& Volumes, const TBytes& Main,
                           const std::vector<TPayloadFile>& Files) {
    TCheckBlock block;
    for (const TBytes& volume : Volumes) {
        TVolumeCheck check{static_cast<int32_t>(volume.size()), Crc32Update(0, volume.data(), volume.size()), {}};
        Sha256(volume.data(), volume.size(), check.Sha256.data());
        block.Volumes.push_back(check);
    }
    block.FileCrcs.push_back(Crc32Update(0, Main.data(), Main.size()));
    for (const TPayloadFile& file : Files) block.FileCrcs.push_back(Crc32Update(0, file.Data.data(), file.Data.size()));
    return block;
}

void PageTest::SetUp() {
    // Counts across the whole process, so each test gets a new Root such as "quorbel-pp-1234-3".
    static int serial = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    Root = FullPath(std::string(temp) + "quorbel-pp-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(++serial));
    // Clears anything left under the same name, for example by an earlier process that had the
    // same id.
    fs::remove_all(Root);
    Source = Root + "\\disk";
    Dest = Root + "\\dest";
    Windows = Root + "\\windows";
    for (const std::string& dir : {Source, Dest, Windows, HelpDir()}) fs::create_directories(dir);
    CatalogPath = Root + "\\setup.exe";

    // SourceDir ends in a backslash and DestDir does not.
    SourceDir = Source + "\\";
    DestDir = Dest;
    lstrcpynA(WindowsDir, Windows.c_str(), sizeof WindowsDir);
    // Both buffers are made only once and kept for the rest of the process; TearDown does not free
    // them.
    if (DecoderInBuffer == nullptr) DecoderInBuffer = AllocateBuffer();
    if (DecoderOutBuffer == nullptr) DecoderOutBuffer = AllocateBuffer();
    DecoderReadProc = ArchiveReader;
    DecoderWriteProc = UnpackedWriter;
    FirstVolumeName = "Tamrisk.001";
    MainExeName = "Tamrisk.Exe";
    FileMode = 2;
    DispatchPolicy = TDispatchPolicy::Clocked;
    DispatchIntervalMs = 10;
    AssemblyDiskCount = DiskCount;
    TestCatalogPath = CatalogPath;
    AssemblyCatalogReader = ReadTestCatalog;
    FreeCatalog();
    TotalUnpackedSize = 0;
    OutputWritten = OutputOnDisk = 0;  // once per process in a real run; here once per test
    HaveCheckValues = false;
    PayloadChecksEnabled = true;
    PayloadCheckActive = false;
}

void PageTest::TearDown() {
    EXPECT_EQ(FileMode, 2) << "a progress page leaves the open mode as it found it";
    // Open handles are closed before Root is removed, because Windows will not delete a file that
    // is still open without delete sharing. Errors from remove_all are ignored.
    CloseAllOpenFiles();
    CommitJournal();  // a page alone never ends its run: the next test starts its own
    AssemblyCatalogReader = ReadCatalog;
    AssemblyDiskCount = DiskCount;
    DecoderReadProc = ArchiveReader;
    DecoderWriteProc = UnpackedWriter;
    FreeCatalog();
    std::error_code ignored;
    fs::remove_all(Root, ignored);
}

void PageTest::WriteCatalog(const std::vector<TPayloadFile>& Files, int32_t MainSize, const TCheckPlan* Checks) {
    TCatalog catalog;
    // Entries follow one another from the end of the main program: with MainSize 5000 and files of
    // 3000 and 11 bytes, the offsets are 5000 and 8000, and TotalUnpackedSize is 8011.
    int32_t offset = MainSize;
    for (const TPayloadFile& file : Files) {
        const auto size = static_cast<int32_t>(file.Data.size());
        catalog.Records.push_back({file.Name, offset, size});
        offset += size;
    }
    catalog.TotalUnpackedSize = offset;
    // A setup program's image in front of the trailer, as in the shipped file.
    TBytes image = program_fixture::MinimalProgram(3000, 7);
    const std::vector<uint8_t> trailer = WriteCatalogTrailer(catalog);
    if (Checks != nullptr) {
        TCheckBlock block = Checks->Block;
        // The CRC covers the serialized trailer; KeepTrailerCrc keeps the caller's value, so a
        // test can ship a wrong one.
        if (!Checks->KeepTrailerCrc) block.TrailerCrc = Crc32Update(0, trailer.data(), trailer.size());
        TBytes bytes = WriteCheckBlock(block);
        // Spoil runs after serialization, so its change is not covered by any value computed
        // above.
        if (Checks->Spoil) Checks->Spoil(bytes);
        // The file is laid out as program image, then the check block when there is one, then the
        // trailer last.
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    image.insert(image.end(), trailer.begin(), trailer.end());
    WriteFileBytes(CatalogPath, image);
}

TBytes PageTest::PreparePayload(const TBytes& Main, const std::vector<TPayloadFile>& Files, const TCheckPlan* Checks) {
    TBytes stream = Main;
    for (const TPayloadFile& file : Files) stream.insert(stream.end(), file.Data.begin(), file.Data.end());
    TLzhEncodeOptions options;
    options.Parse = TLzhParse::Greedy;
    const TBytes archive = EncodeLzh(stream.data(), stream.size(), options);
    WriteFileBytes(ArchivePath(), archive);
    if (Checks == nullptr) {
        WriteCatalog(Files, static_cast<int32_t>(Main.size()));
    } else {
        TCheckPlan plan = *Checks;
        // The archive counts as the only volume. FileCrcs the caller has filled are kept, so a
        // test can supply wrong ones.
        const TCheckBlock made = CheckValuesFor({archive}, Main, Files);
        plan.Block.Volumes = made.Volumes;
        if (plan.Block.FileCrcs.empty()) plan.Block.FileCrcs = made.FileCrcs;
        WriteCatalog(Files, static_cast<int32_t>(Main.size()), &plan);
    }
    // The catalog is read back through the same reader the page uses; the test fails on any
    // message this returns.
    const std::string fault = ReadCatalogFrom(CatalogPath);
    EXPECT_EQ(fault, "");
    return stream;
}

// Appends the number to "Tamrisk.00": 3 gives Tamrisk.003.
std::string PageTest::Volume(int Number) const { return Source + "\\Tamrisk.00" + std::to_string(Number); }
std::string PageTest::ArchivePath() const { return Dest + "\\Tamrisk._HD"; }
std::string PageTest::MainPath() const { return Dest + "\\Tamrisk.Exe"; }
std::string PageTest::HelpDir() const { return Windows + "\\Help"; }

INT_PTR PageTest::RunAssemblyPage() {
    // The page is shown from the "IProgress" dialog resource, without an owner window.
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "IProgress", nullptr, AssemblyPageProc, 0);
    // A page that joined the volumes hands the archive on still open, shared with nobody:
    // between the pages nobody may write, rename or delete it.
    EXPECT_EQ(AssembledArchive != INVALID_HANDLE_VALUE, result == 1) << "the archive is handed on only when joined";
    if (AssembledArchive != INVALID_HANDLE_VALUE) {
        // Both opens allow full sharing, so only the page's own handle can make them fail.
        for (const DWORD access : {DWORD{GENERIC_WRITE}, DWORD{DELETE}}) {
            const HANDLE other = CreateFileA(ArchivePath().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "another open of the archive for " << access;
            if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
        }
        // The tests look at the archive by name afterwards; the Unpack page's own tests
        // open it themselves.
        FileClose(AssembledArchive);
        // Reset so that the check after the next run starts from no open handle.
        AssembledArchive = INVALID_HANDLE_VALUE;
    }
    return result;
}

INT_PTR PageTest::RunUnpackPage() {
    return DialogBoxParamA(GetModuleHandleA(nullptr), "Progress", nullptr, UnpackPageProc, 0);
}

// Gives null when no window has that caption.
HWND ShownProgressPage() { return FindWindowA(nullptr, "Please Stand By..."); }
