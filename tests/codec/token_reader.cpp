#include "tests/codec/token_reader.h"

#include "codec/lzh_model.h"

// Parses a stream back into tokens with the same adaptive tree the decoder uses, bumping weights
// after every symbol. CheckEncoderRules then tests those tokens against the ring and end-of-data
// rules and checks that the stream is exactly as long as the bits it uses.
TTokenStream ReadTokens(const std::vector<uint8_t>& Stream, size_t Size) {
    TTokenStream Result;
    size_t Bit = 0;
    auto TakeBit = [&] {
        // Bits past the last byte read as 0, so a short stream still parses. BitsUsed then exceeds
        // the stream and CheckEncoderRules reports it.
        const unsigned Value = Bit / 8 < Stream.size() ? (Stream[Bit / 8] >> (7 - Bit % 8)) & 1 : 0;
        ++Bit;
        return Value;
    };
    TLzhModel Model;
    ResetModel(Model);
    for (size_t Covered = 0; Covered < Size;) {
        unsigned X = Model.NodeChild[RootNode];
        while (X < NodeCount) X = Model.NodeChild[X + TakeBit()];
        const int Symbol = static_cast<int>(X - NodeCount);
        BumpWeights(Model, Symbol);
        if (Symbol < 256) {
            Result.Tokens.push_back({1, 0});
            ++Covered;
            continue;
        }
        unsigned Lead = 0;
        // It reads 8 bits and then CodeLength − 2 more, CodeLength + 6 in all. That is the lead
        // code and then the six low bits of the distance, in the order TStreamBuilder::Match
        // writes them.
        for (int I = 0; I < 8; ++I) Lead = Lead << 1 | TakeBit();
        const int CodeLength = OffsetCodeLength[Lead];
        unsigned Low = Lead;
        for (int I = 0; I < CodeLength - 2; ++I) Low = Low << 1 | TakeBit();
        const int Length = Symbol - MatchSymbolBase;
        Result.Tokens.push_back({Length, OffsetHighBits[Lead] * 64 + static_cast<int>(Low & 63)});
        // A match may carry Covered past Size, which ends the loop; CheckEncoderRules reports such
        // a match.
        Covered += static_cast<size_t>(Length);
    }
    Result.BitsUsed = Bit;
    return Result;
}

std::string CheckEncoderRules(const std::vector<uint8_t>& Stream, size_t Size) {
    const TTokenStream Read = ReadTokens(Stream, Size);
    size_t Produced = 0;
    for (size_t I = 0; I < Read.Tokens.size(); ++I) {
        const TToken Token = Read.Tokens[I];
        const std::string Where = "token " + std::to_string(I) + " at byte " + std::to_string(Produced);
        if (Token.Length > 1) {
            // Counted from the ring's first preset slot, the copy starts here; below 0 it
            // would be one of the slots 4036..4095 before anything was written there.
            const long long Source = static_cast<long long>(RingPreset + Produced) - Token.Distance - 1;
            if (Source < 0) return Where + ": match reads an unwritten ring slot (D " + std::to_string(Token.Distance) + ")";
            if (Produced + static_cast<size_t>(Token.Length) > Size) return Where + ": match runs past the end of the data";
        }
        Produced += static_cast<size_t>(Token.Length);
    }
    // The stream must end at the byte that holds its last used bit: 17 bits need exactly 3 bytes,
    // and any further byte fails.
    if ((Read.BitsUsed + 7) / 8 != Stream.size())
        return "stream has " + std::to_string(Stream.size()) + " bytes for " + std::to_string(Read.BitsUsed) + " bits";
    return {};
}
