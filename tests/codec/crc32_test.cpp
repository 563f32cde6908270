// CRC-32: known values, and each routine this processor runs (the sliced table, the
// carry-less fold) against a plain bit-at-a-time CRC (and zlib's crc32 where the host has
// it) over lengths, alignments and pieces that reach every path: the fold's 64-byte loop
// and its 16-byte steps, the table's sixteen-byte loop, the byte tail, and a chain of calls
// that splits anywhere.
#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef QUORBEL_TEST_ZLIB
#include <zlib.h>
#endif

namespace {

uint32_t BitwiseCrc(uint32_t Crc, const uint8_t* Data, size_t Size) {
    uint32_t c = ~Crc;
    for (size_t i = 0; i < Size; ++i) {
        c ^= Data[i];
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

uint32_t Crc(const std::string& Text) { return Crc32Update(0, Text.data(), Text.size()); }

std::vector<uint8_t> RandomBytes(size_t Size, uint32_t Seed) {
    std::mt19937 random(Seed);
    std::vector<uint8_t> bytes(Size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Runs each case once per routine, pinned; the fastest is chosen again afterwards.
class Crc32 : public testing::TestWithParam<TCrc32Engine> {
protected:
    void SetUp() override {
        if (!Crc32Supports(GetParam())) GTEST_SKIP() << "this processor cannot run this routine";
        ASSERT_TRUE(Crc32Use(GetParam()));
    }
    void TearDown() override { Crc32Use(Crc32Fastest()); }
};

INSTANTIATE_TEST_SUITE_P(Routines, Crc32,
                         testing::Values(TCrc32Engine::Table, TCrc32Engine::CarrylessMultiply),
                         [](const testing::TestParamInfo<TCrc32Engine>& Info) {
                             return Info.param == TCrc32Engine::Table ? "Table" : "CarrylessMultiply";
                         });

TEST_P(Crc32, KnownValues) {
    struct TCase {
        std::string Text;
        uint32_t Expected;
    };
    const TCase cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(32, '\0'), 0x190A55AD},
        {std::string(32, '\xFF'), 0xFF6CAB0B},
        {std::string(4096, '\0'), 0xC71C0011},
    };
    for (const TCase& c : cases) EXPECT_EQ(Crc(c.Text), c.Expected) << "\"" << c.Text << "\" (" << c.Text.size() << ")";
    EXPECT_EQ(Crc32Update(0, nullptr, 0), 0u);
    EXPECT_EQ(Crc32Update(0xCBF43926, nullptr, 0), 0xCBF43926u);
}

// Every length up to several of the fold's 64-byte steps and each start offset within a
// slice, so each byte of the wide steps and of the tails is at every position once.
TEST_P(Crc32, MatchesBitwiseForEveryLengthAndAlignment) {
    const auto bytes = RandomBytes(64 * 6 + 16, 1);
    for (size_t start = 0; start < 16; ++start)
        for (size_t size = 0; start + size <= bytes.size(); ++size)
            ASSERT_EQ(Crc32Update(0, bytes.data() + start, size), BitwiseCrc(0, bytes.data() + start, size))
                << "start " << start << ", " << size << " bytes";
}

// A file read block by block, with blocks of any size, gives the CRC of the whole.
TEST_P(Crc32, ChainedPiecesGiveTheWholeCrc) {
    const auto bytes = RandomBytes(100000, 2);
    const uint32_t whole = BitwiseCrc(0, bytes.data(), bytes.size());
    EXPECT_EQ(Crc32Update(0, bytes.data(), bytes.size()), whole);
    std::mt19937 random(3);
    for (int round = 0; round < 50; ++round) {
        uint32_t crc = 0;
        for (size_t at = 0; at < bytes.size();) {
            const size_t piece = std::min<size_t>(random() % (round < 25 ? 40 : 5000), bytes.size() - at);
            crc = Crc32Update(crc, bytes.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(crc, whole) << "round " << round;
    }
}

#ifdef QUORBEL_TEST_ZLIB
TEST_P(Crc32, MatchesZlib) {
    std::mt19937 random(4);
    const auto bytes = RandomBytes(1 << 20, 5);
    for (int round = 0; round < 200; ++round) {
        const size_t start = random() % 64;
        const size_t size = round < 100 ? random() % 300 : random() % (bytes.size() - start);
        const uint32_t seed = round % 2 ? static_cast<uint32_t>(random()) : 0;
        ASSERT_EQ(Crc32Update(seed, bytes.data() + start, size),
                  crc32(seed, bytes.data() + start, static_cast<uInt>(size)))
            << "start " << start << ", " << size << " bytes, from " << seed;
    }
    EXPECT_EQ(Crc32Update(0, bytes.data(), bytes.size()), crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}
#endif

}  // namespace
