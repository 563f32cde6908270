#include "tests/codec/memory_io.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/run_state.h"

TMemoryIo MemoryIo;

void TMemoryIo::Reset(std::vector<uint8_t> Stream) {
    *this = TMemoryIo{};
    Input = std::move(Stream);
}

void MemoryRead(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    // The decoder asks for one byte at a time; anything else is a fault the tests must see.
    if (Count != 1) throw std::logic_error("read of more than one byte");
    ++MemoryIo.Reads;
    if (MemoryIo.InputPos < MemoryIo.Input.size()) {
        *Buffer = MemoryIo.Input[MemoryIo.InputPos++];
        Delivered = MemoryIo.DeliveredCount;
    } else {
        *Buffer = 0xA5;  // junk that must not be taken
        Delivered = 0;
    }
    if (MemoryIo.OnRead) MemoryIo.OnRead();
}

void MemoryWrite(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    // The decoder hands out at most one lap of its ring at a time, and never nothing.
    if (Count == 0 || Count > 4096) throw std::logic_error("write of " + std::to_string(Count) + " bytes");
    ++MemoryIo.Writes;
    MemoryIo.Output.insert(MemoryIo.Output.end(), Buffer, Buffer + Count);
    std::memset(Buffer, 0x5A, Count);  // the decoder's ring must not depend on what Write does to its copy
    Accepted = Count;
    if (MemoryIo.OnWrite) MemoryIo.OnWrite();
}

std::vector<uint8_t> Unpack(std::vector<uint8_t> Stream, int32_t Size) {
    MemoryIo.Reset(std::move(Stream));
    ContinueFlag = 1;
    UnpackLzh(Size, MemoryRead, MemoryWrite);
    return MemoryIo.Output;
}
