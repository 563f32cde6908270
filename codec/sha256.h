#pragma once
// SHA-256 (FIPS 180-4). Portable, no dependency: setup.exe carries its own, as it does its
// CRC-32. On x86 the blocks go through the fastest routine the processor runs, chosen at run
// time: the SHA extensions, else scalar rounds with the message schedule in vector registers
// (AVX2, else SSE2); elsewhere plain code. All give the same digest.
#include <cstddef>
#include <cstdint>

// The running state of one hash: fed in pieces of any size, the digest is that of the whole.
struct TSha256 {
    uint32_t State[8];
    uint64_t Length;     // bytes fed so far
    uint8_t Buffer[64];  // the start of a block not yet complete
    size_t Used;         // bytes of it in use
};

void Sha256Init(TSha256& Hash);
void Sha256Update(TSha256& Hash, const void* Data, size_t Size);
// Writes the digest and leaves Hash spent: Sha256Init it again for another message.
void Sha256Final(TSha256& Hash, uint8_t Digest[32]);

// The digest of Size bytes at Data in one call.
void Sha256(const void* Data, size_t Size, uint8_t Digest[32]);

// The block routine behind every hash, slowest first. By default the fastest the processor
// runs (Sha256Fastest); tests and benchmarks pin one to compare them on the same machine.
// Sse2 and Avx2 keep the rounds scalar and make the message schedule in vector registers;
// Avx2 is the same code in the encoding of processors with AVX2, with BMI1 and BMI2 in the
// rounds.
enum class TSha256Engine { Plain, Sse2, Avx2, ShaExtensions };
// Whether this build on this processor can run Engine.
bool Sha256Supports(TSha256Engine Engine);
// Makes every later block go through Engine; false, with nothing changed, where it cannot.
bool Sha256Use(TSha256Engine Engine);
// The engine chosen when none is pinned: the fastest that Sha256Supports.
TSha256Engine Sha256Fastest();
