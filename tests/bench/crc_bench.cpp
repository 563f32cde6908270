// CRC-32: ours (codec/crc32.cpp, the routine setup.exe carries: the carry-less fold where
// the processor has it, and its table) beside zlib's crc32 on the same buffers, in bytes
// per second of input. Also ours on 2048-byte pieces, the payload pages' blocks. Figures only: nothing here passes or fails.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>

#include "codec/crc32.h"
#include "tests/bench/throughput.h"

namespace {

void CrcOurs(benchmark::State& State) {
    const auto size = static_cast<size_t>(State.range(0));
    const uint8_t* data = Buffer(size).data();
    for (auto _ : State) benchmark::DoNotOptimize(Crc32Update(0, data, size));
    Report(State, size);
}

// Ours through the table, as on a processor without the carry-less multiply.
void CrcOursTable(benchmark::State& State) {
    const auto size = static_cast<size_t>(State.range(0));
    const uint8_t* data = Buffer(size).data();
    Crc32Use(TCrc32Engine::Table);
    for (auto _ : State) benchmark::DoNotOptimize(Crc32Update(0, data, size));
    Crc32Use(Crc32Fastest());
    Report(State, size);
}

void CrcZlib(benchmark::State& State) {
    const auto size = static_cast<size_t>(State.range(0));
    const uint8_t* data = Buffer(size).data();
    for (auto _ : State) benchmark::DoNotOptimize(crc32(0, data, static_cast<uInt>(size)));
    Report(State, size);
}

}  // namespace

BENCHMARK(CrcOurs)->Arg(2048)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(CrcOursTable)->Arg(2048)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(CrcZlib)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
