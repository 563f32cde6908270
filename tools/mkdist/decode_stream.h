#pragma once
// Runs the setup's own decoder over a stream held in memory.
#include <cstdint>
#include <vector>

struct TDecoded {
    std::vector<uint8_t> Bytes;  // exactly the size asked for
    // Input bytes the decoder took (a request past the end counts as one 0 byte; bytes it
    // was given and did not take do not count). A whole stream made by the encoder is read to its
    // last byte and at most two bytes beyond it (the bit reservoir's look-ahead); more
    // means the stream is cut short, fewer that bytes follow its end.
    uint64_t BytesRequested = 0;
};

// Throws TMkdistError when the decoder raises ElzhException.
TDecoded DecodeStream(const std::vector<uint8_t>& Stream, int32_t Size);

inline constexpr uint64_t DecoderLookAhead = 2;
