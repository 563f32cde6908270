// The codec against zlib and xz on the benchmark payload (scripts/make-bench-payload):
// decoding through the decoder's read and write procedures (which take runs of input and
// output), in MB of output per second, beside inflate, the xz decoder and a plain memcpy of
// the same bytes; and encoding, in MB of input per second, with the compressed size beside
// zlib level 9 and xz preset 6. Figures only: nothing here passes or fails on speed.
//
// The payload is the file named by QUORBEL_BENCH_PAYLOAD, else the one the build made.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/lzh_decoder.h"
#include "codec/lzh_encoder.h"
#include "codec/lzh_model.h"
#include "runtime/run_state.h"
#include "tests/bench/memory_stream.h"

namespace {

using TBytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const std::string& Why) {
    std::fprintf(stderr, "codec_bench: %s\n", Why.c_str());
    std::exit(1);
}

const TBytes& Payload() {
    static const TBytes bytes = [] {
        const char* path = std::getenv("QUORBEL_BENCH_PAYLOAD");
        const std::string file = path && *path ? path : QUORBEL_BENCH_PAYLOAD_DEFAULT;
        std::ifstream in(file, std::ios::binary);
        if (!in) Fail("no payload at " + file + " (make it with scripts/make-bench-payload FILE)");
        TBytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (read.empty()) Fail("empty payload " + file);
        return read;
    }();
    return bytes;
}

TBytes EncodeOurs(TLzhParse Parse) {
    TLzhEncodeOptions options;
    options.Parse = Parse;
    return EncodeLzh(Payload().data(), Payload().size(), options);
}

TBytes EncodeZlib(int Level) {
    uLongf size = compressBound(Payload().size());
    TBytes out(size);
    if (compress2(out.data(), &size, Payload().data(), Payload().size(), Level) != Z_OK) Fail("zlib compress2");
    out.resize(size);
    return out;
}

TBytes EncodeXz(uint32_t Preset) {
    TBytes out(lzma_stream_buffer_bound(Payload().size()));
    size_t size = 0;
    if (lzma_easy_buffer_encode(Preset, LZMA_CHECK_CRC64, nullptr, Payload().data(), Payload().size(), out.data(),
                                &size, out.size()) != LZMA_OK)
        Fail("lzma_easy_buffer_encode");
    out.resize(size);
    return out;
}

// The streams are made once and shared by the decoder benchmarks.
const TBytes& OurStream() {
    static const TBytes stream = EncodeOurs(TLzhParse::Best);
    return stream;
}
const TBytes& ZlibStream() {
    static const TBytes stream = EncodeZlib(9);
    return stream;
}
const TBytes& XzStream() {
    static const TBytes stream = EncodeXz(6);
    return stream;
}

void Verify(const TBytes& Decoded, const char* What) {
    if (Decoded.size() < Payload().size() || std::memcmp(Decoded.data(), Payload().data(), Payload().size()) != 0)
        Fail(std::string(What) + " did not give the payload back");
}

// Output bytes as MB (10^6) per second, and the compressed size and its share of the input.
void Report(benchmark::State& State, size_t Processed, size_t Compressed) {
    State.counters["MB/s"] = benchmark::Counter(static_cast<double>(Processed) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    if (Compressed != 0) {
        State.counters["bytes"] = static_cast<double>(Compressed);
        State.counters["ratio%"] = 100.0 * static_cast<double>(Compressed) / static_cast<double>(Payload().size());
    }
}

// ---- decoding ----

void DecodeOurs(benchmark::State& State) {
    const TBytes& stream = OurStream();
    TBytes out(Payload().size() + LongestMatch);
    for (auto _ : State) {
        MemoryStream::Start(stream.data(), stream.size(), out.data());
        ContinueFlag = 1;
        UnpackLzh(static_cast<int32_t>(Payload().size()), MemoryStream::Read, MemoryStream::Write);
        benchmark::DoNotOptimize(out.data());
    }
    Verify(out, "UnpackLzh");
    Report(State, Payload().size(), stream.size());
}

void DecodeZlib(benchmark::State& State) {
    const TBytes& stream = ZlibStream();
    TBytes out(Payload().size());
    for (auto _ : State) {
        uLongf size = out.size();
        if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK) Fail("zlib uncompress");
        benchmark::DoNotOptimize(out.data());
    }
    Verify(out, "zlib");
    Report(State, Payload().size(), stream.size());
}

void DecodeXz(benchmark::State& State) {
    const TBytes& stream = XzStream();
    TBytes out(Payload().size());
    for (auto _ : State) {
        uint64_t memlimit = UINT64_MAX;
        size_t inPos = 0, outPos = 0;
        if (lzma_stream_buffer_decode(&memlimit, 0, nullptr, stream.data(), &inPos, stream.size(), out.data(),
                                      &outPos, out.size()) != LZMA_OK)
            Fail("lzma_stream_buffer_decode");
        benchmark::DoNotOptimize(out.data());
    }
    Verify(out, "xz");
    Report(State, Payload().size(), stream.size());
}

void Memcpy(benchmark::State& State) {
    TBytes out(Payload().size());
    for (auto _ : State) {
        std::memcpy(out.data(), Payload().data(), Payload().size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(State, Payload().size(), 0);
}

// ---- encoding ----

void EncodeOursBest(benchmark::State& State) {
    TBytes stream;
    for (auto _ : State) stream = EncodeOurs(TLzhParse::Best);
    Report(State, Payload().size(), stream.size());
}

void EncodeOursGreedy(benchmark::State& State) {
    TBytes stream;
    for (auto _ : State) stream = EncodeOurs(TLzhParse::Greedy);
    Report(State, Payload().size(), stream.size());
}

void EncodeZlib9(benchmark::State& State) {
    TBytes stream;
    for (auto _ : State) stream = EncodeZlib(9);
    Report(State, Payload().size(), stream.size());
}

void EncodeXz6(benchmark::State& State) {
    TBytes stream;
    for (auto _ : State) stream = EncodeXz(6);
    Report(State, Payload().size(), stream.size());
}

BENCHMARK(DecodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DecodeXz)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DecodeZlib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->MinTime(0.5);
// The encoders take seconds each: a few runs are enough.
BENCHMARK(EncodeOursBest)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EncodeOursGreedy)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EncodeZlib9)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EncodeXz6)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
