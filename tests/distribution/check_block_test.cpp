// The check block: what the writer makes parses back, ordinary bytes before a trailer are
// no block, and every kind of damage is told apart from both, without a read outside the
// bytes given.
#include "distribution/check_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/crc32.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using TBytes = std::vector<uint8_t>;

TCheckBlock Sample(size_t Volumes, size_t Files, uint8_t Version = CheckBlockVersion) {
    TCheckBlock block;
    block.Version = Version;
    block.TrailerCrc = 0x89ABCDEF;
    for (size_t i = 0; i < Volumes; ++i) {
        TVolumeCheck volume{static_cast<int32_t>(1457664 - 1000 * i), 0x11111111u * static_cast<uint32_t>(i + 1), {}};
        if (Version >= 2)
            for (size_t b = 0; b < volume.Sha256.size(); ++b) volume.Sha256[b] = static_cast<uint8_t>(b * 7 + i);
        block.Volumes.push_back(volume);
    }
    for (size_t i = 0; i < Files; ++i) block.FileCrcs.push_back(0xA5000000u + static_cast<uint32_t>(i));
    return block;
}

void Put32(TBytes& Out, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// A block with any counts and any number of CRC bytes after them, and a correct footer
// for whatever length it claims (by default the real one): the faults a writer could make,
// which the block's own CRC does not catch.
TBytes Forged(uint8_t Volumes, size_t VolumeBytes, uint16_t Files, size_t FileBytes, int64_t Length = -1) {
    TBytes out;
    Put32(out, 0x89ABCDEF);
    out.push_back(Volumes);
    out.insert(out.end(), VolumeBytes, 0x5A);
    out.push_back(static_cast<uint8_t>(Files));
    out.push_back(static_cast<uint8_t>(Files >> 8));
    out.insert(out.end(), FileBytes, 0xC3);
    Put32(out, static_cast<uint32_t>(Length >= 0 ? Length : int64_t(out.size() + CheckBlockFooterBytes)));
    Put32(out, Crc32Update(0, out.data(), out.size()));
    for (const char c : std::string("QBCHECK1")) out.push_back(static_cast<uint8_t>(c));
    return out;
}

TCheckBlockStatus Parse(const TBytes& Bytes, TCheckBlock& Block, std::string& Fault) {
    return ParseCheckBlock(Bytes.data(), Bytes.size(), Block, Fault);
}

void ExpectDamaged(const TBytes& Bytes, const std::string& Context) {
    TCheckBlock block = Sample(1, 1);
    std::string fault;
    EXPECT_EQ(Parse(Bytes, block, fault), TCheckBlockStatus::Damaged) << Context;
    EXPECT_FALSE(fault.empty()) << Context;
    EXPECT_EQ(fault.find('\n'), std::string::npos) << Context << ": " << fault;
    EXPECT_EQ(block, TCheckBlock{}) << Context;
}

TEST(CheckBlock, RoundTripsAtEverySizeInBothVersions) {
    const std::pair<size_t, size_t> shapes[] = {{1, 1}, {1, 16}, {2, 3}, {4, 1}, {3, 255}, {4, 256}};
    for (const uint8_t version : {1, 2})
    for (const auto& [volumes, files] : shapes) {
        const TCheckBlock written = Sample(volumes, files, version);
        const TBytes bytes = WriteCheckBlock(written);
        EXPECT_EQ(bytes.size(), 23 + (version == 1 ? 8 : 40) * volumes + 4 * files);
        EXPECT_EQ(CheckBlockBytes(written), bytes.size());
        // Alone, and behind a program image that the reader must ignore.
        TBytes behind(4096 + bytes.size(), 0xCC);
        std::copy(bytes.begin(), bytes.end(), behind.end() - static_cast<ptrdiff_t>(bytes.size()));
        for (const TBytes* input : {&bytes, static_cast<const TBytes*>(&behind)}) {
            TCheckBlock read;
            std::string fault = "stale";
            ASSERT_EQ(Parse(*input, read, fault), TCheckBlockStatus::Valid)
                << int(version) << ": " << volumes << "/" << files << ": " << fault;
            EXPECT_EQ(read, written);
            EXPECT_EQ(fault, "");
        }
    }
    EXPECT_EQ(CheckBlockMaxBytes(), WriteCheckBlock(Sample(4, 256, 2)).size());
}

// The bytes as the layout has them, so another writer can be checked against these.
TEST(CheckBlock, LayoutOfTheBytes) {
    TCheckBlock block;
    block.Version = 1;
    block.TrailerCrc = 0x04030201;
    block.Volumes = {{-2, 0x0D0C0B0A}};
    block.FileCrcs = {0x14131211, 0x18171615};
    const TBytes bytes = WriteCheckBlock(block);
    const TBytes body = {0x01, 0x02, 0x03, 0x04, 1,    0xFE, 0xFF, 0xFF, 0xFF, 0x0A, 0x0B, 0x0C, 0x0D,
                         2,    0,    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 39,   0,    0,    0};
    ASSERT_EQ(bytes.size(), 39u);
    EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 27), body);
    const uint32_t crc = Crc32Update(0, bytes.data(), 27);
    EXPECT_EQ(TBytes(bytes.begin() + 27, bytes.begin() + 31),
              (TBytes{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)}));
    EXPECT_EQ(std::string(bytes.begin() + 31, bytes.end()), "QBCHECK1");

    // Version 2: each volume record carries its SHA-256 behind its CRC.
    block.Version = 2;
    for (size_t i = 0; i < 32; ++i) block.Volumes[0].Sha256[i] = static_cast<uint8_t>(0xE0 + i);
    const TBytes two = WriteCheckBlock(block);
    ASSERT_EQ(two.size(), 71u);
    EXPECT_EQ(TBytes(two.begin(), two.begin() + 13), TBytes(body.begin(), body.begin() + 13));
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(two[13 + i], 0xE0 + i) << i;
    EXPECT_EQ(TBytes(two.begin() + 45, two.begin() + 55), TBytes(body.begin() + 13, body.begin() + 23));
    EXPECT_EQ(two[55], 71);
    const uint32_t crc2 = Crc32Update(0, two.data(), 59);
    EXPECT_EQ(TBytes(two.begin() + 59, two.begin() + 63),
              (TBytes{uint8_t(crc2), uint8_t(crc2 >> 8), uint8_t(crc2 >> 16), uint8_t(crc2 >> 24)}));
    EXPECT_EQ(std::string(two.begin() + 63, two.end()), "QBCHECK2");
}

TEST(CheckBlock, WriterRefusesCountsOutOfRange) {
    EXPECT_THROW(WriteCheckBlock(Sample(0, 1)), std::length_error);
    EXPECT_THROW(WriteCheckBlock(Sample(5, 1)), std::length_error);
    EXPECT_THROW(WriteCheckBlock(Sample(1, 0)), std::length_error);
    EXPECT_THROW(WriteCheckBlock(Sample(1, 257)), std::length_error);
    EXPECT_THROW(WriteCheckBlock(Sample(1, 1, 3)), std::invalid_argument);
    EXPECT_THROW(WriteCheckBlock(Sample(1, 1, 0)), std::invalid_argument);
}

// What lies before the trailer of a distribution made without check values: the end of a
// program image, or anything at all.
TEST(CheckBlock, OrdinaryBytesAreAbsent) {
    std::vector<TBytes> inputs = {{}, {'Q'}, TBytes(4096, 0), TBytes(4096, 0xFF)};
    // "QBCHECK1" elsewhere than in the last eight bytes is no block either.
    TBytes early = WriteCheckBlock(Sample(1, 1));
    early.push_back(0);
    inputs.push_back(early);
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        TBytes bytes(random() % 2000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        inputs.push_back(bytes);
    }
#ifdef __linux__
    std::ifstream self("/proc/self/exe", std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>());
    EXPECT_GT(inputs.back().size(), 10000u);
#endif
    for (const TBytes& bytes : inputs) {
        TCheckBlock block = Sample(1, 1);
        std::string fault = "stale";
        EXPECT_EQ(Parse(bytes, block, fault), TCheckBlockStatus::Absent) << bytes.size() << " bytes";
        EXPECT_EQ(block, TCheckBlock{});
        EXPECT_EQ(fault, "");
    }
}

// Any one bit flipped anywhere in the block: the signature's bits make it no block, every
// other bit damage.
TEST(CheckBlock, EveryFlippedBitIsFound) {
    for (const uint8_t version : {1, 2})
    for (const auto& [volumes, files] : {std::pair<size_t, size_t>{1, 1}, {3, 17}}) {
        const TBytes good = WriteCheckBlock(Sample(volumes, files, version));
        for (size_t bit = 0; bit < good.size() * 8; ++bit) {
            TBytes bad = good;
            bad[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
            const std::string context = "byte " + std::to_string(bit / 8) + " bit " + std::to_string(bit % 8);
            if (bit / 8 >= good.size() - 8) {
                TCheckBlock block;
                std::string fault;
                EXPECT_EQ(Parse(bad, block, fault), TCheckBlockStatus::Absent) << context;
            } else {
                ExpectDamaged(bad, context);
            }
        }
    }
}

struct TDamage {
    const char* Name;
    TBytes Bytes;
};

// One input for each kind of damage the parser must report.
std::vector<TDamage> DamageOfEachKind() {
    const TBytes good = WriteCheckBlock(Sample(2, 3));
    const uint32_t goodLength = static_cast<uint32_t>(good.size());
    auto cut = [&](size_t Front) { return TBytes(good.begin() + static_cast<ptrdiff_t>(Front), good.end()); };
    return {
        // Fewer bytes before the trailer than the block claims.
        {"first byte missing", cut(1)},
        {"only the footer", cut(good.size() - 16)},
        {"footer cut short", cut(good.size() - 12)},
        {"signature alone", cut(good.size() - 8)},
        // A length that no block has, or that disagrees with the counts (own CRC correct).
        {"length 0", Forged(1, 8, 1, 4, 0)},
        {"length 16, the footer alone", Forged(1, 8, 1, 4, 16)},
        {"length below the smallest block", Forged(1, 8, 1, 4, 34)},
        {"length above the largest block", Forged(4, 32, 256, 1024, 1080)},
        {"version 2 records under a version 1 signature", Forged(2, 80, 3, 12)},
        {"length one more than the counts take", Forged(2, 16, 3, 12, goodLength + 1)},
        {"length one less than the counts take", Forged(2, 16, 3, 12, goodLength - 1)},
        {"length beyond the bytes given", Forged(2, 16, 3, 12, 1000)},
        {"a file CRC too many", Forged(2, 16, 3, 16)},
        {"a file CRC too few", Forged(2, 16, 3, 8)},
        {"a volume record too few", Forged(2, 8, 3, 12)},
        {"body ends inside the volume records", Forged(4, 12, 1, 0)},
        // Counts out of range, with room for what they name.
        {"no volume", Forged(0, 0, 1, 4)},
        {"5 volumes", Forged(5, 40, 1, 4)},
        {"255 volumes", Forged(255, 8, 1, 4)},
        {"no file", Forged(1, 8, 0, 4)},
        {"257 files", Forged(1, 8, 257, 1028)},
        {"65535 files", Forged(1, 8, 65535, 4)},
    };
}

TEST(CheckBlock, DamageOfEachKind) {
    for (const TDamage& c : DamageOfEachKind()) ExpectDamaged(c.Bytes, c.Name);
    // The faults are told apart in the message.
    const TBytes good = WriteCheckBlock(Sample(2, 3));
    TCheckBlock block;
    std::string crcFault, lengthFault;
    TBytes flipped = good;
    flipped[0] ^= 1;
    Parse(flipped, block, crcFault);
    Parse(Forged(2, 16, 3, 16), block, lengthFault);
    EXPECT_NE(crcFault.find("CRC"), std::string::npos) << crcFault;
    EXPECT_NE(lengthFault.find("length"), std::string::npos) << lengthFault;
}

#ifdef __linux__
// The parser is handed bytes that sit right against an unreadable page, at the end or at
// the start, so a read past either edge crashes the test instead of passing unseen.
class TGuarded {
public:
    TGuarded() {
        Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        Span = 4 * Page;  // guard | two pages | guard
        Base = static_cast<uint8_t*>(mmap(nullptr, Span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (Base == MAP_FAILED || mprotect(Base + Page, 2 * Page, PROT_READ | PROT_WRITE) != 0) Base = nullptr;
    }
    ~TGuarded() {
        if (Base) munmap(Base, Span);
    }
    bool Ready() const { return Base != nullptr; }
    // Size bytes ending at the guard after them, or starting at the guard before them.
    const uint8_t* Place(const TBytes& Bytes, bool AtEnd) {
        uint8_t* at = AtEnd ? Base + 3 * Page - Bytes.size() : Base + Page;
        if (!Bytes.empty()) std::memcpy(at, Bytes.data(), Bytes.size());
        return at;
    }

private:
    size_t Page = 0, Span = 0;
    uint8_t* Base = nullptr;
};

TEST(CheckBlock, NoReadOutsideTheBytes) {
    TGuarded guarded;
    if (!guarded.Ready()) GTEST_SKIP() << "no guard pages";
    std::vector<TBytes> inputs;
    for (const TDamage& c : DamageOfEachKind()) inputs.push_back(c.Bytes);
    const TBytes good = WriteCheckBlock(Sample(4, 256));
    // Every cut of a valid block and of forged ones whose length points anywhere.
    for (size_t front = 0; front <= good.size(); ++front) inputs.emplace_back(good.begin() + front, good.end());
    const TBytes one = WriteCheckBlock(Sample(4, 256, 1));
    for (size_t front = 0; front <= one.size(); ++front) inputs.emplace_back(one.begin() + front, one.end());
    for (uint32_t length : {0u, 15u, 16u, 17u, 34u, 35u, 36u, 100u, 1079u, 1080u, 0xFFFFFFFFu}) {
        const TBytes forged = Forged(4, 32, 256, 1024, length);
        for (size_t front = 0; front <= forged.size(); front += 7) inputs.emplace_back(forged.begin() + front, forged.end());
    }
    // Counts near and beyond their limits, with records that fit them or miss by a little,
    // under a footer that claims about the real length.
    std::mt19937 random(11);
    auto near = [&](size_t Value) {  // one less, the same or one more
        const size_t step = random() % 3;
        return Value + step >= 1 ? Value + step - 1 : 0;
    };
    for (int i = 0; i < 3000; ++i) {
        const auto volumes = static_cast<uint8_t>(random() % 7);
        const auto files = static_cast<uint16_t>(random() % 4 ? random() % 260 : random());
        const size_t volumeBytes = random() % 4 == 0 ? random() % 40 : random() % 2 ? 8 * volumes : near(8 * volumes);
        const size_t fileBytes = std::min<size_t>(random() % 2 ? 4 * files : near(4 * files), 1100);
        const TBytes bytes = Forged(volumes, volumeBytes, files, fileBytes);
        const int64_t length = int64_t(bytes.size()) + int64_t(random() % 5) - 2;
        inputs.push_back(random() % 2 ? bytes : Forged(volumes, volumeBytes, files, fileBytes, length));
    }
    size_t valid = 0;
    for (const TBytes& bytes : inputs)
        for (const bool atEnd : {true, false}) {
            TCheckBlock block;
            std::string fault;
            const auto status = ParseCheckBlock(guarded.Place(bytes, atEnd), bytes.size(), block, fault);
            if (status == TCheckBlockStatus::Valid) {
                ++valid;
                EXPECT_EQ(WriteCheckBlock(block), TBytes(bytes.end() - static_cast<ptrdiff_t>(WriteCheckBlock(block).size()), bytes.end()));
            }
        }
    EXPECT_GT(valid, 0u);
}
#endif

}  // namespace
