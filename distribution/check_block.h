#pragma once
// The check values of a distribution: a block that the packaging tool places in setup.exe
// between the program image and the catalog trailer. The trailer stays where it always
// was (found from the end of the file), so a reader that knows nothing of this block reads
// the same catalog, and a setup.exe without the block installs as before, unchecked.
// The layout is written down in docs/check-block.md.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TSha256Digest = std::array<uint8_t, 32>;

struct TVolumeCheck {
    int32_t Size = 0;  // bytes of the volume file
    uint32_t Crc = 0;  // CRC-32 of the whole volume file
    TSha256Digest Sha256{};  // SHA-256 of the whole volume file; all zero in a version 1 block
    friend bool operator==(const TVolumeCheck&, const TVolumeCheck&) = default;
};

// Version 1 holds CRC-32s only: they catch accidents, but anyone can forge a CRC-32.
// Version 2 adds a SHA-256 of each volume, so that a signature on setup.exe vouches for
// every disk. Both read; pack writes version 2.
inline constexpr uint8_t CheckBlockVersion = 2;

struct TCheckBlock {
    uint8_t Version = CheckBlockVersion;
    uint32_t TrailerCrc = 0;            // CRC-32 of the catalog trailer that follows the block
    std::vector<TVolumeCheck> Volumes;  // Tamrisk.001 first; 1 to 4
    // CRC-32 of each file of the decoded payload: [0] the main program (the stream's first
    // catalog Offset bytes), then one per catalog record, in trailer order.
    std::vector<uint32_t> FileCrcs;
    friend bool operator==(const TCheckBlock&, const TCheckBlock&) = default;
};

inline constexpr size_t CheckBlockFooterBytes = 16;  // length, own CRC, 8-byte signature
// The largest block of any version: 4 volumes and 256 files.
size_t CheckBlockMaxBytes();
// The bytes Block takes when written.
size_t CheckBlockBytes(const TCheckBlock& Block);

// The block's bytes in its Version. Throws std::length_error for no volume or more than 4,
// or for no file or more than 256, and std::invalid_argument for a version other than 1 or 2.
std::vector<uint8_t> WriteCheckBlock(const TCheckBlock& Block);

enum class TCheckBlockStatus : uint8_t {
    Absent,   // no signature right before the trailer: a distribution made without check values
    Valid,    // Block holds what the block says
    Damaged,  // the signature is there but the length, the layout or the block's own CRC is wrong
};

// Looks for the block in the bytes that end exactly where the catalog trailer begins
// (Before holds at least the block; more bytes in front are ignored). On Damaged, Fault
// says what is wrong in one line.
TCheckBlockStatus ParseCheckBlock(const uint8_t* Before, size_t Bytes, TCheckBlock& Block, std::string& Fault);
