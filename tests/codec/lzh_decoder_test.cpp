// UnpackLzh against hand-made streams: its edge cases, Cancel, and streams whose bytes were
// worked out apart from this code.
#include "codec/lzh_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "runtime/run_state.h"
#include "tests/codec/memory_io.h"
#include "tests/codec/stream_builder.h"
#include "tests/codec/test_data.h"

namespace {

std::vector<uint8_t> Text(const std::string& S) { return {S.begin(), S.end()}; }

std::vector<uint8_t> Repeat(uint8_t Byte, size_t Count) { return std::vector<uint8_t>(Count, Byte); }

}  // namespace

TEST(UnpackTest, SizeZeroOrBelowCallsNeitherProcedure) {
    const std::vector<uint8_t> Stream = TStreamBuilder().Literal('a').Bytes();
    for (const int32_t Size : {0, -1, INT32_MIN}) {
        EXPECT_TRUE(Unpack(Stream, Size).empty()) << Size;
        EXPECT_EQ(MemoryIo.Reads, 0) << Size;
    }
}

TEST(UnpackTest, NothingHappensWhenContinueFlagIsAlreadyDown) {
    MemoryIo.Reset(TStreamBuilder().Literal('a').Bytes());
    ContinueFlag = 0;
    UnpackLzh(1, MemoryRead, MemoryWrite);
    EXPECT_EQ(MemoryIo.Reads, 0);
    EXPECT_TRUE(MemoryIo.Output.empty());
}

TEST(UnpackTest, ReadsTwoBytesBeforeTheFirstBitAndRefillsAtEightBitsLeft) {
    // In the starting tree the high symbols have 8-bit codes and the low ones 9-bit codes.
    const struct {
        uint8_t Literal;
        size_t CodeBits;
        int Reads;
    } Cases[] = {{0xFF, 8, 2}, {'Q', 9, 3}};
    for (const auto& [Literal, CodeBits, Reads] : Cases) {
        TStreamBuilder Stream;
        Stream.Literal(Literal);
        ASSERT_EQ(Stream.BitCount(), CodeBits);
        MemoryIo.Reset(Stream.Bytes());
        MemoryIo.Chunk = 1;  // each byte taken is a read
        ContinueFlag = 1;
        UnpackLzh(1, MemoryRead, MemoryWrite);
        EXPECT_EQ(MemoryIo.Output, std::vector<uint8_t>{Literal});
        EXPECT_EQ(MemoryIo.Reads, Reads) << CodeBits << "-bit code";
        // Delivered in one request, the same bytes are taken: the rest stays unread.
        std::vector<uint8_t> withMore = Stream.Bytes();
        withMore.insert(withMore.end(), {1, 2, 3});
        MemoryIo.Reset(withMore);
        ContinueFlag = 1;
        uint32_t unread = 0;
        UnpackLzh(1, MemoryRead, MemoryWrite, &unread);
        EXPECT_EQ(MemoryIo.Reads, 1);
        EXPECT_EQ(MemoryIo.InputPos - unread, static_cast<size_t>(Reads)) << CodeBits << "-bit code";
    }
}

TEST(UnpackTest, AReadThatDeliversNothingOrMoreThanAskedGivesAZeroByte) {
    const std::vector<uint8_t> Stream = TStreamBuilder().Literal('a').Literal('b').Literal('c').Bytes();
    const std::vector<uint8_t> FromZeros = Unpack(std::vector<uint8_t>(Stream.size(), 0), 3);
    ASSERT_NE(FromZeros, Text("abc"));
    using TClaim = TMemoryIo::TClaim;
    for (const uint16_t Chunk : {uint16_t{1}, LzhInputRun}) {
        for (const TClaim Claim : {TClaim::Nothing, TClaim::OneTooMany, TClaim::Most}) {
            MemoryIo.Reset(Stream);
            MemoryIo.Chunk = Chunk;
            MemoryIo.Claim = Claim;
            ContinueFlag = 1;
            UnpackLzh(3, MemoryRead, MemoryWrite);
            EXPECT_EQ(MemoryIo.Output, FromZeros) << "claim " << static_cast<int>(Claim) << ", chunk " << Chunk;
        }
    }
}

TEST(UnpackTest, InputThatEndsEarlyDecodesAsZerosUpToSize) {
    const std::vector<uint8_t> Output = Unpack({}, 300);
    EXPECT_GE(Output.size(), 300u);
    EXPECT_EQ(Output, Unpack(std::vector<uint8_t>(600, 0), 300));
}

TEST(UnpackTest, MatchesAtTheStart) {
    const struct {
        const char* Name;
        TStreamBuilder Stream;
        int32_t Size;
        std::vector<uint8_t> Want;
    } Cases[] = {
        {"D 0 repeats position 4035, a space", TStreamBuilder().Match(4, 0), 4, Text("    ")},
        {"literal then length 5 at D 0", TStreamBuilder().Literal('A').Match(5, 0), 6, Text("AAAAAA")},
        {"a match overlaps what it writes", TStreamBuilder().Literal('a').Literal('b').Match(7, 1), 9, Text("ababababa")},
        {"D 4036 reaches position 0", TStreamBuilder().Literal('z').Match(3, 4036), 4, Text("z   ")},
        // Not a conforming stream: the slots 4036..4095 are read before any write; they
        // start as 0 so that such a stream decodes the same way every time.
        {"D 4095 reads unwritten slots", TStreamBuilder().Literal('x').Match(3, 4095), 4, Text(std::string("x\0\0\0", 4))},
        {"a match past Size is produced whole", TStreamBuilder().Literal('a').Match(60, 0), 2, Repeat('a', 61)},
    };
    for (const auto& Case : Cases) EXPECT_EQ(Unpack(Case.Stream.Bytes(), Case.Size), Case.Want) << Case.Name;
}

TEST(UnpackTest, DecodesStreamsWorkedOutByHand) {
    // Bytes computed apart from this code, from the format alone.
    const struct {
        const char* Name;
        TStreamBuilder Stream;
        std::vector<uint8_t> Bytes;
        std::vector<uint8_t> Output;
    } Cases[] = {
        {"literal A, match 5 at D 0", TStreamBuilder().Literal('A').Match(5, 0), {0xE6, 0xC7, 0x00, 0x00}, Text("AAAAAA")},
        {"match 4 at D 0", TStreamBuilder().Match(4, 0), {0x8D, 0x00, 0x00}, Text("    ")},
        {"offsets of 14 bits, ring slots never written, a zero literal",
         TStreamBuilder().Literal('x').Match(3, 4095).Match(60, 64 * 23 + 17).Literal(0),
         {0x04, 0x8C, 0xFF, 0xFC, 0x12, 0xF4, 0x71, 0x80},
         [] {
             std::vector<uint8_t> Want = Text(std::string("x\0\0\0", 4));
             Want.insert(Want.end(), 60, ' ');
             Want.push_back(0);
             return Want;
         }()},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(Case.Stream.Bytes(), Case.Bytes) << Case.Name;
        EXPECT_EQ(Unpack(Case.Bytes, static_cast<int32_t>(Case.Output.size())), Case.Output) << Case.Name;
    }
}

TEST(UnpackTest, DecodesEveryOffset) {
    // A ring full of distinct-looking bytes, then a match at each D in turn, checked
    // against a plain model of the ring that copies byte by byte. The lengths take turns
    // around the sizes of the decoder's copy pieces, so that every distance, below and above
    // a piece's size, meets lengths of one, two and four pieces, matches that overlap what
    // they write, and matches that cross the ring's end at either side.
    TStreamBuilder Stream;
    std::vector<uint8_t> Ring(RingSize, ' ');
    std::fill(Ring.begin() + RingPreset, Ring.end(), 0);
    std::vector<uint8_t> Want;
    size_t W = RingPreset;
    auto Put = [&](uint8_t Byte) {
        Want.push_back(Byte);
        Ring[W] = Byte;
        W = (W + 1) & RingMask;
    };
    for (int I = 0; I < RingSize; ++I) {
        const uint8_t Byte = static_cast<uint8_t>(I * 7 % 251);
        Stream.Literal(Byte);
        Put(Byte);
    }
    const int Lengths[] = {3, 15, 16, 17, 31, 33, 60};
    auto Match = [&](int Length, int D) {
        Stream.Match(Length, D);
        const size_t Source = (W - D - 1) & RingMask;
        for (int K = 0; K < Length; ++K) Put(Ring[(Source + static_cast<size_t>(K)) & RingMask]);
    };
    // First, while the ring still holds the distinct bytes: matches that read the oldest
    // history, just ahead of the write position, where the previous match's last piece
    // wrote past its end. Those bytes must be back as they were.
    for (int Ahead = 15; Ahead >= 1; --Ahead) Match(Lengths[Ahead % 7], RingSize - 1 - Ahead);
    for (int D = 0; D < RingSize; ++D) Match(Lengths[D % 7], D);
    EXPECT_EQ(Unpack(Stream.Bytes(), static_cast<int32_t>(Want.size())), Want);
}

TEST(UnpackTest, FollowsTheTreeThroughRescales) {
    // 70000 symbols from the generator, skewed so that the tree takes many shapes; the
    // stream's and the output's hashes were computed apart from this code.
    TLcg Random(12345);
    TStreamBuilder Stream;
    int32_t Size = 0;
    for (int I = 0; I < 70000; ++I) {
        const uint32_t R = Random.Next();
        if ((R >> 28) % 4 == 0) {
            const int Length = 3 + static_cast<int>((((R >> 8) & 63) & ((R >> 14) & 63)) % 58);
            Stream.Match(Length, static_cast<int>(((R >> 4) & 0xFFF) & ((R >> 16) & 0xFFF)));
            Size += Length;
        } else {
            Stream.Literal(static_cast<uint8_t>(((R >> 8) & 0xFF) & ((R >> 16) & 0xFF)));
            Size += 1;
        }
    }
    const std::vector<uint8_t> Bytes = Stream.Bytes();
    EXPECT_EQ(Bytes.size(), 85703u);
    EXPECT_EQ(Fnv1a64(Bytes), 0xc6afb6b386f39512ull);
    ASSERT_EQ(Size, 374816);
    const std::vector<uint8_t> Output = Unpack(Bytes, Size);
    EXPECT_EQ(Output.size(), 374816u);
    EXPECT_EQ(Fnv1a64(Output), 0x19592bf5b3810e23ull);
}

TEST(UnpackTest, CancelDuringAReadFinishesTheSymbolThenStops) {
    // The unpack page's Cancel arrives inside a read (the page's queue is served there).
    // Wherever it comes, the symbol being read is finished, a match whole, and no other
    // symbol is begun: the output is always a run of whole symbols, and the reads stop
    // with that symbol's (a match's offset may need two more bytes).
    const struct {
        const char* Name;
        std::vector<uint8_t> Stream;
        std::vector<std::vector<uint8_t>> WholeSymbols;  // the output after 0, 1, 2... symbols
        std::vector<uint8_t> CutInsideTheMatch;          // seen for some read, or the case is useless
    } Cases[] = {
        {"a literal, a match, a literal", TStreamBuilder().Literal('x').Match(10, 0).Literal('z').Bytes(),
         {{}, Repeat('x', 1), Repeat('x', 11), Text("xxxxxxxxxxxz")},
         Repeat('x', 11)},
        {"forty literals", {}, {}, {}},
    };
    for (const auto& Case : Cases) {
        std::vector<uint8_t> Stream = Case.Stream;
        std::vector<std::vector<uint8_t>> Whole = Case.WholeSymbols;
        if (Stream.empty()) {
            TStreamBuilder Builder;
            Whole.push_back({});
            for (int I = 0; I < 40; ++I) {
                Builder.Literal(static_cast<uint8_t>('a' + I % 26));
                std::vector<uint8_t> Next = Whole.back();
                Next.push_back(static_cast<uint8_t>('a' + I % 26));
                Whole.push_back(Next);
            }
            Stream = Builder.Bytes();
        }
        const auto Size = static_cast<int32_t>(Whole.back().size());
        bool CutSeen = Case.CutInsideTheMatch.empty();
        size_t Before = 0;
        for (int At = 1; At <= static_cast<int>(Stream.size()); ++At) {
            MemoryIo.Reset(Stream);
            MemoryIo.Chunk = 1;  // each byte taken is a read, so that Cancel can come anywhere
            int ReadsAtCancel = 0;
            MemoryIo.OnRead = [&] {
                if (MemoryIo.Reads == At) {
                    ContinueFlag = 0;
                    ReadsAtCancel = MemoryIo.Reads;
                }
            };
            ContinueFlag = 1;
            UnpackLzh(Size, MemoryRead, MemoryWrite);
            const std::vector<uint8_t>& Out = MemoryIo.Output;
            EXPECT_NE(std::find(Whole.begin(), Whole.end(), Out), Whole.end()) << Case.Name << ", cancel at read " << At;
            EXPECT_GE(Out.size(), Before) << Case.Name << ", cancel at read " << At;
            EXPECT_LE(MemoryIo.Reads, ReadsAtCancel + 2) << Case.Name << ", cancel at read " << At;
            CutSeen |= Out == Case.CutInsideTheMatch;
            Before = Out.size();
        }
        EXPECT_TRUE(CutSeen) << Case.Name << ": no read fell inside the match";
    }
}

TEST(UnpackTest, AnErrorInWriteLeavesUnpackLzh) {
    MemoryIo.Reset(TStreamBuilder().Literal('x').Match(10, 0).Bytes());
    MemoryIo.OnWrite = [] { throw std::runtime_error("disk full"); };
    ContinueFlag = 1;
    EXPECT_THROW(UnpackLzh(11, MemoryRead, MemoryWrite), std::runtime_error);
    EXPECT_EQ(MemoryIo.Writes, 1);
}
