// The adaptive tree and the offset code that the decoder and the encoder share.
#include "codec/lzh_model.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/codec/test_data.h"

namespace {

// Empty when the tree keeps its invariants; otherwise the first breach.
std::string Breach(const TLzhModel& M) {
    if (M.NodeWeight[NodeCount] != 0xFFFF) return "sentinel changed";
    if (M.NodeParent[RootNode] != 0) return "root's parent entry is not 0";
    int Leaves = 0;
    for (int N = 0; N < NodeCount; ++N) {
        if (N > 0 && M.NodeWeight[N - 1] > M.NodeWeight[N]) return "weights fall at node " + std::to_string(N);
        const unsigned C = M.NodeChild[N];
        if (C >= NodeCount) {
            ++Leaves;
            if (C >= NodeCount + SymbolCount) return "bad leaf at node " + std::to_string(N);
            if (M.NodeParent[C] != N) return "symbol " + std::to_string(C - NodeCount) + " does not point at its leaf";
            continue;
        }
        if (M.NodeWeight[N] != M.NodeWeight[C] + M.NodeWeight[C + 1]) return "node " + std::to_string(N) + " is not the sum of its children";
        if (M.NodeParent[C] != N || M.NodeParent[C + 1] != N) return "children of node " + std::to_string(N) + " point elsewhere";
    }
    if (Leaves != SymbolCount) return "leaf count " + std::to_string(Leaves);
    return {};
}

int LeafWeight(const TLzhModel& M, int Symbol) { return M.NodeWeight[M.NodeParent[NodeCount + Symbol]]; }

}  // namespace

TEST(OffsetTablesTest, HoldTheCanonicalCode) {
    // The code of each U as the format lists it, at the edges of each length.
    const struct {
        int U;
        const char* Code;
    } Codes[] = {{0, "000"},      {1, "0010"},     {3, "0100"},     {4, "01010"},     {11, "10001"}, {12, "100100"},
                 {23, "101111"},  {24, "1100000"}, {47, "1110111"}, {48, "11110000"}, {63, "11111111"}};
    for (const auto& [U, Text] : Codes) {
        const std::string Code = Text;
        const int L = static_cast<int>(Code.size());
        const int Lead = std::stoi(Code, nullptr, 2) << (8 - L);
        for (int B = Lead; B < Lead + (1 << (8 - L)); ++B) {
            EXPECT_EQ(OffsetHighBits[B], U) << "entry " << B;
            EXPECT_EQ(OffsetCodeLength[B], L) << "entry " << B;
        }
    }
    // Written out as runs: U repeats 2^(8 - L) times, in increasing U from entry 0.
    const struct {
        int FirstU, LastU, Length;
    } Runs[] = {{0, 0, 3}, {1, 3, 4}, {4, 11, 5}, {12, 23, 6}, {24, 47, 7}, {48, 63, 8}};
    int B = 0;
    for (const auto& [FirstU, LastU, Length] : Runs)
        for (int U = FirstU; U <= LastU; ++U)
            for (int K = 0; K < 1 << (8 - Length); ++K, ++B) {
                ASSERT_EQ(OffsetHighBits[B], U) << "entry " << B;
                ASSERT_EQ(OffsetCodeLength[B], Length) << "entry " << B;
            }
    EXPECT_EQ(B, 256);
}

TEST(ModelTest, StartsAsPairsFromTheFront) {
    TLzhModel M;
    ResetModel(M);
    EXPECT_EQ(Breach(M), "");
    EXPECT_EQ(M.NodeWeight[RootNode], 314);
    EXPECT_EQ(M.NodeChild[RootNode], 624);
    EXPECT_EQ(M.NodeChild[314], 0);
    for (int S = 0; S < SymbolCount; ++S) EXPECT_EQ(M.NodeParent[NodeCount + S], S);
}

TEST(ModelTest, BumpExchangesWithTheHighestNodeOfTheOldWeight) {
    TLzhModel M;
    ResetModel(M);
    BumpWeights(M, 0);
    // Leaf 0 reached weight 2 above 313 leaves of weight 1: it trades places with the last.
    EXPECT_EQ(M.NodeParent[NodeCount + 0], 313);
    EXPECT_EQ(M.NodeChild[0], NodeCount + 313);
    EXPECT_EQ(M.NodeParent[NodeCount + 313], 0);
    EXPECT_EQ(M.NodeWeight[313], 2);
    EXPECT_EQ(M.NodeWeight[470], 3);  // the parent of 312 and 313, still below 471 (weight 4)
    EXPECT_EQ(M.NodeWeight[RootNode], 315);
    EXPECT_EQ(Breach(M), "");
}

TEST(ModelTest, KeepsItsInvariantsThroughBumpsAndRescales) {
    TLzhModel M;
    ResetModel(M);
    TLcg Random(7);
    int Rescales = 0;
    for (int I = 0; I < 120000; ++I) {
        const uint32_t R = Random.Next();
        // Skewed: a few symbols often, most of them rarely.
        const int Symbol = static_cast<int>(((R >> 8) % SymbolCount) & ((R >> 20) % SymbolCount));
        const bool Rescaling = M.NodeWeight[RootNode] == RescaleWeight;
        BumpWeights(M, Symbol);
        Rescales += Rescaling;
        const std::string Fault = Breach(M);
        ASSERT_EQ(Fault, "") << "after symbol " << I;
    }
    EXPECT_GE(Rescales, 3);
}

TEST(ModelTest, RescalesOnThe32455thSymbolAndNotBefore) {
    TLzhModel M;
    ResetModel(M);
    for (int I = 1; I <= 32454; ++I) BumpWeights(M, 65);
    EXPECT_EQ(M.NodeWeight[RootNode], 32768);
    EXPECT_EQ(LeafWeight(M, 65), 32455);  // never halved
    EXPECT_EQ(LeafWeight(M, 66), 1);

    BumpWeights(M, 65);
    EXPECT_EQ(LeafWeight(M, 65), (32455 + 1) / 2 + 1);  // halved, then bumped
    EXPECT_EQ(LeafWeight(M, 66), 1);                    // (1 + 1) / 2: no weight becomes 0
    EXPECT_EQ(M.NodeWeight[RootNode], 16228 + 1 + 313);
    EXPECT_EQ(Breach(M), "");
}

TEST(ModelTest, RescalePutsANewNodeAfterAllNodesOfItsWeight) {
    TLzhModel M;
    ResetModel(M);
    TLcg Random(11);
    for (int I = 0; I < 5000; ++I) BumpWeights(M, static_cast<int>((Random.Next() >> 8) % 40));
    RescaleModel(M);
    ASSERT_EQ(Breach(M), "");
    // Every leaf is there before the internal nodes are inserted, so a leaf never follows
    // an internal node of the same weight.
    for (int N = 1; N < NodeCount; ++N) {
        if (M.NodeChild[N] >= NodeCount && M.NodeChild[N - 1] < NodeCount) {
            EXPECT_LT(M.NodeWeight[N - 1], M.NodeWeight[N]) << "leaf at node " << N << " follows an equal internal node";
        }
    }
}
