#include "codec/crc32.h"

#include <array>

namespace {

constexpr uint32_t Polynomial = 0xEDB88320;  // reflected 0x04C11DB7
constexpr int Slices = 16;

// Table[0] is the classic byte-at-a-time table. Table[k][b] is the CRC of byte b followed
// by k zero bytes, so sixteen lookups, one per input byte and all independent of each
// other, advance the CRC over sixteen bytes at once. Built by the compiler: setup.exe has
// no start-up work and no order of static initialisation to worry about.
using TTables = std::array<std::array<uint32_t, 256>, Slices>;

constexpr TTables MakeTables() {
    TTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ Polynomial : c >> 1;
        t[0][b] = c;
    }
    for (uint32_t b = 0; b < 256; ++b)
        for (int k = 1; k < Slices; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr TTables Table = MakeTables();

static_assert(Table[0][1] == 0x77073096 && Table[0][255] == 0x2D02EF8D, "CRC-32 table");

// Little-endian whatever the machine; compilers turn this into one unaligned load on x86.
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Size) {
    const auto* p = static_cast<const uint8_t*>(Data);
    uint32_t c = ~Crc;
    while (Size >= Slices) {
        const uint32_t a = Load32(p) ^ c;
        const uint32_t b = Load32(p + 4);
        const uint32_t d = Load32(p + 8);
        const uint32_t e = Load32(p + 12);
        c = Table[15][a & 0xFF] ^ Table[14][(a >> 8) & 0xFF] ^ Table[13][(a >> 16) & 0xFF] ^ Table[12][a >> 24] ^
            Table[11][b & 0xFF] ^ Table[10][(b >> 8) & 0xFF] ^ Table[9][(b >> 16) & 0xFF] ^ Table[8][b >> 24] ^
            Table[7][d & 0xFF] ^ Table[6][(d >> 8) & 0xFF] ^ Table[5][(d >> 16) & 0xFF] ^ Table[4][d >> 24] ^
            Table[3][e & 0xFF] ^ Table[2][(e >> 8) & 0xFF] ^ Table[1][(e >> 16) & 0xFF] ^ Table[0][e >> 24];
        p += Slices;
        Size -= Slices;
    }
    while (Size-- > 0) c = (c >> 8) ^ Table[0][(c ^ *p++) & 0xFF];
    return ~c;
}
