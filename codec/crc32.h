#pragma once
// CRC-32 with the common IEEE polynomial (reflected 0xEDB88320), the value zip, PNG and
// zlib's crc32 give. Portable, no dependency: setup.exe carries its own. On x86 with the
// carry-less multiply (PCLMULQDQ) the bytes are folded 64 at a time, chosen at run time;
// elsewhere sixteen table lookups per sixteen bytes. Both give the same value.
#include <cstddef>
#include <cstdint>

// Continues Crc over Size bytes at Data. Start with 0; the result of one call is the Crc
// of the next, so a file checked block by block gives the same value as in one piece.
uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Size);

// The routine behind every CRC, slowest first. By default the fastest the processor runs;
// tests and benchmarks pin one to compare them on the same machine.
enum class TCrc32Engine { Table, CarrylessMultiply };
// Whether this build on this processor can run Engine.
bool Crc32Supports(TCrc32Engine Engine);
// Makes every later CRC go through Engine; false, with nothing changed, where it cannot.
bool Crc32Use(TCrc32Engine Engine);
// The engine chosen when none is pinned: the fastest that Crc32Supports.
TCrc32Engine Crc32Fastest();
