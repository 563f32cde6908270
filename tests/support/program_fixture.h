#pragma once
// Small Windows program files for the tests of what is appended to one: a PE32 header and
// one section whose data ends the image, and a certificate table attached as a signing
// tool attaches it (the table's content is not looked at by the readers).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace program_fixture {

inline void Put16(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    B[At] = static_cast<uint8_t>(V);
    B[At + 1] = static_cast<uint8_t>(V >> 8);
}
inline void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

constexpr size_t PeAt = 64;
constexpr size_t OptionalAt = PeAt + 24;
constexpr size_t SecurityEntryAt = OptionalAt + 96 + 4 * 8;
constexpr size_t HeaderBytes = 512;

// ImageBytes (at least 512): the headers, then one section's data up to ImageBytes.
inline std::vector<uint8_t> MinimalProgram(size_t ImageBytes, uint32_t Seed = 1) {
    std::vector<uint8_t> b(ImageBytes, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, PeAt);
    b[PeAt] = 'P';
    b[PeAt + 1] = 'E';
    Put16(b, PeAt + 4, 0x14C);       // i386
    Put16(b, PeAt + 6, 1);           // one section
    Put16(b, PeAt + 20, 224);        // optional header
    Put16(b, PeAt + 22, 0x0102);     // executable, 32-bit
    Put16(b, OptionalAt, 0x10B);     // PE32
    Put32(b, OptionalAt + 60, HeaderBytes);
    Put32(b, OptionalAt + 92, 16);   // data directories
    const size_t section = OptionalAt + 224;
    const char name[] = ".text";
    for (size_t i = 0; i < 5; ++i) b[section + i] = static_cast<uint8_t>(name[i]);
    Put32(b, section + 16, static_cast<uint32_t>(ImageBytes - HeaderBytes));
    Put32(b, section + 20, HeaderBytes);
    uint32_t state = Seed * 2654435761u + 1;
    for (size_t i = HeaderBytes; i < ImageBytes; ++i) {
        state = state * 1664525u + 1013904223u;
        b[i] = static_cast<uint8_t>(state >> 24);
    }
    return b;
}

// Appends a certificate table of Bytes (a multiple of 8, as the format wants) behind
// whatever the file holds and names it in the header.
inline void AttachCertificate(std::vector<uint8_t>& Program, size_t Bytes = 1024) {
    const size_t at = Program.size();
    Program.resize(at + Bytes, 0x30);
    Put32(Program, at, static_cast<uint32_t>(Bytes));
    Put16(Program, at + 4, 0x0200);
    Put16(Program, at + 6, 0x0002);
    Put32(Program, SecurityEntryAt, static_cast<uint32_t>(at));
    Put32(Program, SecurityEntryAt + 4, static_cast<uint32_t>(Bytes));
}

}  // namespace program_fixture
