#include "codec/sha256.h"

#include <atomic>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QUORBEL_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Aligned so that the vector code takes four at a time in one aligned load.
alignas(64) constexpr uint32_t K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

constexpr uint32_t Initial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr uint32_t Rotr(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }

// Big-endian whatever the machine; compilers turn this into a load and a bswap on x86.
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void Store32(uint8_t* p, uint32_t V) {
    p[0] = static_cast<uint8_t>(V >> 24);
    p[1] = static_cast<uint8_t>(V >> 16);
    p[2] = static_cast<uint8_t>(V >> 8);
    p[3] = static_cast<uint8_t>(V);
}

constexpr uint32_t Ch(uint32_t E, uint32_t F, uint32_t G) { return G ^ (E & (F ^ G)); }
// Written so that a round's B ^ C is the A ^ B of the round before: unrolled, the compiler
// computes it once for both.
constexpr uint32_t Maj(uint32_t A, uint32_t B, uint32_t C) { return B ^ ((A ^ B) & (B ^ C)); }
constexpr uint32_t Sigma0(uint32_t A) { return Rotr(A, 2) ^ Rotr(A, 13) ^ Rotr(A, 22); }
constexpr uint32_t Sigma1(uint32_t E) { return Rotr(E, 6) ^ Rotr(E, 11) ^ Rotr(E, 25); }
constexpr uint32_t Small0(uint32_t W) { return Rotr(W, 7) ^ Rotr(W, 18) ^ (W >> 3); }
constexpr uint32_t Small1(uint32_t W) { return Rotr(W, 17) ^ Rotr(W, 19) ^ (W >> 10); }

// One round. Instead of moving the eight working variables along, the caller names them
// rotated by one per round, so a round writes only D and H.
inline void Round(uint32_t A, uint32_t B, uint32_t C, uint32_t& D, uint32_t E, uint32_t F, uint32_t G,
                  uint32_t& H, uint32_t KW) {
    const uint32_t t1 = H + Sigma1(E) + Ch(E, F, G) + KW;
    D += t1;
    H = t1 + Sigma0(A) + Maj(A, B, C);
}

// Runs Blocks whole 64-byte blocks at Data through the compression function. The schedule
// lives in a ring of sixteen words, each replaced by the next one as its round passes.
void BlocksPlain(uint32_t State[8], const uint8_t* Data, size_t Blocks) {
    for (; Blocks > 0; --Blocks, Data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = Load32(Data + 4 * i);
        uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
        uint32_t e = State[4], f = State[5], g = State[6], h = State[7];
        // Unrolled whole, so that the ring's indices are constants: an eighth faster here.
#pragma GCC unroll 8
        for (int i = 0; i < 64; i += 8) {
            if (i >= 16)
                for (int j = 0; j < 8; ++j) {
                    const int n = (i + j) & 15;
                    w[n] += Small1(w[(n + 14) & 15]) + w[(n + 9) & 15] + Small0(w[(n + 1) & 15]);
                }
            const int o = i & 15;
            Round(a, b, c, d, e, f, g, h, K[i + 0] + w[o + 0]);
            Round(h, a, b, c, d, e, f, g, K[i + 1] + w[o + 1]);
            Round(g, h, a, b, c, d, e, f, K[i + 2] + w[o + 2]);
            Round(f, g, h, a, b, c, d, e, K[i + 3] + w[o + 3]);
            Round(e, f, g, h, a, b, c, d, K[i + 4] + w[o + 4]);
            Round(d, e, f, g, h, a, b, c, K[i + 5] + w[o + 5]);
            Round(c, d, e, f, g, h, a, b, K[i + 6] + w[o + 6]);
            Round(b, c, d, e, f, g, h, a, K[i + 7] + w[o + 7]);
        }
        State[0] += a;
        State[1] += b;
        State[2] += c;
        State[3] += d;
        State[4] += e;
        State[5] += f;
        State[6] += g;
        State[7] += h;
    }
}

#ifdef QUORBEL_SHA_X86
// The 32-bit stack is not always 16-byte aligned where Windows calls us, so every routine
// that keeps vectors on the stack realigns it on entry there.
#ifdef __i386__
#define QUORBEL_SHA_ALIGN_ENTRY __attribute__((force_align_arg_pointer))
#else
#define QUORBEL_SHA_ALIGN_ENTRY
#endif
#define QUORBEL_SHA_INLINE inline __attribute__((always_inline))

// The x86 SHA extensions: two rounds per sha256rnds2, the message schedule four words at a
// time through sha256msg1/sha256msg2. Only this code is built for them, so setup.exe still
// runs on a processor without them.
#define QUORBEL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define QUORBEL_SHA_ENTRY QUORBEL_SHA_TARGET QUORBEL_SHA_ALIGN_ENTRY

// Four rounds with schedule words W. The instructions keep the state as two halves,
// ABEF and CDGH, each round pair taking its two words from the low half of its operand.
QUORBEL_SHA_TARGET inline void Rounds4(__m128i& Abef, __m128i& Cdgh, __m128i W, int Group) {
    const __m128i wk = _mm_add_epi32(W, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * Group)));
    Cdgh = _mm_sha256rnds2_epu32(Cdgh, Abef, wk);
    Abef = _mm_sha256rnds2_epu32(Abef, Cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

// The next four schedule words from the last sixteen, W0 the oldest four.
QUORBEL_SHA_TARGET inline __m128i Schedule(__m128i W0, __m128i W1, __m128i W2, __m128i W3) {
    return _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(W0, W1), _mm_alignr_epi8(W3, W2, 4)), W3);
}

QUORBEL_SHA_ENTRY void BlocksShaExtensions(uint32_t State[8], const uint8_t* Data, size_t Blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
    for (; Blocks > 0; --Blocks, Data += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        const auto* block = reinterpret_cast<const __m128i*>(Data);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(block), byteSwap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(block + 1), byteSwap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(block + 2), byteSwap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(block + 3), byteSwap);
        Rounds4(abef, cdgh, w0, 0);
        Rounds4(abef, cdgh, w1, 1);
        Rounds4(abef, cdgh, w2, 2);
        Rounds4(abef, cdgh, w3, 3);
        for (int group = 4; group < 16; group += 4) {
            w0 = Schedule(w0, w1, w2, w3);
            Rounds4(abef, cdgh, w0, group);
            w1 = Schedule(w1, w2, w3, w0);
            Rounds4(abef, cdgh, w1, group + 1);
            w2 = Schedule(w2, w3, w0, w1);
            Rounds4(abef, cdgh, w2, group + 2);
            w3 = Schedule(w3, w0, w1, w2);
            Rounds4(abef, cdgh, w3, group + 3);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(State + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Where the SHA extensions are missing: the rounds stay scalar (no vector instruction
// shortens their chain), but the 48 schedule words that are each made from four earlier ones
// are made four at a time in vector registers, by units that the rounds leave idle, each
// group while the rounds of the group before it run. In the plain code that schedule is about
// a quarter of the instructions. The vector code is built for its instruction set per function,
// so setup.exe still runs on any x86.
#define QUORBEL_SSE2_TARGET __attribute__((target("sse2")))
#define QUORBEL_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))

// Four rounds from the schedule words plus constants at WK, the working variables named
// rotated as in Round: the four after these take (E, F, G, H, A, B, C, D).
QUORBEL_SHA_INLINE void RoundsFrom(uint32_t& A, uint32_t& B, uint32_t& C, uint32_t& D, uint32_t& E, uint32_t& F,
                                   uint32_t& G, uint32_t& H, const uint32_t* WK) {
    Round(A, B, C, D, E, F, G, H, WK[0]);
    Round(H, A, B, C, D, E, F, G, WK[1]);
    Round(G, H, A, B, C, D, E, F, WK[2]);
    Round(F, G, H, A, B, C, D, E, WK[3]);
}

// Left to itself the compiler takes each word a round needs out of the vector register it
// just stored (two instructions) instead of loading it (folded into the round's add). This
// makes it forget what the memory holds. No difference was measurable on this project's
// wide machine, but on the narrower cores these routines are for, the extraction takes the
// ALU ports the rounds are short of, the load a port of its own.
QUORBEL_SHA_INLINE void ReadBackFromMemory() { __asm__ volatile("" ::: "memory"); }

// sigma0 and sigma1 of four words: there is no vector rotation before AVX-512, so each
// rotation is two shifts.
QUORBEL_SSE2_TARGET QUORBEL_SHA_INLINE __m128i Small0x4(__m128i W) {
    return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(W, 7), _mm_slli_epi32(W, 25)),
                                       _mm_xor_si128(_mm_srli_epi32(W, 18), _mm_slli_epi32(W, 14))),
                         _mm_srli_epi32(W, 3));
}

QUORBEL_SSE2_TARGET QUORBEL_SHA_INLINE __m128i Small1x4(__m128i W) {
    return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(W, 17), _mm_slli_epi32(W, 15)),
                                       _mm_xor_si128(_mm_srli_epi32(W, 19), _mm_slli_epi32(W, 13))),
                         _mm_srli_epi32(W, 10));
}

// The next four schedule words W[t..t+3] from the sixteen before them in W0..W3, W0 the
// oldest. W[t+2] and W[t+3] take sigma1 of W[t] and W[t+1], so that term comes in two
// halves, the missing half of each a zero word, whose sigma1 is zero.
QUORBEL_SSE2_TARGET QUORBEL_SHA_INLINE __m128i NextWords(__m128i W0, __m128i W1, __m128i W2, __m128i W3) {
    // W[t-15..t-12] and W[t-7..t-4]: one word on from W0 and from W2 (SSE2 has no palignr;
    // the shifts are a small part of a round's work, not worth a routine of their own for
    // SSSE3).
    const __m128i back15 = _mm_or_si128(_mm_srli_si128(W0, 4), _mm_slli_si128(W1, 12));
    const __m128i back7 = _mm_or_si128(_mm_srli_si128(W2, 4), _mm_slli_si128(W3, 12));
    __m128i w = _mm_add_epi32(_mm_add_epi32(W0, Small0x4(back15)), back7);
    w = _mm_add_epi32(w, Small1x4(_mm_srli_si128(W3, 8)));  // W[t], W[t+1] whole
    return _mm_add_epi32(w, Small1x4(_mm_slli_si128(w, 8)));
}

// Four big-endian words: bytes swapped within each half-word, then the halves.
QUORBEL_SSE2_TARGET QUORBEL_SHA_INLINE __m128i LoadWords(const uint8_t* Data) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data));
    x = _mm_or_si128(_mm_srli_epi16(x, 8), _mm_slli_epi16(x, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}

// One block with its schedule made four words at a time. WK: room for 64 words, 16-byte
// aligned.
QUORBEL_SSE2_TARGET QUORBEL_SHA_INLINE void BlockVector(uint32_t State[8], const uint8_t* Data, uint32_t* WK) {
    __m128i w[4] = {LoadWords(Data), LoadWords(Data + 16), LoadWords(Data + 32), LoadWords(Data + 48)};
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
    uint32_t e = State[4], f = State[5], g = State[6], h = State[7];
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
        __m128i& x = w[group & 3];
        const auto* k = reinterpret_cast<const __m128i*>(K + 4 * group);
        _mm_store_si128(reinterpret_cast<__m128i*>(WK + 4 * group), _mm_add_epi32(x, _mm_load_si128(k)));
        ReadBackFromMemory();
        // The group four on, made while the rounds below run.
        if (group < 12) x = NextWords(x, w[(group + 1) & 3], w[(group + 2) & 3], w[(group + 3) & 3]);
        if (group & 1)
            RoundsFrom(e, f, g, h, a, b, c, d, WK + 4 * group);
        else
            RoundsFrom(a, b, c, d, e, f, g, h, WK + 4 * group);
    }
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
    State[4] += e;
    State[5] += f;
    State[6] += g;
    State[7] += h;
}

QUORBEL_SSE2_TARGET QUORBEL_SHA_ALIGN_ENTRY void BlocksSse2(uint32_t State[8], const uint8_t* Data, size_t Blocks) {
    alignas(16) uint32_t wk[64];
    for (; Blocks > 0; --Blocks, Data += 64) BlockVector(State, Data, wk);
}

// The same code built for processors with AVX2, which all have BMI1 and BMI2 too: the
// vector instructions take three operands (no copies before the shifts), rorx rotates
// without a copy and andn shortens Ch. Two blocks' schedules in the two halves of an AVX2
// register, made during the first block's rounds, were tried and were slower here (0.50
// against 0.59 GB/s): the rounds, not the schedule, set the pace.
QUORBEL_AVX2_TARGET QUORBEL_SHA_ALIGN_ENTRY void BlocksAvx2(uint32_t State[8], const uint8_t* Data, size_t Blocks) {
    alignas(16) uint32_t wk[64];
    for (; Blocks > 0; --Blocks, Data += 64) BlockVector(State, Data, wk);
}

// What this processor offers, from CPUID, and whether the system saves the YMM state
// (XGETBV), without which every AVX instruction faults.
struct TCpu {
    bool Sse2 = false;
    bool Avx2 = false;
    bool ShaExtensions = false;
};

TCpu Cpu() {
    TCpu cpu;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
    cpu.Sse2 = (d & (1u << 26)) != 0;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19), osXsave = c & (1u << 27), avx = c & (1u << 28);
    unsigned leaf7 = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) leaf7 = b;
    bool ymmSaved = false;
    if (osXsave && avx) {
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        ymmSaved = (low & 6) == 6;  // the XMM and the YMM state
    }
    // AVX2 (leaf 7, EBX bit 5), BMI1 (bit 3), BMI2 (bit 8).
    cpu.Avx2 = ymmSaved && (leaf7 & (1u << 5)) && (leaf7 & (1u << 3)) && (leaf7 & (1u << 8));
    // The SHA extensions (bit 29) with the SSSE3 and SSE4.1 that the code around them uses.
    cpu.ShaExtensions = ssse3 && sse41 && (leaf7 & (1u << 29));
    return cpu;
}
#endif

using TBlocks = void (*)(uint32_t State[8], const uint8_t* Data, size_t Blocks);

TBlocks Routine(TSha256Engine Engine) {
#ifdef QUORBEL_SHA_X86
    const TCpu cpu = Cpu();
    switch (Engine) {
    case TSha256Engine::Plain: return BlocksPlain;
    case TSha256Engine::Sse2: return cpu.Sse2 ? BlocksSse2 : nullptr;
    case TSha256Engine::Avx2: return cpu.Avx2 ? BlocksAvx2 : nullptr;
    case TSha256Engine::ShaExtensions: return cpu.ShaExtensions ? BlocksShaExtensions : nullptr;
    }
    return nullptr;
#else
    return Engine == TSha256Engine::Plain ? BlocksPlain : nullptr;
#endif
}

// The fastest routine this processor runs: the engines are listed from slowest to fastest.
TSha256Engine Fastest() {
    for (auto engine : {TSha256Engine::ShaExtensions, TSha256Engine::Avx2, TSha256Engine::Sse2})
        if (Routine(engine) != nullptr) return engine;
    return TSha256Engine::Plain;
}

// Chosen on the first hash (no work before main, no order of initialisation to mind);
// atomic only so that a hash on another thread at that moment is no data race.
std::atomic<TBlocks> Chosen{nullptr};

void Blocks(uint32_t State[8], const uint8_t* Data, size_t Count) {
    if (Count == 0) return;
    TBlocks routine = Chosen.load(std::memory_order_relaxed);
    if (routine == nullptr) {
        routine = Routine(Fastest());
        Chosen.store(routine, std::memory_order_relaxed);
    }
    routine(State, Data, Count);
}

}  // namespace

void Sha256Init(TSha256& Hash) {
    std::memcpy(Hash.State, Initial, sizeof Initial);
    Hash.Length = 0;
    Hash.Used = 0;
}

void Sha256Update(TSha256& Hash, const void* Data, size_t Size) {
    if (Size == 0) return;  // Data may then be null, which memcpy must not see
    const auto* p = static_cast<const uint8_t*>(Data);
    Hash.Length += Size;
    if (Hash.Used > 0) {
        const size_t take = Size < 64 - Hash.Used ? Size : 64 - Hash.Used;
        std::memcpy(Hash.Buffer + Hash.Used, p, take);
        Hash.Used += take;
        p += take;
        Size -= take;
        if (Hash.Used < 64) return;
        Blocks(Hash.State, Hash.Buffer, 1);
        Hash.Used = 0;
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    Blocks(Hash.State, p, Size / 64);
    p += Size / 64 * 64;
    Size %= 64;
    if (Size > 0) std::memcpy(Hash.Buffer, p, Size);
    Hash.Used = Size;
}

void Sha256Final(TSha256& Hash, uint8_t Digest[32]) {
    // 0x80, zeros up to 8 bytes before a block's end, then the length in bits, big-endian;
    // a block that has no room for the length left gets a second one.
    const uint64_t bits = Hash.Length * 8;
    Hash.Buffer[Hash.Used++] = 0x80;
    if (Hash.Used > 56) {
        std::memset(Hash.Buffer + Hash.Used, 0, 64 - Hash.Used);
        Blocks(Hash.State, Hash.Buffer, 1);
        Hash.Used = 0;
    }
    std::memset(Hash.Buffer + Hash.Used, 0, 56 - Hash.Used);
    Store32(Hash.Buffer + 56, static_cast<uint32_t>(bits >> 32));
    Store32(Hash.Buffer + 60, static_cast<uint32_t>(bits));
    Blocks(Hash.State, Hash.Buffer, 1);
    for (int i = 0; i < 8; ++i) Store32(Digest + 4 * i, Hash.State[i]);
}

bool Sha256Supports(TSha256Engine Engine) { return Routine(Engine) != nullptr; }

TSha256Engine Sha256Fastest() { return Fastest(); }

bool Sha256Use(TSha256Engine Engine) {
    const TBlocks routine = Routine(Engine);
    if (routine == nullptr) return false;
    Chosen.store(routine, std::memory_order_relaxed);
    return true;
}

void Sha256(const void* Data, size_t Size, uint8_t Digest[32]) {
    TSha256 hash;
    Sha256Init(hash);
    Sha256Update(hash, Data, Size);
    Sha256Final(hash, Digest);
}
