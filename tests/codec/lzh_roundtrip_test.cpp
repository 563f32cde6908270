// EncodeLzh and UnpackLzh together: every input comes back, by both parses, in streams that
// keep the encoder's rules.
#include "codec/lzh_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/codec/memory_io.h"
#include "tests/codec/test_data.h"
#include "tests/codec/token_reader.h"

namespace {

// Under Wine the big cases shrink so the suite stays quick; natively they run full size.
#ifdef _WIN32
constexpr size_t MixedSize = 1 << 20;
#else
constexpr size_t MixedSize = 3 << 20;
#endif

struct TRoundTripCase {
    const char* Name;
    std::vector<uint8_t> Data;
    size_t MinSymbols;  // the stream must take at least this many symbols
};

std::vector<uint8_t> Text(const std::string& S) { return {S.begin(), S.end()}; }

std::vector<uint8_t> Repeated(const std::string& Unit, size_t Size) {
    std::vector<uint8_t> Out;
    while (Out.size() < Size) Out.insert(Out.end(), Unit.begin(), Unit.end());
    Out.resize(Size);
    return Out;
}

const std::vector<TRoundTripCase>& Cases() {
    static const std::vector<TRoundTripCase> All = {
        {"empty", {}, 0},
        {"one byte", Text("Q"), 1},
        {"spaces that match into the preset ring", Repeated(" ", 200), 1},
        {"spaces behind data", Text("ab" + std::string(5000, ' ') + "cd"), 4},
        {"short repeats", Repeated("abc", 1000), 1},
        {"a long run of one byte", Repeated("\x7f", 100000), 1},
        {"random bytes", RandomBytes(20000, 1), 19900},
        // 120000 random bytes are 120000 literals: the tree rescales three times.
        {"more than 100000 symbols", RandomBytes(120000, 2), 100000},
        {"mixed data", MixedData(MixedSize, 3), 0},
    };
    return All;
}

class RoundTripTest : public testing::TestWithParam<TLzhParse> {};

}  // namespace

TEST_P(RoundTripTest, EveryInputComesBackInARuleKeepingStream) {
    for (const TRoundTripCase& Case : Cases()) {
        SCOPED_TRACE(Case.Name);
        const std::vector<uint8_t> Stream = EncodeLzh(Case.Data.data(), Case.Data.size(), {GetParam(), {}});
        EXPECT_EQ(CheckEncoderRules(Stream, Case.Data.size()), "");
        EXPECT_GE(ReadTokens(Stream, Case.Data.size()).Tokens.size(), Case.MinSymbols);
        // Requests served whole, as from memory, and a few bytes at a time, as a reader at
        // the end of its block serves them: the same output, the same bytes taken.
        for (const uint16_t Chunk : {LzhInputRun, uint16_t{7}}) {
            const std::vector<uint8_t> Output = Unpack(Stream, static_cast<int32_t>(Case.Data.size()), Chunk);
            EXPECT_TRUE(Output == Case.Data) << "output differs; " << Output.size() << " bytes for " << Case.Data.size()
                                             << ", chunk " << Chunk;
            EXPECT_EQ(MemoryIo.InputPos - MemoryIo.Unread, Stream.size()) << "decoder did not take the whole stream";
        }
    }
}

TEST_P(RoundTripTest, ReportsProgressUpToTheEnd) {
    const std::vector<uint8_t> Data = MixedData(300000, 4);
    std::vector<size_t> Done;
    TLzhEncodeOptions Options{GetParam(), [&](size_t D, size_t Total) {
                                  EXPECT_EQ(Total, Data.size());
                                  Done.push_back(D);
                              }};
    EncodeLzh(Data.data(), Data.size(), Options);
    ASSERT_GE(Done.size(), 3u);
    EXPECT_TRUE(std::is_sorted(Done.begin(), Done.end()));
    EXPECT_EQ(Done.back(), Data.size());
}

INSTANTIATE_TEST_SUITE_P(BothParses, RoundTripTest, testing::Values(TLzhParse::Greedy, TLzhParse::Best),
                         [](const testing::TestParamInfo<TLzhParse>& Info) {
                             return Info.param == TLzhParse::Greedy ? "Greedy" : "Best";
                         });

TEST(EncodeTest, BestParseBeatsGreedyOnMixedData) {
    const std::vector<uint8_t> Data = MixedData(MixedSize / 4, 5);
    const size_t Greedy = EncodeLzh(Data.data(), Data.size(), {TLzhParse::Greedy, {}}).size();
    const size_t Best = EncodeLzh(Data.data(), Data.size(), {TLzhParse::Best, {}}).size();
    EXPECT_LT(Best, Greedy);
}
