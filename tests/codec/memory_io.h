#pragma once
// The decoder's byte procedures over memory, with counters and hooks for the tests. The
// procedures are plain function pointers, so their state is one process-wide object.
#include <cstdint>
#include <functional>
#include <vector>

#include "codec/lzh_decoder.h"

struct TMemoryIo {
    std::vector<uint8_t> Input;
    size_t InputPos = 0;
    std::vector<uint8_t> Output;
    int Reads = 0;
    int Writes = 0;
    // The most bytes a read delivers: the decoder's whole request, or 1 for the tests that
    // count the bytes taken as reads. Past the end of Input every read delivers 0.
    uint16_t Chunk = LzhInputRun;
    // What a read that has bytes claims to have delivered: the truth, or nothing, one byte
    // more than asked for, or 0xFFFF.
    enum class TClaim { Truth, Nothing, OneTooMany, Most } Claim = TClaim::Truth;
    uint32_t Unread = 0;  // Unpack: the delivered bytes the decoder did not take
    std::function<void()> OnRead;   // after each read
    std::function<void()> OnWrite;  // after each write

    void Reset(std::vector<uint8_t> Stream);
};

extern TMemoryIo MemoryIo;

void MemoryRead(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered);
void MemoryWrite(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted);

// Resets MemoryIo to Stream, raises ContinueFlag and unpacks Size bytes, reads delivering
// at most Chunk bytes; the output.
std::vector<uint8_t> Unpack(std::vector<uint8_t> Stream, int32_t Size, uint16_t Chunk = LzhInputRun);
