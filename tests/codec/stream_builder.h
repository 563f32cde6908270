#pragma once
// Hand-made LZH streams for the tests: codes the symbols it is told with the adaptive tree,
// one bit at a time, the path from the leaf found upward and written from the root down.
#include <cstdint>
#include <vector>

#include "codec/lzh_model.h"

class TStreamBuilder {
public:
    TStreamBuilder() { ResetModel(Model); }

    TStreamBuilder& Literal(uint8_t Byte) {
        Symbol(Byte);
        return *this;
    }

    TStreamBuilder& Match(int Length, int Distance) {
        Symbol(Length + MatchSymbolBase);
        // The offset tables name, for every leading byte, the U whose code starts it; the
        // first such byte carries that code followed by zeros.
        const int High = Distance >> 6;
        int First = 0;
        while (OffsetHighBits[First] != High) ++First;
        const int CodeLength = OffsetCodeLength[First];
        PutBits(static_cast<unsigned>(First) >> (8 - CodeLength), CodeLength);
        PutBits(static_cast<unsigned>(Distance) & 63, 6);
        return *this;
    }

    // Raw bits, most significant first.
    TStreamBuilder& PutBits(unsigned Value, int Count) {
        for (int I = Count - 1; I >= 0; --I) Bits.push_back((Value >> I) & 1);
        return *this;
    }

    size_t BitCount() const { return Bits.size(); }

    // The stream, its last byte padded with zeros.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> Out((Bits.size() + 7) / 8, 0);
        for (size_t I = 0; I < Bits.size(); ++I)
            if (Bits[I]) Out[I / 8] |= static_cast<uint8_t>(0x80 >> (I % 8));
        return Out;
    }

    const TLzhModel& Tree() const { return Model; }

private:
    void Symbol(int S) {
        std::vector<bool> Path;
        for (unsigned N = Model.NodeParent[NodeCount + S]; N != RootNode; N = Model.NodeParent[N])
            Path.push_back(N != Model.NodeChild[Model.NodeParent[N]]);
        Bits.insert(Bits.end(), Path.rbegin(), Path.rend());
        BumpWeights(Model, S);
    }

    TLzhModel Model;
    std::vector<bool> Bits;
};
