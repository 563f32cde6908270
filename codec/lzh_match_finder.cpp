#include "codec/lzh_match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

TLzhMatchFinder::TLzhMatchFinder(const uint8_t* Data, size_t Size, int MaxChain)
    : Buffer(RingPreset + Size, RingFill), Head(size_t{1} << HashBits, NoPosition),
      Chain(RingSize, NoPosition), MaxChain(MaxChain) {
    if (Size > 0) std::memcpy(Buffer.data() + RingPreset, Data, Size);
    // The preset spaces (with the first data bytes behind them) are there to be matched.
    for (size_t P = 0; P < RingPreset; ++P) Insert(P);
}

uint32_t TLzhMatchFinder::HashAt(size_t P) const {
    const uint32_t Three = Buffer[P] | (Buffer[P + 1] << 8) | (Buffer[P + 2] << 16);
    return (Three * 2654435761u) >> (32 - HashBits);
}

void TLzhMatchFinder::Insert(size_t P) {
    if (P + ShortestMatch > Buffer.size()) return;  // no match can start here
    const uint32_t Hash = HashAt(P);
    Chain[P & RingMask] = Head[Hash];
    Head[Hash] = static_cast<uint32_t>(P);
}

size_t TLzhMatchFinder::MatchLength(size_t Candidate, size_t P, size_t Limit) const {
    const uint8_t* A = Buffer.data() + Candidate;
    const uint8_t* B = Buffer.data() + P;
    size_t Length = 0;
    for (; Length + 8 <= Limit; Length += 8) {
        uint64_t X, Y;
        std::memcpy(&X, A + Length, 8);
        std::memcpy(&Y, B + Length, 8);
        if (X != Y) {
            if constexpr (std::endian::native == std::endian::little) return Length + std::countr_zero(X ^ Y) / 8;
            break;
        }
    }
    while (Length < Limit && A[Length] == B[Length]) ++Length;
    return Length;
}

// Candidates are visited nearest first, so the first one to reach a length has the
// smallest distance for it. A candidate more than 4096 back would read a ring slot already
// overwritten; the chain's links are valid only down to there.
template <class TOnMatch>
void TLzhMatchFinder::ForEachLongerMatch(size_t P, size_t Limit, TOnMatch&& OnMatch) const {
    size_t BestLength = ShortestMatch - 1;
    const size_t Oldest = P > static_cast<size_t>(RingSize) ? P - RingSize : 0;
    uint32_t Candidate = Head[HashAt(P)];
    for (int Left = MaxChain; Left > 0 && Candidate != NoPosition && Candidate >= Oldest;
         --Left, Candidate = Chain[Candidate & RingMask]) {
        if (Buffer[Candidate + BestLength] != Buffer[P + BestLength]) continue;
        const size_t Length = MatchLength(Candidate, P, Limit);
        if (Length <= BestLength) continue;
        BestLength = Length;
        OnMatch(TLzhMatch{static_cast<uint16_t>(Length), static_cast<uint16_t>(P - Candidate - 1)});
        if (Length == Limit) break;
    }
}

TLzhMatch TLzhMatchFinder::Longest(size_t P) {
    TLzhMatch Best{0, 0};
    const size_t Limit = std::min<size_t>(LongestMatch, Buffer.size() - P);
    if (Limit >= static_cast<size_t>(ShortestMatch)) ForEachLongerMatch(P, Limit, [&](TLzhMatch Found) { Best = Found; });
    Insert(P);
    return Best;
}

void TLzhMatchFinder::Collect(size_t P, TLzhMatchList& List) {
    List.Count = 0;
    const size_t Limit = std::min<size_t>(LongestMatch, Buffer.size() - P);
    if (Limit >= static_cast<size_t>(ShortestMatch)) {
        ForEachLongerMatch(P, Limit, [&](TLzhMatch Found) {
            // A longer match at an offset of the same cost makes the shorter one useless.
            if (List.Count > 0 && OffsetCost(List.Items[List.Count - 1].Distance) == OffsetCost(Found.Distance))
                --List.Count;
            List.Items[List.Count++] = Found;
        });
    }
    Insert(P);
}

void TLzhMatchFinder::Skip(size_t P) { Insert(P); }
