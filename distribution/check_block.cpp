/*
 * Writes and parses the check block that sits right before the catalog trailer. The block is a
 * body followed by a 16-byte footer. The body holds TrailerCrc, a volume count byte, the volume
 * records, a two-byte file count and the file CRCs. The footer holds the total length, a CRC-32 of
 * everything from the block start through that length, then the signature stem and the version
 * digit. WriteCheckBlock emits the fields front to back. ParseCheckBlock reads them back to front,
 * from the signature, because only the block's end sits at a known place. BlockBytes gives both
 * sides the same size arithmetic.
 */
#include "distribution/check_block.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "codec/crc32.h"

namespace {

// "QBCHECK" and the version's digit.
constexpr char SignatureStem[7] = {'Q', 'B', 'C', 'H', 'E', 'C', 'K'};
constexpr size_t SignatureBytes = 8;
constexpr size_t MaxVolumes = 4;
constexpr size_t MaxFiles = 256;
constexpr size_t ShaBytes = 32;
constexpr size_t FileCrcBytes = 4;

// Size, Crc; version 2 adds the SHA-256.
constexpr size_t VolumeRecordBytes(unsigned Version) { return Version == 1 ? 8 : 8 + ShaBytes; }
// TrailerCrc, V, F: the body's fixed part.
constexpr size_t FixedBodyBytes = 4 + 1 + 2;
// The footer's part that its own CRC covers (BlockLength); the CRC and the signature follow.
constexpr size_t LengthFieldBytes = 4;

// Version 2 with 1 volume and 1 file takes 7 + 40 + 4 + 16 = 67 bytes; version 1 with the same
// counts takes 35.
constexpr size_t BlockBytes(unsigned Version, size_t Volumes, size_t Files) {
    return FixedBodyBytes + Volumes * VolumeRecordBytes(Version) + Files * FileCrcBytes + CheckBlockFooterBytes;
}
// 7 + 4 * 40 + 256 * 4 + 16 = 1207 bytes, larger than any version 1 block.
constexpr size_t MaxBlockBytes = BlockBytes(2, MaxVolumes, MaxFiles);

uint32_t Read32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Appends lowest byte first, the order Read32 expects.
void Put32(std::vector<uint8_t>& Out, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// Sets the message and returns the status in one step, so each failure path in the parser is a
// single return.
TCheckBlockStatus Damaged(std::string& Fault, std::string Why) {
    Fault = "check block damaged: " + std::move(Why);
    return TCheckBlockStatus::Damaged;
}

}  // namespace

size_t CheckBlockMaxBytes() { return MaxBlockBytes; }

size_t CheckBlockBytes(const TCheckBlock& Block) {
    return BlockBytes(Block.Version, Block.Volumes.size(), Block.FileCrcs.size());
}

std::vector<uint8_t> WriteCheckBlock(const TCheckBlock& Block) {
    if (Block.Version != 1 && Block.Version != 2)
        throw std::invalid_argument("check block: version " + std::to_string(Block.Version) + " (1 or 2 written)");
    if (Block.Volumes.empty() || Block.Volumes.size() > MaxVolumes)
        throw std::length_error("check block: " + std::to_string(Block.Volumes.size()) +
                                " volumes (1 to 4 allowed)");
    if (Block.FileCrcs.empty() || Block.FileCrcs.size() > MaxFiles)
        throw std::length_error("check block: " + std::to_string(Block.FileCrcs.size()) +
                                " files (1 to 256 allowed)");
    // Computed up front so it can reserve the exact size and be written into the footer.
    const size_t length = CheckBlockBytes(Block);
    std::vector<uint8_t> out;
    out.reserve(length);
    Put32(out, Block.TrailerCrc);
    // One byte is enough, since the count was limited to 4 above.
    out.push_back(static_cast<uint8_t>(Block.Volumes.size()));
    for (const TVolumeCheck& v : Block.Volumes) {
        Put32(out, static_cast<uint32_t>(v.Size));
        Put32(out, v.Crc);
        if (Block.Version >= 2) out.insert(out.end(), v.Sha256.begin(), v.Sha256.end());
    }
    // A count of 256 needs the second byte and is written as 00 01.
    const auto files = static_cast<uint16_t>(Block.FileCrcs.size());
    out.push_back(static_cast<uint8_t>(files));
    out.push_back(static_cast<uint8_t>(files >> 8));
    for (const uint32_t crc : Block.FileCrcs) Put32(out, crc);
    // The length must be appended before the CRC is taken. The CRC covers the body plus this
    // field, which is exactly the range the parser recomputes.
    Put32(out, static_cast<uint32_t>(length));
    Put32(out, Crc32Update(0, out.data(), out.size()));
    out.insert(out.end(), SignatureStem, SignatureStem + sizeof SignatureStem);
    // Turns version 1 or 2 into the digit '1' or '2'.
    out.push_back(static_cast<uint8_t>('0' + Block.Version));
    return out;
}

TCheckBlockStatus ParseCheckBlock(const uint8_t* Before, size_t Bytes, TCheckBlock& Block, std::string& Fault) {
    // Reset first, so Absent and Damaged leave a default Block, and Absent leaves Fault empty.
    Block = {};
    Fault.clear();
    // A missing stem or an unknown digit means Absent, not Damaged, so a file without a block
    // still installs.
    if (Bytes < SignatureBytes || std::memcmp(Before + Bytes - SignatureBytes, SignatureStem, sizeof SignatureStem) != 0)
        return TCheckBlockStatus::Absent;
    const uint8_t digit = Before[Bytes - 1];
    if (digit != '1' && digit != '2') return TCheckBlockStatus::Absent;
    const unsigned version = digit - '0';
    // Depends on the version, since a version 1 record is 32 bytes shorter.
    const size_t minBlockBytes = BlockBytes(version, 1, 1);
    // The signature needs only 8 bytes, so this makes sure the rest of the footer is there too.
    if (Bytes < CheckBlockFooterBytes)
        return Damaged(Fault, "only " + std::to_string(Bytes) + " bytes before the catalog, too few for the footer");

    const uint8_t* footer = Before + Bytes - CheckBlockFooterBytes;
    const uint32_t length = Read32(footer);
    const size_t maxBlockBytes = BlockBytes(version, MaxVolumes, MaxFiles);
    // The range is checked before the comparison with Bytes, so an absurd length is reported as
    // such.
    if (length < minBlockBytes || length > maxBlockBytes)
        return Damaged(Fault, "length " + std::to_string(length) + " outside " + std::to_string(minBlockBytes) +
                                  " to " + std::to_string(maxBlockBytes));
    if (length > Bytes)
        return Damaged(Fault, "length " + std::to_string(length) + " but only " + std::to_string(Bytes) +
                                  " bytes before the catalog");

    // From here on every read lies inside [block, footer + 16): length >= minBlockBytes
    // leaves room for the fixed fields, and the counts are checked against what is left
    // before they are used.
    const uint8_t* block = Before + Bytes - length;
    // That is length - 12 bytes: the body plus the length field. A 67-byte block gives 55, the
    // same bytes WriteCheckBlock fed to its CRC.
    const size_t covered = length - CheckBlockFooterBytes + LengthFieldBytes;
    const uint32_t stored = Read32(footer + LengthFieldBytes);
    const uint32_t actual = Crc32Update(0, block, covered);
    if (stored != actual) {
        char text[64];
        std::snprintf(text, sizeof text, "CRC %08X, its bytes give %08X", static_cast<unsigned>(stored),
                      static_cast<unsigned>(actual));
        return Damaged(Fault, text);
    }

    const size_t bodyBytes = length - CheckBlockFooterBytes;
    // Offset 4 is the volume count, right after TrailerCrc.
    const size_t volumes = block[4];
    if (volumes < 1 || volumes > MaxVolumes)
        return Damaged(Fault, std::to_string(volumes) + " volumes (1 to 4 allowed)");
    const size_t recordBytes = VolumeRecordBytes(version);
    // With version 2 and 2 volumes, the file count sits at 5 + 80 = 85.
    const size_t filesAt = 5 + volumes * recordBytes;
    // Makes sure both bytes of the file count lie inside the body before they are read.
    if (filesAt + 2 > bodyBytes)
        return Damaged(Fault, "body of " + std::to_string(bodyBytes) + " bytes ends inside the volume records");
    const size_t files = size_t{block[filesAt]} | size_t{block[filesAt + 1]} << 8;
    if (files < 1 || files > MaxFiles)
        return Damaged(Fault, std::to_string(files) + " files (1 to 256 allowed)");
    // Only after this check are the file CRCs known to fill the body exactly, which keeps the
    // loops below inside the block.
    if (BlockBytes(version, volumes, files) != length)
        return Damaged(Fault, "length " + std::to_string(length) + " but " + std::to_string(volumes) +
                                  " volumes and " + std::to_string(files) + " files take " +
                                  std::to_string(BlockBytes(version, volumes, files)));

    // Filled in a local and moved into Block only after every check has passed.
    TCheckBlock parsed;
    parsed.Version = static_cast<uint8_t>(version);
    parsed.TrailerCrc = Read32(block);
    for (size_t i = 0; i < volumes; ++i) {
        const uint8_t* record = block + 5 + i * recordBytes;
        // Size is stored unsigned and read back as int32, the inverse of the writer's cast.
        TVolumeCheck volume{static_cast<int32_t>(Read32(record)), Read32(record + 4), {}};
        if (version >= 2) std::memcpy(volume.Sha256.data(), record + 8, ShaBytes);
        parsed.Volumes.push_back(volume);
    }
    for (size_t i = 0; i < files; ++i) parsed.FileCrcs.push_back(Read32(block + filesAt + 2 + i * FileCrcBytes));
    Block = std::move(parsed);
    return TCheckBlockStatus::Valid;
}
