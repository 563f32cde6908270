#pragma once
// What the checksum benchmarks share: the same random input for every contender, and the
// rate reported in GB/s of input.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Size bytes of fixed pseudo-random input, made once and shared by every case.
inline const std::vector<uint8_t>& Buffer(size_t Size) {
    static std::vector<uint8_t> bytes;
    if (bytes.size() < Size) {
        std::mt19937 random(1);
        bytes.resize(Size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    }
    return bytes;
}

inline void Report(benchmark::State& State, size_t Size) {
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
    State.counters["GB/s"] = benchmark::Counter(static_cast<double>(Size) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
