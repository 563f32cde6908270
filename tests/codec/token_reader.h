#pragma once
// Reads an LZH stream back into its literals and matches, to check what an encoder made
// against the rules a stream must keep beyond decoding to the right bytes.
#include <cstdint>
#include <string>
#include <vector>

struct TToken {
    int Length;    // 1 for a literal
    int Distance;  // D of a match
};

struct TTokenStream {
    std::vector<TToken> Tokens;
    size_t BitsUsed = 0;
};

// Symbols until Size bytes are covered; a match may run past Size.
TTokenStream ReadTokens(const std::vector<uint8_t>& Stream, size_t Size);

// Empty when Stream encodes Size bytes by the encoder's rules: no match reads a ring slot
// that is neither preset nor written (4036..4095 before the first lap), none runs past
// the end of the data, and the stream ends with the byte holding its last bit. Otherwise
// the first breach found.
std::string CheckEncoderRules(const std::vector<uint8_t>& Stream, size_t Size);
