#pragma once
// A change made on purpose that a CRC-32 does not see: CRC-32 is affine in the bits of the
// data, so after any change four bytes can be chosen that bring back the old CRC. What the
// check values' SHA-256 is there for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/crc32.h"

namespace crc_forge {

// Sets the four bytes at Fix so that the CRC-32 of Bytes is Target.
inline void ChooseFourBytes(std::vector<uint8_t>& Bytes, size_t Fix, uint32_t Target) {
    auto crcWith = [&](uint32_t X) {
        for (int i = 0; i < 4; ++i) Bytes[Fix + i] = static_cast<uint8_t>(X >> (8 * i));
        return Crc32Update(0, Bytes.data(), Bytes.size());
    };
    const uint32_t base = crcWith(0);
    // A basis of the columns by their highest bit, each with the bits of X that make it.
    uint32_t vector[32] = {}, makes[32] = {};
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t v = crcWith(1u << bit) ^ base, m = 1u << bit;
        for (int top = 31; top >= 0 && v != 0; --top) {
            if (!(v >> top & 1)) continue;
            if (vector[top] == 0) {
                vector[top] = v;
                makes[top] = m;
                break;
            }
            v ^= vector[top];
            m ^= makes[top];
        }
    }
    uint32_t want = Target ^ base, x = 0;
    for (int top = 31; top >= 0; --top)
        if ((want >> top & 1) && vector[top] != 0) {
            want ^= vector[top];
            x ^= makes[top];
        }
    crcWith(x);
}

// Changes the byte at At and keeps size and CRC-32 by choosing the four bytes behind it.
inline void AlterKeepingCrc(std::vector<uint8_t>& Bytes, size_t At) {
    const uint32_t crc = Crc32Update(0, Bytes.data(), Bytes.size());
    Bytes[At] ^= 0x5A;
    ChooseFourBytes(Bytes, At + 1, crc);
}

}  // namespace crc_forge
