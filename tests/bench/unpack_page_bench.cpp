// The whole Unpack page under Wine on the benchmark payload: the real UnpackPageProc run
// through DialogBoxParamA on an archive made by our encoder, once with the reader serving
// the message queue after every byte (EveryByte) and then with the clocked policy, with
// the time spent inside the message pump measured on the side. Beside it, the decoder
// alone in the same process over memory, for the decoder's share of the page's time.
//
// Then both payload pages (Volume assembly over three volumes, then Unpack) with the
// distribution's check values compared and with the comparison switched off
// (PayloadChecksEnabled), in alternating rounds: what the checks cost each page.
//
// Usage: unpack_page_bench PAYLOAD [CLOCKED_RUNS [EVERYBYTE_RUNS [CHECK_ROUNDS]]]   (defaults
// 3, 1 and 7; a Unix path is taken as Z:\...). EveryByte takes minutes: 0 leaves it out.
//
// For the side-by-side comparison with another installer (scripts/bench peer), one run of
// the payload phase per process, as an installer runs once:
//   unpack_page_bench --prepare PAYLOAD DIR   the distribution of PAYLOAD in DIR (three
//       volumes, setup.cat with check values and trailer) and the same files, as the
//       split makes them, in DIR\files (for the other installer); prints the decoder's
//       time over memory;
//   unpack_page_bench --pages DIR             both payload pages once into a fresh
//       DIR\run, with the time of each and of their parts, and the process's peak memory.
// The message pump, the file reads and writes and the meter are timed on the side through
// the linker's --wrap (see CMakeLists.txt), which leaves the page's code as shipped.
// QUORBEL_BENCH_SHA_PLAIN=1 hashes the volumes with the plain SHA-256 routine, as on a
// processor without the SHA extensions; QUORBEL_BENCH_CRC_ENGINE=table takes the CRC-32
// through its table, as on one without the carry-less multiply.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/lzh_decoder.h"
#include "codec/lzh_encoder.h"
#include "codec/lzh_model.h"
#include "codec/sha256.h"
#include "journal/run_journal.h"
#include "distribution/catalog_format.h"
#include "distribution/check_block.h"
#include "payload/assembly_page.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "payload/message_pump.h"
#include "payload/stream_adapters.h"
#include "payload/unpack_page.h"
#include "runtime/file_io.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"
#include "tests/bench/memory_stream.h"
#include "tests/support/program_fixture.h"

namespace fs = std::filesystem;

using TBytes = std::vector<uint8_t>;

// The C++ names of functions taking a size_t end in its code: y (unsigned long long) in the
// 64-bit build, j (unsigned int) in the 32-bit one.
#ifdef _WIN64
#define QUORBEL_SIZE_T_NAME(Name) Name##y
#else
#define QUORBEL_SIZE_T_NAME(Name) Name##j
#endif

extern "C" {
void __real__Z19PumpWaitingMessagesv();
void __real__Z11PumpWhenDuev();
int32_t __real__Z8FileReadPvS_i(HANDLE, void*, int32_t);
int32_t __real__Z9FileWritePvPKvi(HANDLE, const void*, int32_t);
void __real__Z11UpdateMeteriibb(int32_t, int32_t, bool, bool);
int32_t __real__Z13BlockReadSomeR5TFilePvi(TFile&, void*, int32_t);
void __real__Z10BlockWriteR5TFilePKvi(TFile&, const void*, int32_t);
void __real__Z9FileClosePv(HANDLE);
void __real__Z9CloseFileR5TFile(TFile&);
void __real__Z8TruncateR5TFile(TFile&);
HANDLE __real__Z18FileCreateRecordedRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(const std::string&);
void __real__Z11DetachMeterv();
uint32_t QUORBEL_SIZE_T_NAME(__real__Z11Crc32UpdatejPKv)(uint32_t, const void*, size_t);
void QUORBEL_SIZE_T_NAME(__real__Z12Sha256UpdateR7TSha256PKv)(TSha256&, const void*, size_t);
void __real__Z11Sha256FinalR7TSha256Ph(TSha256&, uint8_t*);
}

namespace {

LARGE_INTEGER Frequency;

// Time and calls spent in one of the wrapped procedures during a page run.
struct TTimed {
    const char* Name;
    LONGLONG Ticks = 0;
    long long Calls = 0;
};
// The pages call the pump through its clock (PumpWhenDue): that is the pump's share, the
// clock's questions included; PumpWaitingMessages is reached from inside it only.
TTimed PumpClock{"message pump and its clock (PumpWhenDue)"};
TTimed Pump{"message pump (PumpWaitingMessages)"};
TTimed ArchiveReads{"archive reads (FileRead)"};
TTimed MainWrites{"file writes, each file in runs (FileWrite)"};
TTimed Meter{"meter (UpdateMeter)"};
TTimed SplitReads{"split reads (BlockReadSome)"};
TTimed SplitWrites{"split writes (BlockWrite)"};
TTimed Closes{"closing the archive and main file"};
TTimed SplitCloses{"closing the split's files"};
TTimed Truncates{"truncating the main file"};
TTimed Creates{"creating files"};
TTimed Detach{"meter detach"};
TTimed Crc{"CRC-32 of the check values"};
TTimed Sha{"SHA-256 of the volumes"};
TTimed* const AllTimed[] = {&PumpClock, &Pump, &ArchiveReads, &MainWrites, &Meter,     &SplitReads,
                            &SplitWrites, &Closes, &SplitCloses, &Truncates, &Creates, &Detach, &Crc, &Sha};

double Seconds(LONGLONG Ticks) { return static_cast<double>(Ticks) / static_cast<double>(Frequency.QuadPart); }

LONGLONG Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

[[noreturn]] void Fail(const std::string& Why) {
    std::fprintf(stderr, "unpack_page_bench: %s\n", Why.c_str());
    std::exit(1);
}

std::string WindowsPath(std::string Path) {
    if (!Path.empty() && Path[0] == '/') Path = "Z:" + Path;
    std::replace(Path.begin(), Path.end(), '/', '\\');
    return Path;
}

TBytes ReadBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) Fail("cannot read " + Path);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const TBytes& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!out) Fail("cannot write " + Path);
}

// The payload as a distribution holds it: the main program first (846848 bytes, as in the
// shipped product), then the rest cut into 14 files, two of them help files.
// A payload too small for that (the near-empty one the comparison subtracts) is cut into
// 15 files of about the same size.
TCatalog CatalogFor(size_t PayloadSize) {
    TCatalog catalog;
    const int32_t main = PayloadSize >= 2 * 846848 ? 846848 : static_cast<int32_t>(PayloadSize / 15);
    const int32_t rest = static_cast<int32_t>(PayloadSize) - main;
    if (rest < 14) Fail("payload too small");
    int32_t offset = main;
    for (int i = 0; i < 14; ++i) {
        const int32_t size = i < 13 ? rest / 14 : rest - 13 * (rest / 14);
        const std::string name = "QUORB" + std::to_string(i) + (i < 2 ? ".HLP" : ".DAT");
        catalog.Records.push_back({name, offset, size});
        offset += size;
    }
    catalog.TotalUnpackedSize = offset;
    return catalog;
}

// The page's phases, noted by thin procedures between the decoder and the real adapters.
LONGLONG FirstRead = 0, FinalFlush = 0;
// The same without them, from the wrapped file calls: the decoder's first archive read and
// the end of the final flush (the last write to the main file).
LONGLONG FirstArchiveRead = 0, LastMainWriteEnd = 0;

void PhaseReader(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    if (FirstRead == 0) FirstRead = Now();
    ArchiveReader(Buffer, Count, Delivered);
}

void PhaseWriter(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    if (Count == 0) FinalFlush = Now();
    UnpackedWriter(Buffer, Count, Accepted);
}

struct TRun {
    double Page = 0;      // seconds from DialogBoxParamA to its return
    double Start = 0;     // of which before the decoder's first read
    double Decoding = 0;  // from the first read to the final flush
    double End = 0;       // after the final flush: closing, the split, the page's end
    std::vector<TTimed> Parts;
};

// The run's journal, as setup.exe starts it after the Destination page: in a folder of the
// round's own (made by the journal), so that no round meets the journal of another.
void StartRunJournal(const std::string& Folder, const std::string& Destination) {
    UseJournalFile(Folder + "\\journal\\Run.journal");
    StartJournal(Destination);
}

TRun RunPage(const std::string& Dest, const TBytes& Archive, const std::string& CatalogFile, TDispatchPolicy Policy) {
    // Each run's journal in a folder of its own, committed at the end, as setup.exe runs:
    // one left unfinished in the shared place would stop the next benchmark process.
    const std::string journalFolder = Dest + "-journal";
    fs::remove_all(journalFolder);
    fs::create_directories(journalFolder);
    StartRunJournal(journalFolder, Dest);
    WriteBytes(Dest + "\\Tamrisk._HD", Archive);
    const std::string fault = ReadCatalogFrom(CatalogFile);
    if (!fault.empty()) Fail("catalog: " + fault);
    DispatchPolicy = Policy;
    OutputWritten = 0;
    for (TTimed* part : AllTimed) part->Ticks = part->Calls = 0;
    FirstRead = FinalFlush = 0;
    const LONGLONG start = Now();
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "Progress", nullptr, UnpackPageProc, 0);
    const LONGLONG end = Now();
    if (result != 1) Fail("the Unpack page ended with " + std::to_string(result));
    if (fs::file_size(Dest + "\\Tamrisk.Exe") != 846848) Fail("the main program file has the wrong size");
    TRun run;
    run.Page = Seconds(end - start);
    run.Start = Seconds(FirstRead - start);
    run.Decoding = Seconds(FinalFlush - FirstRead);
    run.End = Seconds(end - FinalFlush);
    for (const TTimed* part : AllTimed) run.Parts.push_back(*part);
    FlushRecordedFiles();
    CommitJournal();
    return run;
}

// The same template shown and ended with no work in between, as the Unpack page does it
// (the work starts from a message posted at WM_INITDIALOG): what Wine's windowing costs
// any page, whatever the page does.
INT_PTR CALLBACK EmptyPageProc(HWND Page, UINT Message, WPARAM, LPARAM) {
    if (Message == WM_INITDIALOG) PostMessageA(Page, WM_APP, 0, 0);
    if (Message == WM_APP) EndDialog(Page, 1);
    return 0;
}

double RunEmptyPage() {
    const LONGLONG start = Now();
    DialogBoxParamA(GetModuleHandleA(nullptr), "Progress", nullptr, EmptyPageProc, 0);
    return Seconds(Now() - start);
}

// The decoder alone over memory, under the same Wine.
double DecodeInMemory(const TBytes& Archive, const TBytes& Payload) {
    TBytes out(Payload.size() + LongestMatch);
    MemoryStream::Start(Archive.data(), Archive.size(), out.data());
    ContinueFlag = 1;
    const LONGLONG start = Now();
    UnpackLzh(static_cast<int32_t>(Payload.size()), MemoryStream::Read, MemoryStream::Write);
    const LONGLONG end = Now();
    if (std::memcmp(out.data(), Payload.data(), Payload.size()) != 0) Fail("the decoder did not give the payload back");
    return Seconds(end - start);
}

void Print(const char* Name, const TRun& Run, double MB) {
    std::printf("%-28s %8.3f s  %7.2f MB/s of output; phases: start %.3f s, decoding %.3f s, end %.3f s\n", Name,
                Run.Page, MB / Run.Page, Run.Start, Run.Decoding, Run.End);
    double rest = Run.Page;
    for (const TTimed& part : Run.Parts) {
        const double seconds = Seconds(part.Ticks);
        rest -= seconds;
        std::printf("    %-36s %8.3f s %5.1f %%  %9lld calls\n", part.Name, seconds, 100.0 * seconds / Run.Page,
                    part.Calls);
    }
    std::printf("    %-36s %8.3f s %5.1f %%\n", "the rest (decoding, adapters, page)", rest, 100.0 * rest / Run.Page);
}

// What a pass of the pump costs when the queue is empty, and a GetTickCount (the clocked
// policy asks for one per input byte): the price of the two policies per byte.
void PrintUnitCosts() {
    constexpr int Passes = 20000, Ticks = 2000000;
    LONGLONG start = Now();
    for (int i = 0; i < Passes; ++i) __real__Z19PumpWaitingMessagesv();
    const double pass = Seconds(Now() - start) / Passes;
    start = Now();
    DWORD sink = 0;
    for (int i = 0; i < Ticks; ++i) sink += GetTickCount();
    const double tick = Seconds(Now() - start) / Ticks;
    std::printf("one pump pass on an empty queue %.2f us; one GetTickCount %.1f ns%s\n", pass * 1e6, tick * 1e9,
                sink == 1 ? " " : "");
}

}  // namespace

// The wrapped procedures, each call timed.
namespace {
template <class TCall>
auto Timed(TTimed& Part, TCall&& Call) {
    const LONGLONG start = Now();
    struct TStop {
        TTimed& Part;
        LONGLONG Start;
        ~TStop() {
            Part.Ticks += Now() - Start;
            ++Part.Calls;
        }
    } stop{Part, start};
    return Call();
}
}  // namespace

extern "C" {
void __wrap__Z19PumpWaitingMessagesv() { Timed(Pump, [] { __real__Z19PumpWaitingMessagesv(); }); }
void __wrap__Z11PumpWhenDuev() { Timed(PumpClock, [] { __real__Z11PumpWhenDuev(); }); }
int32_t __wrap__Z8FileReadPvS_i(HANDLE H, void* B, int32_t C) {
    if (FirstArchiveRead == 0) FirstArchiveRead = Now();
    return Timed(ArchiveReads, [&] { return __real__Z8FileReadPvS_i(H, B, C); });
}
int32_t __wrap__Z9FileWritePvPKvi(HANDLE H, const void* B, int32_t C) {
    const int32_t written = Timed(MainWrites, [&] { return __real__Z9FileWritePvPKvi(H, B, C); });
    LastMainWriteEnd = Now();
    return written;
}
void __wrap__Z11UpdateMeteriibb(int32_t D, int32_t T, bool F, bool C) {
    Timed(Meter, [&] { __real__Z11UpdateMeteriibb(D, T, F, C); });
}
int32_t __wrap__Z13BlockReadSomeR5TFilePvi(TFile& F, void* B, int32_t C) {
    return Timed(SplitReads, [&] { return __real__Z13BlockReadSomeR5TFilePvi(F, B, C); });
}
void __wrap__Z10BlockWriteR5TFilePKvi(TFile& F, const void* B, int32_t C) {
    Timed(SplitWrites, [&] { __real__Z10BlockWriteR5TFilePKvi(F, B, C); });
}
void __wrap__Z9FileClosePv(HANDLE H) { Timed(Closes, [&] { __real__Z9FileClosePv(H); }); }
void __wrap__Z9CloseFileR5TFile(TFile& F) { Timed(SplitCloses, [&] { __real__Z9CloseFileR5TFile(F); }); }
void __wrap__Z8TruncateR5TFile(TFile& F) { Timed(Truncates, [&] { __real__Z8TruncateR5TFile(F); }); }
HANDLE __wrap__Z18FileCreateRecordedRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(const std::string& P) {
    return Timed(Creates,
                 [&] { return __real__Z18FileCreateRecordedRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(P); });
}
void __wrap__Z11DetachMeterv() { Timed(Detach, [] { __real__Z11DetachMeterv(); }); }
uint32_t QUORBEL_SIZE_T_NAME(__wrap__Z11Crc32UpdatejPKv)(uint32_t C, const void* D, size_t S) {
    return Timed(Crc, [&] { return QUORBEL_SIZE_T_NAME(__real__Z11Crc32UpdatejPKv)(C, D, S); });
}
void QUORBEL_SIZE_T_NAME(__wrap__Z12Sha256UpdateR7TSha256PKv)(TSha256& H, const void* D, size_t S) {
    Timed(Sha, [&] { QUORBEL_SIZE_T_NAME(__real__Z12Sha256UpdateR7TSha256PKv)(H, D, S); });
}
void __wrap__Z11Sha256FinalR7TSha256Ph(TSha256& H, uint8_t* D) {
    Timed(Sha, [&] { __real__Z11Sha256FinalR7TSha256Ph(H, D); });
}
}

namespace {

// ---- the payload pages with and without the check values compared ----

std::string BenchCatalogFile;
std::string ReadBenchCatalog() { return ReadCatalogFrom(BenchCatalogFile); }

// The setup program as the packaging tool writes it: a program image (the smallest the
// catalog reader takes), the check block for the volumes and the payload's files, then
// the trailer.
TBytes CheckedCatalog(const TCatalog& Catalog, const std::vector<TBytes>& Volumes, const TBytes& Payload) {
    const TBytes trailer = WriteCatalogTrailer(Catalog);
    TCheckBlock block;
    block.TrailerCrc = Crc32Update(0, trailer.data(), trailer.size());
    for (const TBytes& volume : Volumes) {
        block.Volumes.push_back({static_cast<int32_t>(volume.size()), Crc32Update(0, volume.data(), volume.size())});
        Sha256(volume.data(), volume.size(), block.Volumes.back().Sha256.data());
    }
    block.FileCrcs.push_back(Crc32Update(0, Payload.data(), static_cast<size_t>(Catalog.Records[0].Offset)));
    for (const TCatalogRecord& record : Catalog.Records)
        block.FileCrcs.push_back(Crc32Update(0, Payload.data() + record.Offset, static_cast<size_t>(record.Size)));
    TBytes bytes = program_fixture::MinimalProgram(program_fixture::HeaderBytes);
    const TBytes checks = WriteCheckBlock(block);
    bytes.insert(bytes.end(), checks.begin(), checks.end());
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

// The archive cut into three volumes in Disk, as DiskCount asks for, and the catalog with the
// check values of the distribution in CatalogFile: the page runs take them as setup.exe
// does, compared unless switched off.
void WriteBenchDistribution(const TBytes& Archive, const TBytes& Payload, const std::string& Disk,
                            const std::string& CatalogFile) {
    std::vector<TBytes> volumes;
    for (size_t i = 0, part = (Archive.size() + 2) / 3; i < 3; ++i) {
        const size_t from = std::min(Archive.size(), i * part), to = std::min(Archive.size(), from + part);
        volumes.emplace_back(Archive.begin() + static_cast<std::ptrdiff_t>(from),
                             Archive.begin() + static_cast<std::ptrdiff_t>(to));
        WriteBytes(Disk + "\\Tamrisk.00" + std::to_string(i + 1), volumes.back());
    }
    WriteBytes(CatalogFile, CheckedCatalog(CatalogFor(Payload.size()), volumes, Payload));
}

// The pages' settings for a distribution of three volumes in Disk, whose catalog and check
// values are in CatalogFile, unpacked into Dest through the given byte procedures.
void UseBenchDistribution(const std::string& Disk, const std::string& CatalogFile, const std::string& Dest,
                          const std::string& Windows, TLzhReadProc Reader, TLzhWriteProc Writer) {
    SourceDir = Disk + "\\";
    BenchCatalogFile = CatalogFile;
    AssemblyCatalogReader = ReadBenchCatalog;
    AssemblyDiskCount = 3;
    DestDir = Dest;
    lstrcpynA(WindowsDir, Windows.c_str(), sizeof WindowsDir);
    DecoderInBuffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, DecoderBufferSize));
    DecoderOutBuffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, DecoderBufferSize));
    DecoderReadProc = Reader;
    DecoderWriteProc = Writer;
    MainExeName = "Tamrisk.Exe";
    FileMode = 2;
}

struct TCheckRound {
    double Assembly = 0, Unpack = 0;
    double AssemblyCrc = 0, UnpackCrc = 0;  // of which inside Crc32Update
    double AssemblySha = 0;                 // and inside SHA-256 (only the volumes have one)
};

TCheckRound RunBothPages(const std::string& Dest, const std::string& Windows, size_t ArchiveSize, bool Checks) {
    // A fresh destination each round: every run creates its files as a first installation does.
    fs::remove_all(Dest);
    fs::remove_all(Windows);
    fs::create_directories(Dest);
    fs::create_directories(Windows + "\\Help");
    PayloadChecksEnabled = Checks;
    FirstVolumeName = "Tamrisk.001";
    OutputWritten = 0;
    DispatchPolicy = TDispatchPolicy::Clocked;
    TCheckRound round;
    Crc.Ticks = Sha.Ticks = 0;
    StartRunJournal(Windows, Dest);
    LONGLONG start = Now();
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "IProgress", nullptr, AssemblyPageProc, 0);
    round.Assembly = Seconds(Now() - start);
    round.AssemblyCrc = Seconds(Crc.Ticks);
    round.AssemblySha = Seconds(Sha.Ticks);
    Crc.Ticks = 0;
    if (result != 1) Fail("the Volume assembly page ended with " + std::to_string(result));
    if (fs::file_size(Dest + "\\Tamrisk._HD") != ArchiveSize) Fail("the archive has the wrong size");
    if (HaveCheckValues != true) Fail("the catalog carries no check values");
    start = Now();
    result = DialogBoxParamA(GetModuleHandleA(nullptr), "Progress", nullptr, UnpackPageProc, 0);
    round.Unpack = Seconds(Now() - start);
    round.UnpackCrc = Seconds(Crc.Ticks);
    if (result != 1) Fail("the Unpack page ended with " + std::to_string(result));
    if (fs::file_size(Dest + "\\Tamrisk.Exe") != 846848) Fail("the main program file has the wrong size");
    FlushRecordedFiles();
    CommitJournal();
    PayloadChecksEnabled = true;
    return round;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

void PrintCheckCost(const char* Page, const std::vector<double>& On, const std::vector<double>& Off, double Empty,
                    const std::vector<double>& CrcOn, const std::vector<double>& ShaOn) {
    const double on = Median(On), off = Median(Off);
    std::printf("%-22s inside Crc32Update with checks on: %.4f s (median), %.2f %% of the page's median\n", Page,
                Median(CrcOn), 100.0 * Median(CrcOn) / on);
    std::printf("%-22s inside SHA-256 with checks on: %.4f s (median), %.2f %% of the page's median\n", Page,
                Median(ShaOn), 100.0 * Median(ShaOn) / on);
    std::printf("%-22s checks on %7.3f s, off %7.3f s: %+6.1f %% of the page; own work (minus the empty page "
                "%.3f s) %.3f s vs %.3f s: %+6.1f %%\n",
                Page, on, off, 100.0 * (on - off) / off, Empty, on - Empty, off - Empty,
                100.0 * (on - off) / (off - Empty));
    // The best run of each is the least disturbed by the machine's other work.
    const double onBest = *std::min_element(On.begin(), On.end()), offBest = *std::min_element(Off.begin(), Off.end());
    std::printf("    best runs: on %.3f s, off %.3f s: %+.1f %%\n", onBest, offBest, 100.0 * (onBest - offBest) / offBest);
    std::printf("    on: ");
    for (double t : On) std::printf(" %.3f", t);
    std::printf("\n    off:");
    for (double t : Off) std::printf(" %.3f", t);
    std::printf("\n");
}

}  // namespace

namespace {

// ---- one run of the payload phase per process, for the side-by-side comparison ----

// The distribution of a payload, as mkdist would pack it, and the same files for the
// other installer.
// User and kernel time of this process so far: what a loaded machine disturbs least (the
// wineserver's and the X server's share is not in it).
double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto value = [](const FILETIME& Time) {
        return static_cast<double>((uint64_t{Time.dwHighDateTime} << 32) | Time.dwLowDateTime) * 1e-7;
    };
    return value(kernel) + value(user);
}

int PeerPrepare(const std::string& PayloadPath, const std::string& Dir) {
    const TBytes payload = ReadBytes(WindowsPath(PayloadPath));
    TLzhEncodeOptions options;
    const TBytes archive = EncodeLzh(payload.data(), payload.size(), options);
    const TCatalog catalog = CatalogFor(payload.size());
    fs::remove_all(Dir);
    fs::create_directories(Dir + "\\disk");
    fs::create_directories(Dir + "\\files");
    WriteBenchDistribution(archive, payload, Dir + "\\disk", Dir + "\\setup.cat");
    WriteBytes(Dir + "\\files\\Tamrisk.Exe",
               TBytes(payload.begin(), payload.begin() + catalog.Records[0].Offset));
    for (const TCatalogRecord& record : catalog.Records)
        WriteBytes(Dir + "\\files\\" + record.Name,
                   TBytes(payload.begin() + record.Offset, payload.begin() + record.Offset + record.Size));
    ContinueFlag = 1;
    std::vector<double> decodes;
    for (int i = 0; i < 3; ++i) decodes.push_back(DecodeInMemory(archive, payload));
    std::printf("prepared %s: payload %zu bytes, archive %zu bytes, %zu files; decoder over memory %.4f s (best of 3)\n",
                Dir.c_str(), payload.size(), archive.size(), catalog.Records.size() + 1,
                *std::min_element(decodes.begin(), decodes.end()));
    return 0;
}

void PrintParts(const char* Page) {
    for (const TTimed* part : AllTimed)
        if (part->Calls != 0)
            std::printf("part %s %s %.6f %lld\n", Page, part->Name, Seconds(part->Ticks), part->Calls);
}

int PeerPages(const std::string& Dir) {
    const std::string run = Dir + "\\run", dest = run + "\\dest", windows = run + "\\windows";
    fs::remove_all(run);
    fs::create_directories(dest);
    fs::create_directories(windows + "\\Help");
    UseBenchDistribution(Dir + "\\disk", Dir + "\\setup.cat", dest, windows, ArchiveReader, UnpackedWriter);
    FirstVolumeName = "Tamrisk.001";
    OutputWritten = 0;
    DispatchPolicy = TDispatchPolicy::Clocked;

    for (TTimed* part : AllTimed) part->Ticks = part->Calls = 0;
    StartRunJournal(run, dest);
    const double cpuBefore = ProcessCpuSeconds();
    LONGLONG start = Now();
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "IProgress", nullptr, AssemblyPageProc, 0);
    const double assembly = Seconds(Now() - start);
    if (result != 1) Fail("the Volume assembly page ended with " + std::to_string(result));
    PrintParts("assembly");
    for (TTimed* part : AllTimed) part->Ticks = part->Calls = 0;
    FirstArchiveRead = LastMainWriteEnd = 0;
    const int32_t mainSize = CatalogList.Head != nullptr ? CatalogList.Head->Offset : TotalUnpackedSize;
    start = Now();
    result = DialogBoxParamA(GetModuleHandleA(nullptr), "Progress", nullptr, UnpackPageProc, 0);
    const LONGLONG end = Now();
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double unpack = Seconds(end - start);
    if (result != 1) Fail("the Unpack page ended with " + std::to_string(result));
    if (fs::file_size(dest + "\\Tamrisk.Exe") != static_cast<uintmax_t>(mainSize))
        Fail("the main program file has the wrong size");
    PrintParts("unpack");
    std::printf("phase unpack decoding %.6f\n", Seconds(LastMainWriteEnd - FirstArchiveRead));
    std::printf("phase unpack after-decoding %.6f\n", Seconds(end - LastMainWriteEnd));
    // The commit's flush of every file written comes later in a real run, after the Program
    // group page; it is not part of the phase, but it is a cost of the run.
    start = Now();
    FlushRecordedFiles();
    CommitJournal();
    std::printf("phase commit flush %.6f\n", Seconds(Now() - start));
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("memory peak-working-set %zu peak-private %zu\n", static_cast<size_t>(memory.PeakWorkingSetSize),
                static_cast<size_t>(memory.PeakPagefileUsage));
    std::printf("pages assembly %.6f unpack %.6f total %.6f cpu %.6f\n", assembly, unpack, assembly + unpack, cpu);
    std::error_code ignored;
    fs::remove_all(run, ignored);
    // Then, moments later in the same process, the decoder alone over memory on the same
    // archive: the decoding phase's share that is the decoder's own.
    TBytes archive;
    for (int i = 1; i <= 3; ++i) {
        const TBytes volume = ReadBytes(Dir + "\\disk\\Tamrisk.00" + std::to_string(i));
        archive.insert(archive.end(), volume.begin(), volume.end());
    }
    TBytes out(static_cast<size_t>(TotalUnpackedSize) + LongestMatch);
    MemoryStream::Start(archive.data(), archive.size(), out.data());
    ContinueFlag = 1;
    start = Now();
    UnpackLzh(TotalUnpackedSize, MemoryStream::Read, MemoryStream::Write);
    std::printf("phase unpack decoder-over-memory %.6f\n", Seconds(Now() - start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QueryPerformanceFrequency(&Frequency);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Every mode: the CRC-32 through a routine of one's choice, to measure the pages as on a
    // processor without the carry-less multiply (QUORBEL_BENCH_CRC_ENGINE=table or carryless).
    if (const char* crc = std::getenv("QUORBEL_BENCH_CRC_ENGINE"); crc != nullptr && *crc != '\0') {
        const std::string name = crc;
        if (name != "table" && name != "carryless") Fail("QUORBEL_BENCH_CRC_ENGINE: table or carryless");
        if (!Crc32Use(name == "table" ? TCrc32Engine::Table : TCrc32Engine::CarrylessMultiply))
            Fail("this processor cannot run the CRC-32 routine asked for");
        std::printf("CRC-32 through the %s routine\n", name.c_str());
    }
    if (argc == 4 && std::string(argv[1]) == "--prepare") return PeerPrepare(argv[2], WindowsPath(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "--pages") return PeerPages(WindowsPath(argv[2]));
    if (argc < 2) Fail("usage: unpack_page_bench PAYLOAD [CLOCKED_RUNS]");
    const int clockedRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int everyByteRuns = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1;
    const int checkRounds = argc > 4 ? std::max(0, std::atoi(argv[4])) : 7;

    // The volumes' SHA-256 through a routine of one's choice, to measure the page as on a
    // processor without the SHA extensions: QUORBEL_BENCH_SHA_ENGINE=plain, sse2 or avx2
    // (QUORBEL_BENCH_SHA_PLAIN=1 is the older spelling of plain).
    const char* const engineNames[] = {"plain", "sse2", "avx2", "sha-extensions"};
    std::string engine = std::getenv("QUORBEL_BENCH_SHA_ENGINE") ? std::getenv("QUORBEL_BENCH_SHA_ENGINE") : "";
    if (const char* plain = std::getenv("QUORBEL_BENCH_SHA_PLAIN"); plain != nullptr && std::string(plain) == "1")
        engine = "plain";
    TSha256Engine chosen = Sha256Fastest();
    for (int i = 0; i < 4; ++i)
        if (engine == engineNames[i]) chosen = static_cast<TSha256Engine>(i);
    if (!engine.empty() && engine != engineNames[static_cast<int>(chosen)])
        Fail("QUORBEL_BENCH_SHA_ENGINE: plain, sse2, avx2 or sha-extensions");
    if (!Sha256Use(chosen)) Fail("this processor cannot run the SHA-256 routine asked for");
    std::printf("SHA-256 through the %s routine\n", engineNames[static_cast<int>(chosen)]);

    const TBytes payload = ReadBytes(WindowsPath(argv[1]));
    TLzhEncodeOptions options;  // the packaging tool's parse
    LONGLONG start = Now();
    const TBytes archive = EncodeLzh(payload.data(), payload.size(), options);
    const double encodeSeconds = Seconds(Now() - start);
    const double MB = static_cast<double>(payload.size()) / 1e6;
    std::printf("payload %zu bytes, archive %zu bytes (%.1f %%), encoded in %.2f s\n", payload.size(),
                archive.size(), 100.0 * static_cast<double>(archive.size()) / static_cast<double>(payload.size()),
                encodeSeconds);

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string root = std::string(temp) + "quorbel-bench-" + std::to_string(GetCurrentProcessId());
    const std::string dest = root + "\\dest", windows = root + "\\windows", catalogFile = root + "\\setup.exe";
    const std::string disk = root + "\\disk";
    fs::remove_all(root);
    fs::create_directories(dest);
    fs::create_directories(windows + "\\Help");
    fs::create_directories(disk);
    WriteBenchDistribution(archive, payload, disk, catalogFile);
    UseBenchDistribution(disk, catalogFile, dest, windows, PhaseReader, PhaseWriter);

    PrintUnitCosts();
    std::vector<double> empties;
    for (int i = 0; i < 3; ++i) empties.push_back(RunEmptyPage());
    std::sort(empties.begin(), empties.end());
    std::printf("%-28s %8.3f s  (median of 3; the window system's share of any page)\n", "the same page, no work",
                empties[1]);
    std::vector<double> decodes;
    for (int i = 0; i < 3; ++i) decodes.push_back(DecodeInMemory(archive, payload));
    const double decode = *std::min_element(decodes.begin(), decodes.end());
    std::printf("%-28s %8.3f s  %7.2f MB/s  (best of 3)\n", "decoder alone, memory", decode, MB / decode);

    TRun every;
    for (int i = 0; i < everyByteRuns; ++i) {
        every = RunPage(dest, archive, catalogFile, TDispatchPolicy::EveryByte);
        Print("Unpack page, EveryByte", every, MB);
    }
    std::vector<TRun> clocked;
    for (int i = 0; i < clockedRuns; ++i) {
        clocked.push_back(RunPage(dest, archive, catalogFile, TDispatchPolicy::Clocked));
        Print(("Unpack page, Clocked #" + std::to_string(i + 1)).c_str(), clocked.back(), MB);
    }
    std::sort(clocked.begin(), clocked.end(), [](const TRun& A, const TRun& B) { return A.Page < B.Page; });
    const TRun median = clocked[clocked.size() / 2];
    Print("Unpack page, Clocked median", median, MB);
    const double work = median.Page - empties[1];
    std::printf("Clocked page minus the empty page (the page's own work): %.3f s, %.2f MB/s; dispatching %.1f %% of it\n",
                work, MB / work, 100.0 * Seconds(median.Parts[0].Ticks) / work);
    std::printf("message dispatching: %.1f %% of the page with Clocked (median run)", 100.0 * Seconds(median.Parts[0].Ticks) / median.Page);
    if (everyByteRuns > 0)
        std::printf(", %.1f %% with EveryByte; EveryByte takes %.1fx as long", 100.0 * Seconds(every.Parts[0].Ticks) / every.Page,
                    every.Page / median.Page);
    std::printf("\ndecoding over memory is %.1f %% of the Clocked page\n", 100.0 * decode / median.Page);

    if (checkRounds > 0) {
        // The empty page again, for the share of the window system at this moment.
        std::vector<double> emptyNow;
        for (int i = 0; i < 5; ++i) emptyNow.push_back(RunEmptyPage());
        const double empty = Median(emptyNow);
        // Rounds alternate which comes first, so that a drift of the machine's load falls
        // on both alike.
        DecoderReadProc = ArchiveReader;
        DecoderWriteProc = UnpackedWriter;
        std::vector<double> assemblyOn, assemblyOff, unpackOn, unpackOff, assemblyCrc, unpackCrc, assemblySha;
        RunBothPages(dest, windows, archive.size(), true);  // warm-up, not counted
        for (int i = 0; i < checkRounds; ++i) {
            for (const bool checks : {i % 2 == 0, i % 2 != 0}) {
                const TCheckRound round = RunBothPages(dest, windows, archive.size(), checks);
                (checks ? assemblyOn : assemblyOff).push_back(round.Assembly);
                (checks ? unpackOn : unpackOff).push_back(round.Unpack);
                if (checks) {
                    assemblyCrc.push_back(round.AssemblyCrc);
                    assemblySha.push_back(round.AssemblySha);
                    unpackCrc.push_back(round.UnpackCrc);
                }
            }
        }
        std::printf("check values compared or not, median of %d rounds each (Clocked):\n", checkRounds);
        PrintCheckCost("Volume assembly page", assemblyOn, assemblyOff, empty, assemblyCrc, assemblySha);
        PrintCheckCost("Unpack page", unpackOn, unpackOff, empty, unpackCrc, std::vector<double>(unpackCrc.size()));
    }

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
