// The whole Unpack page under Wine on the benchmark payload: the real UnpackPageProc run
// through DialogBoxParamA on an archive made by our encoder, once with the reader serving
// the message queue after every byte (EveryByte) and then with the clocked policy, with
// the time spent inside the message pump measured on the side. Beside it, the decoder
// alone in the same process over memory, for the decoder's share of the page's time.
//
// Usage: unpack_page_bench PAYLOAD [CLOCKED_RUNS]   (a Unix path is taken as Z:\...)
// The pump is timed through the linker's --wrap of PumpWaitingMessages.
#include <windows.h>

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

#include "driver/run_state.h"
#include "driver/setup_config.h"
#include "payload/catalog.h"
#include "payload/catalog_format.h"
#include "payload/lzh_decoder.h"
#include "payload/lzh_encoder.h"
#include "payload/lzh_model.h"
#include "payload/message_pump.h"
#include "payload/stream_adapters.h"
#include "payload/unpack_page.h"
#include "runtime/file_io.h"

namespace fs = std::filesystem;

using TBytes = std::vector<uint8_t>;

extern "C" void __real__Z19PumpWaitingMessagesv();

namespace {

LARGE_INTEGER Frequency;
LONGLONG PumpTicks = 0;
long long PumpCalls = 0;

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
TCatalog CatalogFor(size_t PayloadSize) {
    TCatalog catalog;
    const int32_t main = 846848;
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

struct TRun {
    double Page = 0;   // seconds from DialogBoxParamA to its return
    double Pump = 0;   // of which inside PumpWaitingMessages
    long long Pumps = 0;
};

TRun RunPage(const std::string& Dest, const TBytes& Archive, const std::string& CatalogFile, TDispatchPolicy Policy) {
    WriteBytes(Dest + "\\Tamrisk._HD", Archive);
    const std::string fault = ReadCatalogFrom(CatalogFile);
    if (!fault.empty()) Fail("catalog: " + fault);
    DispatchPolicy = Policy;
    OutputWritten = 0;
    PumpTicks = 0;
    PumpCalls = 0;
    const LONGLONG start = Now();
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "Progress", nullptr, UnpackPageProc, 0);
    const LONGLONG end = Now();
    if (result != 1) Fail("the Unpack page ended with " + std::to_string(result));
    if (fs::file_size(Dest + "\\Tamrisk.Exe") != 846848) Fail("the main program file has the wrong size");
    return {Seconds(end - start), Seconds(PumpTicks), PumpCalls};
}

// The decoder alone over memory, under the same Wine, through one-byte procedures.
const uint8_t* InNext = nullptr;
const uint8_t* InEnd = nullptr;
uint8_t* OutNext = nullptr;

void MemoryRead(uint8_t* Buffer, uint16_t, uint16_t& Delivered) {
    Delivered = 0;
    if (InNext < InEnd) {
        *Buffer = *InNext++;
        Delivered = 1;
    }
}

void MemoryWrite(uint8_t* Buffer, uint16_t, uint16_t& Accepted) {
    *OutNext++ = *Buffer;
    Accepted = 1;
}

double DecodeInMemory(const TBytes& Archive, const TBytes& Payload) {
    TBytes out(Payload.size() + LongestMatch);
    InNext = Archive.data();
    InEnd = Archive.data() + Archive.size();
    OutNext = out.data();
    ContinueFlag = 1;
    const LONGLONG start = Now();
    UnpackLzh(static_cast<int32_t>(Payload.size()), MemoryRead, MemoryWrite);
    const LONGLONG end = Now();
    if (std::memcmp(out.data(), Payload.data(), Payload.size()) != 0) Fail("the decoder did not give the payload back");
    return Seconds(end - start);
}

void Print(const char* Name, const TRun& Run, double MB) {
    std::printf("%-28s %8.3f s  %7.2f MB/s  pump %8.3f s (%5.1f %%) in %lld passes\n", Name, Run.Page, MB / Run.Page,
                Run.Pump, 100.0 * Run.Pump / Run.Page, Run.Pumps);
}

}  // namespace

// Every pass of the reader's message pump, timed.
extern "C" void __wrap__Z19PumpWaitingMessagesv() {
    const LONGLONG start = Now();
    __real__Z19PumpWaitingMessagesv();
    PumpTicks += Now() - start;
    ++PumpCalls;
}

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: unpack_page_bench PAYLOAD [CLOCKED_RUNS]");
    const int clockedRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QueryPerformanceFrequency(&Frequency);
    std::setvbuf(stdout, nullptr, _IONBF, 0);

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
    fs::remove_all(root);
    fs::create_directories(dest);
    fs::create_directories(windows + "\\Help");
    const TCatalog catalog = CatalogFor(payload.size());
    WriteBytes(catalogFile, WriteCatalogTrailer(catalog));

    DestDir = dest;
    lstrcpynA(WindowsDir, windows.c_str(), sizeof WindowsDir);
    DecoderInBuffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, DecoderBufferSize));
    DecoderOutBuffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, DecoderBufferSize));
    DecoderReadProc = ArchiveReader;
    DecoderWriteProc = UnpackedWriter;
    MainExeName = "Tamrisk.Exe";
    FileMode = 2;

    std::vector<double> decodes;
    for (int i = 0; i < 3; ++i) decodes.push_back(DecodeInMemory(archive, payload));
    const double decode = *std::min_element(decodes.begin(), decodes.end());
    std::printf("%-28s %8.3f s  %7.2f MB/s  (best of 3)\n", "decoder alone, memory", decode, MB / decode);

    const TRun every = RunPage(dest, archive, catalogFile, TDispatchPolicy::EveryByte);
    Print("Unpack page, EveryByte", every, MB);
    std::vector<TRun> clocked;
    for (int i = 0; i < clockedRuns; ++i) {
        clocked.push_back(RunPage(dest, archive, catalogFile, TDispatchPolicy::Clocked));
        Print(("Unpack page, Clocked #" + std::to_string(i + 1)).c_str(), clocked.back(), MB);
    }
    std::sort(clocked.begin(), clocked.end(), [](const TRun& A, const TRun& B) { return A.Page < B.Page; });
    const TRun median = clocked[clocked.size() / 2];
    Print("Unpack page, Clocked median", median, MB);
    std::printf("decoder share of the Clocked page: %.1f %%; EveryByte / Clocked: %.1fx\n",
                100.0 * decode / median.Page, every.Page / median.Page);

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
