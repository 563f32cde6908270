#pragma once
// The payload's LZH stream: LZSS over a 4096-byte ring, literals and match lengths in one
// adaptive Huffman code of 314 symbols, offsets in a fixed prefix code for their upper six
// bits followed by the lower six bits. No header, no end marker: the caller names the size.
#include <cstdint>

#include "runtime/errors.h"

// The decoder asks for its input in runs of up to LzhInputRun bytes and hands out its
// output in runs of up to 4096.
// Read: fill Buffer with up to Count bytes, set Delivered to how many; a request that
// delivers 0, or more than Count, stands for one 0 byte (so a one-byte request that
// delivers anything but 1 does). Fewer than Count is no end: the decoder asks again when it
// has taken them. Write: Count bytes in Buffer (1..4096; Buffer is the procedure's to
// change); Accepted is ignored.
using TLzhReadProc = void (*)(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered);
using TLzhWriteProc = void (*)(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted);

class ElzhException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "ElzhException"; }
};

inline constexpr const char* LzhNoMemoryMessage = "LZH : Cannot get memory for dictionary tables";
inline constexpr const char* LzhFreeFailedMessage = "LZH : Error freeing memory for dictionary tables";

inline constexpr uint16_t LzhInputRun = 2048;

// Produces Size bytes (a match may run up to 59 past it) unless ContinueFlag drops to 0,
// which is tested before every symbol. Unread, when given, is set to the delivered bytes
// the decoder did not take: those after the stream's last byte that it needed, in its
// last request (the bytes taken are the delivered ones less these).
void UnpackLzh(int32_t Size, TLzhReadProc Read, TLzhWriteProc Write, uint32_t* Unread = nullptr);
