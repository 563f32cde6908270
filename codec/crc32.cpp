#include "codec/crc32.h"

#include <array>
#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QUORBEL_CRC_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// The register c (the CRC without its final inversion) carried over Size bytes.
uint32_t TableRegister(uint32_t c, const uint8_t* p, size_t Size) {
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
    return c;
}

using TRoutine = uint32_t (*)(uint32_t c, const uint8_t* p, size_t Size);

#ifdef QUORBEL_CRC_X86
// Folding with the carry-less multiply. The bytes are taken as one polynomial over GF(2),
// the first byte's lowest bit its highest coefficient (the reflected order of this CRC).
// A 16-byte piece loaded little-endian then holds x^127 in bit 0 and x^0 in bit 127; its
// low half H the coefficients x^127..x^64, its high half L x^63..x^0. The register's CRC
// is the message times x^32 modulo P, so any value congruent to the message modulo P will
// do until the end: to move a piece A = H x^64 + L by D bits toward the end, replace it by
// H (x^(64+D) mod P) + L (x^D mod P), a polynomial of fewer than 96 bits, and add the piece
// found there. The product of two such reflected 64-bit halves comes out one place short
// (bit k of the 128-bit product stands for x^(126-k), not x^(127-k)), so each constant is
// x^(e-1) mod P for the x^e it stands for. Four pieces are carried 64 bytes at a time, as
// four chains of multiplies that the processor overlaps, then folded into one; its 16 bytes
// through the table give the register (the table's step is exactly "times x^32 mod P").

// x^e mod P, P = x^32 + 0x04C11DB7, in the ordinary order (bit d = x^d).
constexpr uint32_t XPowerModP(unsigned e) {
    uint32_t r = 1;  // x^0
    for (unsigned i = 0; i < e; ++i) r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0u);
    return r;
}

// x^(e-1) mod P as a reflected 64-bit half: x^d in bit 63 - d.
constexpr uint64_t FoldConstant(unsigned e) {
    const uint32_t r = XPowerModP(e - 1);
    uint64_t reflected = 0;
    for (unsigned d = 0; d < 32; ++d)
        if (r & (1u << d)) reflected |= uint64_t{1} << (63 - d);
    return reflected;
}

static_assert(XPowerModP(32) == 0x04C11DB7u && XPowerModP(31) == 0x80000000u, "x^e mod P");

// {H's constant, L's constant} for a move of D bits.
constexpr uint64_t Fold512[2] = {FoldConstant(64 + 512), FoldConstant(512)};
constexpr uint64_t Fold128[2] = {FoldConstant(64 + 128), FoldConstant(128)};

#define QUORBEL_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

QUORBEL_CLMUL_TARGET inline __m128i Fold(__m128i A, __m128i K, __m128i Next) {
    const __m128i high = _mm_clmulepi64_si128(A, K, 0x00);  // H times H's constant
    const __m128i low = _mm_clmulepi64_si128(A, K, 0x11);   // L times L's constant
    return _mm_xor_si128(_mm_xor_si128(high, low), Next);
}

QUORBEL_CLMUL_TARGET inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QUORBEL_CLMUL_TARGET uint32_t CarrylessRegister(uint32_t c, const uint8_t* p, size_t Size) {
    // Below 128 bytes the set-up and the last folds cost more than the table.
    if (Size < 128) return TableRegister(c, p, Size);
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(Fold512[1]), static_cast<long long>(Fold512[0]));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(Fold128[1]), static_cast<long long>(Fold128[0]));
    // The register so far goes into the first four bytes, as the table's step adds it.
    __m128i a0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i a1 = Load(p + 16), a2 = Load(p + 32), a3 = Load(p + 48);
    p += 64;
    Size -= 64;
    while (Size >= 64) {
        a0 = Fold(a0, k512, Load(p));
        a1 = Fold(a1, k512, Load(p + 16));
        a2 = Fold(a2, k512, Load(p + 32));
        a3 = Fold(a3, k512, Load(p + 48));
        p += 64;
        Size -= 64;
    }
    __m128i a = Fold(Fold(Fold(a0, k128, a1), k128, a2), k128, a3);
    while (Size >= 16) {
        a = Fold(a, k128, Load(p));
        p += 16;
        Size -= 16;
    }
    alignas(16) uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), a);
    return TableRegister(TableRegister(0, folded, 16), p, Size);
}

bool HasCarrylessMultiply() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & (1u << 1)) != 0 && (d & (1u << 26)) != 0;  // PCLMULQDQ, SSE2
}
#endif

TRoutine Routine(TCrc32Engine Engine) {
    switch (Engine) {
    case TCrc32Engine::Table: return TableRegister;
    case TCrc32Engine::CarrylessMultiply:
#ifdef QUORBEL_CRC_X86
        return HasCarrylessMultiply() ? CarrylessRegister : nullptr;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

TCrc32Engine Fastest() {
    return Routine(TCrc32Engine::CarrylessMultiply) != nullptr ? TCrc32Engine::CarrylessMultiply
                                                                : TCrc32Engine::Table;
}

// Chosen on the first CRC (no work before main, no order of initialisation to mind);
// atomic only so that a CRC on another thread at that moment is no data race.
std::atomic<TRoutine> Chosen{nullptr};

}  // namespace

uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Size) {
    if (Size == 0) return Crc;
    TRoutine routine = Chosen.load(std::memory_order_relaxed);
    if (routine == nullptr) {
        routine = Routine(Fastest());
        Chosen.store(routine, std::memory_order_relaxed);
    }
    return ~routine(~Crc, static_cast<const uint8_t*>(Data), Size);
}

bool Crc32Supports(TCrc32Engine Engine) { return Routine(Engine) != nullptr; }

TCrc32Engine Crc32Fastest() { return Fastest(); }

bool Crc32Use(TCrc32Engine Engine) {
    const TRoutine routine = Routine(Engine);
    if (routine == nullptr) return false;
    Chosen.store(routine, std::memory_order_relaxed);
    return true;
}
