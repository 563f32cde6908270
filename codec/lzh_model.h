#pragma once
// What the LZH decoder and encoder share: the constants of the stream, the adaptive code
// tree that both sides adjust in step after every symbol, and the fixed offset code.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

inline constexpr int RingSize = 4096;          // history ring; positions are taken modulo this
inline constexpr int RingMask = RingSize - 1;
inline constexpr int RingPreset = 4036;        // positions 0..4035 start as spaces; output starts here
inline constexpr uint8_t RingFill = 0x20;
inline constexpr int SymbolCount = 314;        // 0..255 literals, 256..313 match lengths 3..60
inline constexpr int NodeCount = 2 * SymbolCount - 1;
inline constexpr int RootNode = NodeCount - 1;
inline constexpr uint16_t RescaleWeight = 0x8000;
inline constexpr int ShortestMatch = 3;
inline constexpr int LongestMatch = 60;
inline constexpr int MatchSymbolBase = 256 - ShortestMatch;  // symbol = match length + 253
inline constexpr int OffsetLowBits = 6;

// The adaptive code of literals and match lengths, a sibling-ordered Huffman tree.
//
// Between symbols these hold:
//  - NodeWeight[0..626] is non-decreasing; NodeWeight[627] is a sentinel of 0xFFFF that
//    stops every upward scan and never changes.
//  - NodeChild[n] < 627: n is internal, its children are NodeChild[n] (bit 0) and
//    NodeChild[n] + 1 (bit 1), adjacent; NodeChild[n] >= 627: n is the leaf of symbol
//    NodeChild[n] - 627.
//  - every internal node weighs the sum of its children, so a parent always sits above
//    both children; node 626 is the root and weighs the sum of all leaf weights.
//  - NodeParent[n] is the parent of node n (the root's entry is 0: node 0 is never a
//    parent); NodeParent[627 + s] is the leaf node of symbol s.
struct TLzhModel {
    uint16_t NodeWeight[NodeCount + 1];
    uint16_t NodeChild[NodeCount];
    uint16_t NodeParent[NodeCount + SymbolCount];
};

// The starting tree: 314 leaves of weight 1, paired from the front; root weight 314.
void ResetModel(TLzhModel& Model);

// The adaptation after symbol Symbol was coded: rescales first when the root has reached
// RescaleWeight, then raises the weight of every node from the symbol's leaf to the root,
// each time exchanging a node that outgrew its successor with the highest-numbered node
// of its old weight.
inline void BumpWeights(TLzhModel& Model, int Symbol);

// Halves every leaf weight (rounding up) and rebuilds the internal nodes; a new internal
// node goes after all nodes of equal weight.
void RescaleModel(TLzhModel& Model);

// The offset code: the upper six bits U of an offset D (0..4095) have a canonical prefix
// code of 3..8 bits; the lower six bits follow as they are. Both tables are indexed by the
// first eight coded bits b of an offset: OffsetHighBits[b] is the U whose code leads b,
// OffsetCodeLength[b] that code's length L.
inline constexpr uint8_t OffsetCodeLengthOfHigh(int U) {
    return U < 1 ? 3 : U < 4 ? 4 : U < 12 ? 5 : U < 24 ? 6 : U < 48 ? 7 : 8;
}

// The code of each U: the previous U's code plus one, shifted left by one bit for each bit
// by which the length grows, starting from 000 for U = 0.
inline constexpr uint8_t OffsetCodeOfHigh(int U) {
    unsigned Code = 0;
    for (int V = 1; V <= U; ++V) Code = (Code + 1) << (OffsetCodeLengthOfHigh(V) - OffsetCodeLengthOfHigh(V - 1));
    return static_cast<uint8_t>(Code);
}

// Entry b of either table, for every b: each U fills the 2^(8 - L) entries its code leads.
inline constexpr std::array<uint8_t, 256> MakeOffsetTable(bool Lengths) {
    std::array<uint8_t, 256> Table{};
    for (int U = 0; U < 64; ++U) {
        const int L = OffsetCodeLengthOfHigh(U);
        const int First = OffsetCodeOfHigh(U) << (8 - L);
        for (int B = First; B < First + (1 << (8 - L)); ++B) Table[B] = static_cast<uint8_t>(Lengths ? L : U);
    }
    return Table;
}

inline constexpr std::array<uint8_t, 256> OffsetHighBits = MakeOffsetTable(false);
inline constexpr std::array<uint8_t, 256> OffsetCodeLength = MakeOffsetTable(true);

// Bits that an offset D costs in the stream.
inline constexpr int OffsetCost(int D) { return OffsetCodeLengthOfHigh(D >> OffsetLowBits) + OffsetLowBits; }

// BumpWeights runs once per symbol on both sides and is, with the decoder's walk down the
// tree, the codec's hottest code: it is defined here so that it is inlined.
namespace LzhModelDetail {

// The children of position N changed: point them (one leaf, or a pair of nodes) back at N.
// A leaf's entry is written twice instead of its neighbour's: no branch, which
// would be mispredicted about every other time.
inline void AdoptChildren(TLzhModel& Model, unsigned N) {
    const unsigned V = Model.NodeChild[N];
    const unsigned Second = V + static_cast<unsigned>(V < NodeCount);
    Model.NodeParent[V] = static_cast<uint16_t>(N);
    Model.NodeParent[Second] = static_cast<uint16_t>(N);
}

// The highest-numbered node above N whose weight is below K. The weights are sorted and the
// sentinel stops the search; a short run of ties is the common case, so look at a few
// nodes one by one before searching the rest by halves.
inline unsigned LastLighterThan(const TLzhModel& Model, unsigned N, uint16_t K) {
    unsigned M = N + 1;
    for (int Step = 0; Step < 8; ++Step, ++M)
        if (Model.NodeWeight[M + 1] >= K) return M;
    const uint16_t* Heavier = std::lower_bound(Model.NodeWeight + M + 1, Model.NodeWeight + NodeCount + 1, K);
    return static_cast<unsigned>(Heavier - Model.NodeWeight) - 1;
}

// Node N, just raised to weight K, outgrew its successor: exchange it with the
// highest-numbered node of its old weight. The node's new position.
inline unsigned Exchange(TLzhModel& Model, unsigned N, uint16_t K) {
    const unsigned M = LastLighterThan(Model, N, K);
    Model.NodeWeight[N] = Model.NodeWeight[M];
    Model.NodeWeight[M] = K;
    std::swap(Model.NodeChild[N], Model.NodeChild[M]);
    AdoptChildren(Model, M);
    AdoptChildren(Model, N);
    return M;
}

}  // namespace LzhModelDetail

// The climb of BumpWeights from node N, whose weight is not raised yet, up to the root.
// OnExchange(N, M) hears of every exchange of positions N and M after it is made (the
// decoder keeps a table of the tree's top made from some positions' children).
template <class TOnExchange>
inline void BumpFrom(TLzhModel& Model, unsigned N, TOnExchange&& OnExchange) {
    do {
        const uint16_t K = ++Model.NodeWeight[N];
        if (Model.NodeWeight[N + 1] < K) {
            const unsigned M = LzhModelDetail::Exchange(Model, N, K);
            OnExchange(N, M);
            N = M;
        }
        N = Model.NodeParent[N];
    } while (N != 0);
}

inline void BumpFrom(TLzhModel& Model, unsigned N) {
    BumpFrom(Model, N, [](unsigned, unsigned) {});
}

inline void BumpWeights(TLzhModel& Model, int Symbol) {
    if (Model.NodeWeight[RootNode] == RescaleWeight) RescaleModel(Model);
    BumpFrom(Model, Model.NodeParent[NodeCount + Symbol]);
}
