#pragma once
// The coding half of the LZH encoder: turns literals and matches into stream bits with the
// adaptive tree, adapting it exactly as the decoder does after every symbol.
#include <cstdint>
#include <vector>

#include "codec/lzh_model.h"

class TLzhSymbolWriter {
public:
    TLzhSymbolWriter();

    void Literal(uint8_t Byte);
    // Length 3..60, Distance D 0..4095 (the copy starts D + 1 bytes back).
    void Match(int Length, int Distance);
    // The whole stream, its last byte padded with zero bits; the writer is spent after it.
    std::vector<uint8_t> Finish();

    // The current code length in bits of every symbol (the depth of its leaf).
    void SymbolCosts(uint16_t (&Costs)[SymbolCount]) const;

private:
    void PutSymbol(int Symbol);
    void PutBits(uint32_t Bits, int Count);

    TLzhModel Model;
    std::vector<uint8_t> Out;
    uint32_t Pending = 0;  // PendingBits bits not yet in Out, at the low end
    int PendingBits = 0;
};
