#include "codec/lzh_symbol_writer.h"

#include <utility>

namespace {

struct TOffsetCodes {
    uint8_t Code[64];
    uint8_t Length[64];
};

constexpr TOffsetCodes MakeOffsetCodes() {
    TOffsetCodes Codes{};
    for (int U = 0; U < 64; ++U) {
        Codes.Code[U] = OffsetCodeOfHigh(U);
        Codes.Length[U] = OffsetCodeLengthOfHigh(U);
    }
    return Codes;
}

constexpr TOffsetCodes OffsetCodes = MakeOffsetCodes();

}  // namespace

TLzhSymbolWriter::TLzhSymbolWriter() { ResetModel(Model); }

void TLzhSymbolWriter::PutBits(uint32_t Bits, int Count) {
    // Count is at most 16, so the 32-bit accumulator never holds more than 23 bits.
    Pending = (Pending << Count) | Bits;
    PendingBits += Count;
    while (PendingBits >= 8) {
        PendingBits -= 8;
        Out.push_back(static_cast<uint8_t>(Pending >> PendingBits));
    }
    Pending &= (1u << PendingBits) - 1;
}

void TLzhSymbolWriter::PutSymbol(int Symbol) {
    // The path is found from the leaf up but read by the decoder from the root down. No
    // leaf of a 314-leaf tree lies deeper than 313.
    uint8_t Path[SymbolCount];
    int Depth = 0;
    for (unsigned N = Model.NodeParent[NodeCount + Symbol]; N != RootNode;) {
        const unsigned Parent = Model.NodeParent[N];
        Path[Depth++] = static_cast<uint8_t>(N - Model.NodeChild[Parent]);
        N = Parent;
    }
    while (Depth > 0) {
        const int Chunk = Depth < 16 ? Depth : 16;
        uint32_t Bits = 0;
        for (int I = 0; I < Chunk; ++I) Bits = (Bits << 1) | Path[--Depth];
        PutBits(Bits, Chunk);
    }
    BumpWeights(Model, Symbol);
}

void TLzhSymbolWriter::Literal(uint8_t Byte) { PutSymbol(Byte); }

void TLzhSymbolWriter::Match(int Length, int Distance) {
    PutSymbol(Length + MatchSymbolBase);
    const int High = Distance >> OffsetLowBits;
    PutBits(OffsetCodes.Code[High], OffsetCodes.Length[High]);
    PutBits(static_cast<uint32_t>(Distance) & ((1u << OffsetLowBits) - 1), OffsetLowBits);
}

std::vector<uint8_t> TLzhSymbolWriter::Finish() {
    if (PendingBits > 0) Out.push_back(static_cast<uint8_t>(Pending << (8 - PendingBits)));
    PendingBits = 0;
    Pending = 0;
    return std::move(Out);
}

void TLzhSymbolWriter::SymbolCosts(uint16_t (&Costs)[SymbolCount]) const {
    // A parent always sits above its children, so one pass from the root down suffices.
    uint16_t Depth[NodeCount];
    Depth[RootNode] = 0;
    for (int N = RootNode; N >= 0; --N) {
        const unsigned Child = Model.NodeChild[N];
        if (Child >= NodeCount)
            Costs[Child - NodeCount] = Depth[N];
        else
            Depth[Child] = Depth[Child + 1] = static_cast<uint16_t>(Depth[N] + 1);
    }
}
