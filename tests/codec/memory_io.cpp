/*
 * Serves UnpackLzh's read and write procedures from the single global MemoryIo, and Unpack resets
 * that state and runs the decoder over a stream. Reads copy from Input at InputPos, capped by the
 * request, by Chunk and by what is left, and may misreport their count as Claim says. Writes
 * append to Output. Each procedure calls its hook last, so a test can watch or change MemoryIo
 * between calls.
 */
#include "tests/codec/memory_io.h"

#include <algorithm>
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
    if (Count == 0 || Count > LzhInputRun) throw std::logic_error("read of " + std::to_string(Count) + " bytes");
    ++MemoryIo.Reads;
    std::memset(Buffer, 0xA5, Count);  // junk that must not be taken
    // Once InputPos reaches the end, left is 0, so take is 0 and the read truthfully delivers
    // nothing.
    const size_t left = MemoryIo.Input.size() - MemoryIo.InputPos;
    const size_t take = std::min({size_t{Count}, size_t{MemoryIo.Chunk}, left});
    std::memcpy(Buffer, MemoryIo.Input.data() + MemoryIo.InputPos, take);
    MemoryIo.InputPos += take;
    Delivered = static_cast<uint16_t>(take);
    // Only reads that took bytes misreport; for example, with OneTooMany a request for 4 reports
    // 5. A read at the end still reports 0.
    if (take > 0 && MemoryIo.Claim != TMemoryIo::TClaim::Truth)
        Delivered = MemoryIo.Claim == TMemoryIo::TClaim::Nothing       ? 0
                    : MemoryIo.Claim == TMemoryIo::TClaim::OneTooMany ? static_cast<uint16_t>(Count + 1)
                                                                        : 0xFFFF;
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

std::vector<uint8_t> Unpack(std::vector<uint8_t> Stream, int32_t Size, uint16_t Chunk) {
    MemoryIo.Reset(std::move(Stream));
    MemoryIo.Chunk = Chunk;
    ContinueFlag = 1;
    UnpackLzh(Size, MemoryRead, MemoryWrite, &MemoryIo.Unread);
    return MemoryIo.Output;
}
