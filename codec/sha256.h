#pragma once
// SHA-256 (FIPS 180-4). Portable, no dependency: setup.exe carries its own, as it does its
// CRC-32. Where the processor has the x86 SHA extensions the blocks go through them, chosen
// at run time; elsewhere plain code. Both give the same digest.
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

// The block routine behind every hash. By default the SHA extensions where the processor has
// them, else Plain; tests and benchmarks pin one to compare both on the same machine.
enum class TSha256Engine { Plain, ShaExtensions };
// Whether this build on this processor can run Engine.
bool Sha256Supports(TSha256Engine Engine);
// Makes every later block go through Engine; false, with nothing changed, where it cannot.
bool Sha256Use(TSha256Engine Engine);
