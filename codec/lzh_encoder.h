#pragma once
// Encoder of the payload's LZH stream (see lzh_decoder.h): same ring, same adaptive tree.
// Every stream it makes decodes with UnpackLzh to exactly the input.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class TLzhParse {
    Greedy,  // longest match at each position
    Best,    // what the packaging tool uses: a better parse for smaller disks
};

struct TLzhEncodeOptions {
    TLzhParse Parse = TLzhParse::Best;
    // Called now and then with the input bytes consumed so far; may be empty.
    std::function<void(size_t Done, size_t Total)> Progress;
};

std::vector<uint8_t> EncodeLzh(const uint8_t* Data, size_t Size, const TLzhEncodeOptions& Options = {});
