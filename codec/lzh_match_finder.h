#pragma once
// Finds earlier copies of the bytes ahead for the LZH encoder.
//
// It works on a copy of the data placed behind the ring's preset spaces: buffer position P
// lands on ring position P mod 4096, the data starts at RingPreset, and every position
// below P is either a preset space or already written when the byte at P is coded. A
// match at P may therefore start anywhere in [max(0, P - 4096), P - 1] — never on the
// ring positions 4036..4095 before their first write — and runs at most to the end of the
// data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lzh_model.h"

struct TLzhMatch {
    uint16_t Length;    // 0 when nothing of at least ShortestMatch bytes was found
    uint16_t Distance;  // D: the copy starts D + 1 bytes back
};

// The matches at one position that a cost-driven parse needs: for each offset cost, the
// longest match among the offsets of that cost, kept only when it is longer than what a
// cheaper offset gives. Lengths and distances both increase along the list.
struct TLzhMatchList {
    static constexpr int Capacity = 6;  // one per offset code length 3..8
    uint8_t Count = 0;
    TLzhMatch Items[Capacity];
};

class TLzhMatchFinder {
public:
    // MaxChain bounds the candidates examined per position (speed against ratio).
    TLzhMatchFinder(const uint8_t* Data, size_t Size, int MaxChain);

    size_t Begin() const { return RingPreset; }
    size_t End() const { return Buffer.size(); }
    const uint8_t* Bytes() const { return Buffer.data(); }

    // The longest match at P, the nearest among equally long ones. Positions must be
    // visited in increasing order, each exactly once, by Longest, Collect or Skip.
    TLzhMatch Longest(size_t P);
    void Collect(size_t P, TLzhMatchList& List);
    void Skip(size_t P);

private:
    static constexpr int HashBits = 16;
    static constexpr uint32_t NoPosition = 0xFFFFFFFF;

    uint32_t HashAt(size_t P) const;
    void Insert(size_t P);
    size_t MatchLength(size_t Candidate, size_t P, size_t Limit) const;
    template <class TOnMatch>
    void ForEachLongerMatch(size_t P, size_t Limit, TOnMatch&& OnMatch) const;

    std::vector<uint8_t> Buffer;
    std::vector<uint32_t> Head;   // per hash, the latest position inserted
    std::vector<uint32_t> Chain;  // per ring slot, the position before it with the same hash
    int MaxChain;
};
