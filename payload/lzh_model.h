#pragma once
// What the LZH decoder and encoder share: the constants of the stream, the adaptive code
// tree that both sides adjust in step after every symbol, and the fixed offset code.
#include <algorithm>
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
// first eight coded bits of an offset.
struct TOffsetTables {
    uint8_t HighBits[256];    // U of the code that leads byte b
    uint8_t CodeLength[256];  // that code's length L
};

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

inline constexpr TOffsetTables MakeOffsetTables() {
    TOffsetTables Tables{};
    for (int U = 0; U < 64; ++U) {
        const int L = OffsetCodeLengthOfHigh(U);
        const int First = OffsetCodeOfHigh(U) << (8 - L);
        for (int B = First; B < First + (1 << (8 - L)); ++B) {
            Tables.HighBits[B] = static_cast<uint8_t>(U);
            Tables.CodeLength[B] = static_cast<uint8_t>(L);
        }
    }
    return Tables;
}

inline constexpr TOffsetTables OffsetTables = MakeOffsetTables();

// Bits that an offset D costs in the stream.
inline constexpr int OffsetCost(int D) { return OffsetCodeLengthOfHigh(D >> OffsetLowBits) + OffsetLowBits; }

// BumpWeights runs once per symbol on both sides and, with the decoder's walk down the
// tree, is the codec's hottest code: it is defined here so that it is inlined.
namespace LzhModelDetail {

// The children of position N changed: point them (one leaf, or a pair of nodes) back at N.
inline void AdoptChildren(TLzhModel& Model, unsigned N) {
    const unsigned V = Model.NodeChild[N];
    Model.NodeParent[V] = static_cast<uint16_t>(N);
    if (V < NodeCount) Model.NodeParent[V + 1] = static_cast<uint16_t>(N);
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
inline void BumpFrom(TLzhModel& Model, unsigned N) {
    do {
        const uint16_t K = ++Model.NodeWeight[N];
        if (Model.NodeWeight[N + 1] < K) N = LzhModelDetail::Exchange(Model, N, K);
        N = Model.NodeParent[N];
    } while (N != 0);
}

inline void BumpWeights(TLzhModel& Model, int Symbol) {
    if (Model.NodeWeight[RootNode] == RescaleWeight) RescaleModel(Model);
    BumpFrom(Model, Model.NodeParent[NodeCount + Symbol]);
}

// The decoder's step: walks from the root to a leaf, one bit from NextBit per level, and
// adapts the tree for the symbol found. The result is exactly that of the walk followed by
// BumpWeights; it is only cheaper.
//
// Why the shortcut holds. BumpWeights climbs from the leaf; at a node N of old weight w it
// exchanges only when NodeWeight[N + 1] is w as well (a tie). Until its first exchange it
// climbs the very path the walk came down, and the ties it finds there can be seen from
// the top: the nodes it has raised by then lie below N (positions under N), and N + 1, if
// it is on the path at all, is an ancestor of N and weighs more than w whether raised or
// not. So the walk raises each node as it passes and notes the deepest tie. Without a tie
// (two symbols in three on the benchmark payload) the adaptation is complete when the leaf
// is reached; with one, the raises from the root down to the tie are taken back and
// BumpWeights' own climb takes over at the tied node, where its first exchange happens.
// When the root has reached RescaleWeight the tree is rebuilt first: then the plain way.
template <class TBitSource>
inline int DecodeSymbolAndBump(TLzhModel& Model, TBitSource&& NextBit) {
    uint16_t* Weight = Model.NodeWeight;
    const uint16_t* Child = Model.NodeChild;
    unsigned X = Child[RootNode];
    if (Weight[RootNode] == RescaleWeight) {
        while (X < NodeCount) X = Child[X + NextBit()];
        const int Symbol = static_cast<int>(X - NodeCount);
        BumpWeights(Model, Symbol);
        return Symbol;
    }
    // Positions passed, Path[0] the root: they decrease strictly, so at most NodeCount.
    uint16_t Path[NodeCount];
    Path[0] = RootNode;
    unsigned Depth = 0, TieDepth = 0;  // the root never ties: the sentinel is above it
    ++Weight[RootNode];
    while (X < NodeCount) {
        const unsigned At = X + NextBit();
        Path[++Depth] = static_cast<uint16_t>(At);
        const uint16_t Old = Weight[At];
        Weight[At] = static_cast<uint16_t>(Old + 1);
        TieDepth = Weight[At + 1] == Old ? Depth : TieDepth;  // a select, not a branch
        X = Child[At];
    }
    if (TieDepth != 0) {
        for (unsigned I = 0; I <= TieDepth; ++I) --Weight[Path[I]];
        BumpFrom(Model, Path[TieDepth]);
    }
    return static_cast<int>(X - NodeCount);
}
