#include "tests/codec/test_data.h"

#include <algorithm>
#include <cstring>
#include <string>

// Builds deterministic inputs from TLcg: the same Size and Seed always give the same bytes.
// RandomBytes keeps the top byte of each step. MixedData appends chunks, each with a kind and a
// length drawn from the generator, then cuts the result to Size. Fnv1a64 hashes a byte vector.
std::vector<uint8_t> RandomBytes(size_t Size, uint32_t Seed) {
    TLcg Random(Seed);
    std::vector<uint8_t> Bytes(Size);
    // Only the top byte is kept, because the low bits of a power-of-two LCG repeat with short
    // periods.
    for (uint8_t& Byte : Bytes) Byte = static_cast<uint8_t>(Random.Next() >> 24);
    return Bytes;
}

std::vector<uint8_t> MixedData(size_t Size, uint32_t Seed) {
    static const char* const Words[] = {
        "the",     "setup",  "program", "copies",   "files",  "into", "directory", "Quorbel",
        "of",      "and",    "a",       "window",   "disk",   "to",   "is",        "for",
        "licence", "agree",  "product", "install",  "shortcut", "menu", "when",    "with",
        "version", "data",   "help",    "registry", "value",  "path", "byte",      "stream"};
    TLcg Random(Seed);
    std::vector<uint8_t> Out;
    Out.reserve(Size);
    while (Out.size() < Size) {
        // The top three bits give 0..7: kinds 0–2 are text (three chances in eight), 3–4 records,
        // 5 code-like bytes, 6 a run and 7 noise.
        const uint32_t Kind = Random.Next() >> 29;
        // Next() >> 18 lies in 0..16383, so a chunk asks for 2048..18431 bytes.
        const size_t Chunk = 2048 + (Random.Next() >> 18);  // 2 KiB .. 18 KiB
        const size_t End = std::min(Size, Out.size() + Chunk);
        switch (Kind) {
        case 0:
        case 1:
        case 2:  // text
            // Whole words are appended, so text can run a word and a separator past End; the
            // resize at the end trims only the final overshoot.
            while (Out.size() < End) {
                const std::string Word = Words[(Random.Next() >> 16) % 32];
                Out.insert(Out.end(), Word.begin(), Word.end());
                const uint32_t Sep = Random.Next() >> 28;
                // Sep is 0..15: 0 gives a newline, 1 a comma, and the other fourteen a space.
                Out.push_back(Sep == 0 ? '\n' : Sep == 1 ? ',' : ' ');
            }
            break;
        case 3:
        case 4: {  // records: an increasing id, a small field, a fixed tag
            uint32_t Id = Random.Next() >> 12;
            while (Out.size() < End) {
                uint8_t Record[16] = {0, 0, 0, 0, 0, 0, 0, 0, 'R', 'E', 'C', 0, 0, 0, 0, 1};
                // Copies Id into bytes 0..3 in host byte order, so the records differ between
                // little- and big-endian hosts. Id starts below 2^20 and grows by 1..4 per record.
                std::memcpy(Record, &Id, 4);
                Record[4] = static_cast<uint8_t>(Random.Next() >> 30);
                Id += 1 + (Random.Next() >> 30);
                Out.insert(Out.end(), Record, Record + 16);
            }
            break;
        }
        case 5: {  // code-like: a few opcodes with varying operands
            static const uint8_t Ops[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0xE8, 0xC3, 0x83, 0xEC};
            while (Out.size() < End) {
                Out.push_back(Ops[(Random.Next() >> 16) % 10]);
                // There is one chance in four that an operand byte follows the opcode.
                if ((Random.Next() >> 30) == 0) Out.push_back(static_cast<uint8_t>(Random.Next() >> 24));
            }
            break;
        }
        case 6:  // a run of one byte
            Out.insert(Out.end(), End - Out.size(), static_cast<uint8_t>(Random.Next() >> 24));
            break;
        default:  // noise
            while (Out.size() < End) Out.push_back(static_cast<uint8_t>(Random.Next() >> 24));
        }
    }
    Out.resize(Size);
    return Out;
}

uint64_t Fnv1a64(const std::vector<uint8_t>& Bytes) {
    uint64_t Hash = 0xcbf29ce484222325ull;
    // These are the published 64-bit FNV-1a offset basis and prime: each byte is XORed in, then
    // the hash is multiplied by the prime.
    for (uint8_t Byte : Bytes) Hash = (Hash ^ Byte) * 0x100000001b3ull;
    return Hash;
}
