// CRC-32: ours (payload/crc32.cpp, the routine setup.exe carries) beside zlib's crc32 on the
// same buffers, in bytes per second of input. Figures only: nothing here passes or fails.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "payload/crc32.h"

namespace {

const std::vector<uint8_t>& Buffer(size_t Size) {
    static std::vector<uint8_t> bytes;
    if (bytes.size() < Size) {
        std::mt19937 random(1);
        bytes.resize(Size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    }
    return bytes;
}

void Report(benchmark::State& State, size_t Size) {
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
    State.counters["GB/s"] = benchmark::Counter(static_cast<double>(Size) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void CrcOurs(benchmark::State& State) {
    const auto size = static_cast<size_t>(State.range(0));
    const uint8_t* data = Buffer(size).data();
    for (auto _ : State) benchmark::DoNotOptimize(Crc32Update(0, data, size));
    Report(State, size);
}

void CrcZlib(benchmark::State& State) {
    const auto size = static_cast<size_t>(State.range(0));
    const uint8_t* data = Buffer(size).data();
    for (auto _ : State) benchmark::DoNotOptimize(crc32(0, data, static_cast<uInt>(size)));
    Report(State, size);
}

}  // namespace

BENCHMARK(CrcOurs)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(CrcZlib)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
