// The archive-end check of the Unpack page stops the installation when the decoder asks
// for a second byte past the archive's end. That is sound only if a whole stream never
// does: the bit reader tops itself up while it holds 8 bits or fewer, so it may ask for
// one byte beyond the last one whose bits it uses, never two.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/lzh_decoder.h"
#include "codec/lzh_encoder.h"
#include "runtime/run_state.h"

namespace {

const std::vector<uint8_t>* Stream = nullptr;
size_t NextByte = 0;
size_t PastEnd = 0;
std::vector<uint8_t> Output;

void CountingRead(uint8_t* Buffer, uint16_t, uint16_t& Delivered) {
    if (NextByte < Stream->size()) {
        *Buffer = (*Stream)[NextByte++];
        Delivered = 1;
    } else {
        ++PastEnd;
        Delivered = 0;
    }
}

void CollectingWrite(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    Output.insert(Output.end(), Buffer, Buffer + Count);
    Accepted = Count;
}

std::vector<uint8_t> Sample(size_t Size, uint32_t Seed, int Kind) {
    std::vector<uint8_t> data(Size);
    uint32_t state = Seed * 747796405u + 1;
    for (size_t i = 0; i < Size; ++i) {
        state = state * 1664525u + 1013904223u;
        switch (Kind) {
        case 0: data[i] = static_cast<uint8_t>(state >> 24); break;                   // noise
        case 1: data[i] = ' '; break;                                                  // the preset ring
        case 2: data[i] = static_cast<uint8_t>("abcab"[i % 5]); break;                // short repeats
        default: data[i] = static_cast<uint8_t>((state >> 28) < 3 ? state >> 16 : 'a' + i % 7); break;
        }
    }
    return data;
}

TEST(ReadAheadTest, WholeStreamsAskForAtMostOneBytePastTheirEnd) {
    size_t worst = 0;
    int streams = 0;
    for (int parse = 0; parse < 2; ++parse) {
        TLzhEncodeOptions options;
        options.Parse = parse == 0 ? TLzhParse::Greedy : TLzhParse::Best;
        for (int kind = 0; kind < 4; ++kind) {
            for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{60}, size_t{61}, size_t{255},
                                size_t{1000}, size_t{4096}, size_t{40000}}) {
                for (uint32_t seed = 1; seed <= 5; ++seed) {
                    const std::vector<uint8_t> data = Sample(size, seed + uint32_t(kind) * 100, kind);
                    const std::vector<uint8_t> encoded = EncodeLzh(data.data(), data.size(), options);
                    Stream = &encoded;
                    NextByte = PastEnd = 0;
                    Output.clear();
                    ContinueFlag = 1;
                    UnpackLzh(static_cast<int32_t>(data.size()), CountingRead, CollectingWrite);
                    ASSERT_EQ(Output, data) << "kind " << kind << " size " << size;
                    ASSERT_EQ(NextByte, encoded.size()) << "every byte of the stream is used";
                    ASSERT_LE(PastEnd, 1u) << "kind " << kind << " size " << size << " seed " << seed;
                    worst = std::max(worst, PastEnd);
                    ++streams;
                }
            }
        }
    }
    EXPECT_EQ(worst, 1u) << "some stream of " << streams << " does use its one byte of read-ahead";
}

}  // namespace
