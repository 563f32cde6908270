#pragma once
// CRC-32 with the common IEEE polynomial (reflected 0xEDB88320), the value zip, PNG and
// zlib's crc32 give. Portable, no dependency: setup.exe carries its own.
#include <cstddef>
#include <cstdint>

// Continues Crc over Size bytes at Data. Start with 0; the result of one call is the Crc
// of the next, so a file checked block by block gives the same value as in one piece.
uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Size);
