#pragma once
// Deterministic inputs for the codec tests.
#include <cstddef>
#include <cstdint>
#include <vector>

// The generator of the golden values: x := x * 1664525 + 1013904223 (mod 2^32).
class TLcg {
public:
    explicit TLcg(uint32_t Seed) : State(Seed) {}
    uint32_t Next() { return State = State * 1664525u + 1013904223u; }

private:
    uint32_t State;
};

std::vector<uint8_t> RandomBytes(size_t Size, uint32_t Seed);

// Something like a product's files: text of words, tables of binary records, code-like
// bytes, runs of one byte and stretches of noise, in chunks of changing kind.
std::vector<uint8_t> MixedData(size_t Size, uint32_t Seed);

uint64_t Fnv1a64(const std::vector<uint8_t>& Bytes);
