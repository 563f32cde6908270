#pragma once
// The payload's LZH stream: LZSS over a 4096-byte ring, literals and match lengths in one
// adaptive Huffman code of 314 symbols, offsets in a fixed prefix code for their upper six
// bits followed by the lower six bits. No header, no end marker: the caller names the size.
#include <cstdint>

#include "runtime/errors.h"

// The decoder asks for one byte at a time and hands out its bytes in runs of up to 4096.
// Read: fill Buffer with up to Count bytes, set Delivered; only Delivered == 1 counts,
// anything else stands for a 0 byte. Write: Count bytes in Buffer (1..4096; Buffer is the
// procedure's to change); Accepted is ignored.
using TLzhReadProc = void (*)(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered);
using TLzhWriteProc = void (*)(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted);

class ElzhException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "ElzhException"; }
};

inline constexpr const char* LzhNoMemoryMessage = "LZH : Cannot get memory for dictionary tables";
inline constexpr const char* LzhFreeFailedMessage = "LZH : Error freeing memory for dictionary tables";

// Produces Size bytes (a match may run up to 59 past it) unless ContinueFlag drops to 0,
// which is tested before every symbol.
void UnpackLzh(int32_t Size, TLzhReadProc Read, TLzhWriteProc Write);
