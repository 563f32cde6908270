// Whether a program file holds the image running in the process: small programs of both
// kinds (PE32, PE32+) laid out by a loader of the tests' own (sections at their addresses,
// base relocations applied when moved, import addresses, the TLS index and the security
// cookie written), then compared with the file, as it was and changed.
#include "distribution/image_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

void Put16(TBytes& B, size_t At, uint32_t V) {
    B[At] = static_cast<uint8_t>(V);
    B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Put32(TBytes& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}
void Put64(TBytes& B, size_t At, uint64_t V) {
    Put32(B, At, static_cast<uint32_t>(V));
    Put32(B, At + 4, static_cast<uint32_t>(V >> 32));
}
uint32_t Get32(const TBytes& B, size_t At) {
    return uint32_t{B[At]} | uint32_t{B[At + 1]} << 8 | uint32_t{B[At + 2]} << 16 | uint32_t{B[At + 3]} << 24;
}
uint64_t Get64(const TBytes& B, size_t At) { return uint64_t{Get32(B, At)} | uint64_t{Get32(B, At + 4)} << 32; }

// The layout of the test program: addresses in the image, offsets in the file.
constexpr size_t PeAt = 0x80;
constexpr size_t HeaderBytes = 0x400;
constexpr uint32_t Read = 0x40000000, Write = 0x80000000, Execute = 0x20000000, Code = 0x20;
struct TSectionPlan {
    const char* Name;
    uint32_t Address, RawAt, RawBytes, Characteristics;
};
const TSectionPlan Plan[] = {
    {".text", 0x1000, 0x400, 0x800, Code | Execute | Read},
    {".rdata", 0x2000, 0xC00, 0x400, Read},
    {".data", 0x3000, 0x1000, 0x200, Read | Write},
    {".reloc", 0x4000, 0x1200, 0x200, Read | 0x02000000},
};
constexpr uint32_t ImageSize = 0x5000;
constexpr uint32_t FileBytes = 0x1400;
// In .text: words that hold addresses (relocated).
const uint32_t RelocatedAt[] = {0x1010, 0x1100, 0x17F0};
// In .rdata: the import address array (three entries and the zero), the import descriptor,
// the load configuration; the TLS directory. The cookie and the TLS index lie in .rdata too,
// so that leaving them out shows.
constexpr uint32_t IatAt = 0x2000, DescriptorAt = 0x2100, LoadConfigAt = 0x2200, TlsAt = 0x2300;
constexpr uint32_t CookieAt = 0x2380, TlsIndexAt = 0x2390;
constexpr size_t Imports = 3;

struct TProgram {
    bool Plus = false;
    uint64_t Base = 0;
    TBytes File;
    size_t Width() const { return Plus ? 8 : 4; }
    size_t OptionalAt() const { return PeAt + 24; }
    size_t ImageBaseAt() const { return OptionalAt() + (Plus ? 24 : 28); }
    size_t DirectoryAt(size_t Index) const { return OptionalAt() + (Plus ? 112 : 96) + Index * 8; }
    size_t FileOffset(uint32_t Address) const {
        for (const TSectionPlan& s : Plan)
            if (Address >= s.Address && Address < s.Address + s.RawBytes) return s.RawAt + (Address - s.Address);
        throw std::out_of_range("no section holds the address");
    }
    void PutWord(TBytes& B, size_t At, uint64_t V) const {
        if (Plus)
            Put64(B, At, V);
        else
            Put32(B, At, static_cast<uint32_t>(V));
    }
};

TProgram MakeProgram(bool Plus, bool WithIatDirectory = false) {
    TProgram p;
    p.Plus = Plus;
    p.Base = Plus ? 0x140000000ull : 0x400000u;
    TBytes& b = p.File;
    b.assign(FileBytes, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, PeAt);
    b[PeAt] = 'P';
    b[PeAt + 1] = 'E';
    Put16(b, PeAt + 4, Plus ? 0x8664 : 0x14C);
    Put16(b, PeAt + 6, static_cast<uint32_t>(std::size(Plan)));
    const uint32_t optionalBytes = Plus ? 240 : 224;
    Put16(b, PeAt + 20, optionalBytes);
    Put16(b, PeAt + 22, Plus ? 0x22 : 0x102);
    const size_t o = p.OptionalAt();
    Put16(b, o, Plus ? 0x20B : 0x10B);
    p.PutWord(b, p.ImageBaseAt(), p.Base);
    Put32(b, o + 32, 0x1000);
    Put32(b, o + 36, 0x200);
    Put32(b, o + 56, ImageSize);
    Put32(b, o + 60, HeaderBytes);
    Put32(b, o + (Plus ? 108 : 92), 16);
    size_t table = o + optionalBytes;
    for (const TSectionPlan& s : Plan) {
        std::memcpy(b.data() + table, s.Name, std::strlen(s.Name));
        Put32(b, table + 8, s.RawBytes);
        Put32(b, table + 12, s.Address);
        Put32(b, table + 16, s.RawBytes);
        Put32(b, table + 20, s.RawAt);
        Put32(b, table + 36, s.Characteristics);
        table += 40;
    }
    // Section contents: a pattern, then the tables.
    uint32_t state = Plus ? 7 : 3;
    for (const TSectionPlan& s : Plan)
        for (uint32_t i = 0; i < s.RawBytes; ++i) {
            state = state * 1664525u + 1013904223u;
            b[s.RawAt + i] = static_cast<uint8_t>(state >> 24);
        }
    for (uint32_t at : RelocatedAt) p.PutWord(b, p.FileOffset(at), p.Base + 0x2000 + (at & 0xFF));
    // The import array holds the names' addresses in the file; the loader writes over it.
    const size_t w = p.Width();
    for (size_t i = 0; i < Imports; ++i) p.PutWord(b, p.FileOffset(IatAt + static_cast<uint32_t>(i * w)), 0x2040 + i * 16);
    p.PutWord(b, p.FileOffset(IatAt + static_cast<uint32_t>(Imports * w)), 0);
    const size_t d = p.FileOffset(DescriptorAt);
    std::memset(b.data() + d, 0, 40);
    Put32(b, d + 12, 0x2080);  // the DLL's name
    Put32(b, d + 16, IatAt);
    Put32(b, p.DirectoryAt(1), DescriptorAt);
    Put32(b, p.DirectoryAt(1) + 4, 40);
    if (WithIatDirectory) {
        Put32(b, p.DirectoryAt(12), IatAt);
        Put32(b, p.DirectoryAt(12) + 4, static_cast<uint32_t>((Imports + 1) * w));
    }
    // The load configuration: its size, and the cookie's address (a relocated word).
    const size_t lc = p.FileOffset(LoadConfigAt);
    std::memset(b.data() + lc, 0, 0x100);
    Put32(b, lc, Plus ? 0x100 : 0x60);
    const size_t cookieField = Plus ? 0x58 : 0x3C;
    p.PutWord(b, lc + cookieField, p.Base + CookieAt);
    Put32(b, p.DirectoryAt(10), LoadConfigAt);
    Put32(b, p.DirectoryAt(10) + 4, Plus ? 0x100 : 0x40);
    // The TLS directory: the index's address (relocated).
    const size_t tls = p.FileOffset(TlsAt);
    std::memset(b.data() + tls, 0, 6 * w);
    p.PutWord(b, tls + 2 * w, p.Base + TlsIndexAt);
    Put32(b, p.DirectoryAt(9), TlsAt);
    Put32(b, p.DirectoryAt(9) + 4, static_cast<uint32_t>(Plus ? 40 : 24));
    // The base relocations: one block for .text, one for .rdata (load config, TLS).
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> blocks = {
        {0x1000, {RelocatedAt[0], RelocatedAt[1], RelocatedAt[2]}},
        {0x2000, {static_cast<uint32_t>(LoadConfigAt + cookieField), static_cast<uint32_t>(TlsAt + 2 * w)}}};
    size_t r = p.FileOffset(0x4000);
    const size_t relocStart = r;
    const uint32_t type = Plus ? 10 : 3;
    for (const auto& [page, words] : blocks) {
        const size_t entries = words.size() + 1;  // a padding entry at the end
        Put32(b, r, page);
        Put32(b, r + 4, static_cast<uint32_t>(8 + 2 * entries));
        for (size_t i = 0; i < words.size(); ++i) Put16(b, r + 8 + 2 * i, type << 12 | (words[i] - page));
        Put16(b, r + 8 + 2 * words.size(), 0);
        r += 8 + 2 * entries;
    }
    Put32(b, p.DirectoryAt(5), 0x4000);
    Put32(b, p.DirectoryAt(5) + 4, static_cast<uint32_t>(r - relocStart));
    return p;
}

struct TLoadOptions {
    bool WriteBase = true;   // the loader writes the address into the header's ImageBase
    bool Relocate = true;    // and applies the relocations
};

// The tests' loader: the image of File at LoadedBase, as a system maps it.
TBytes Load(const TProgram& P, const TBytes& File, uint64_t LoadedBase, TLoadOptions Options = {}) {
    TBytes image(ImageSize, 0);
    std::memcpy(image.data(), File.data(), HeaderBytes);
    for (const TSectionPlan& s : Plan) std::memcpy(image.data() + s.Address, File.data() + s.RawAt, s.RawBytes);
    const uint64_t move = LoadedBase - P.Base;
    if (move != 0 && Options.Relocate) {
        size_t at = 0x4000;
        const size_t end = at + Get32(File, P.DirectoryAt(5) + 4);
        while (at < end) {
            const uint32_t page = Get32(image, at), bytes = Get32(image, at + 4);
            for (size_t e = at + 8; e < at + bytes; e += 2) {
                const uint32_t entry = image[e] | image[e + 1] << 8;
                const size_t where = page + (entry & 0xFFF);
                if (entry >> 12 == 3) Put32(image, where, Get32(image, where) + static_cast<uint32_t>(move));
                if (entry >> 12 == 10) Put64(image, where, Get64(image, where) + move);
            }
            at += bytes;
        }
    }
    if (Options.WriteBase) P.PutWord(image, P.ImageBaseAt(), LoadedBase);
    for (size_t i = 0; i < Imports; ++i) P.PutWord(image, IatAt + i * P.Width(), 0x7FF012340000ull + i * 0x10);
    Put32(image, TlsIndexAt, 5);
    P.PutWord(image, CookieAt, 0x2B992DDFA232ull);
    return image;
}

TReadAt Reader(const TBytes& Bytes) {
    return [&Bytes](uint64_t At, void* Buffer, size_t Count) {
        if (At > Bytes.size() || Count > Bytes.size() - At) throw std::out_of_range("read outside");
        std::memcpy(Buffer, Bytes.data() + At, Count);
    };
}

std::string Compare(const TBytes& File, const TBytes& Image, uint64_t LoadedBase, TImageComparison* Counts = nullptr) {
    return CompareFileWithImage(Reader(File), File.size(), Reader(Image), Image.size(), LoadedBase, Counts);
}

class ImageMatch : public testing::TestWithParam<bool> {
protected:
    TProgram P = MakeProgram(GetParam());
    uint64_t Moved() const { return P.Base + (GetParam() ? 0x7FF600000000ull - 0x140000000ull : 0x10000000u); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, ImageMatch, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) { return Info.param ? "Pe32Plus" : "Pe32"; });

TEST_P(ImageMatch, SameFileAtItsPreferredBase) {
    TImageComparison counts;
    EXPECT_EQ(Compare(P.File, Load(P, P.File, P.Base), P.Base, &counts), "");
    EXPECT_EQ(counts.HeaderBytes, HeaderBytes);
    EXPECT_EQ(counts.Sections, 3u);  // .text, .rdata, .reloc; .data is writable
    EXPECT_EQ(counts.CodeSections, 1u);
    EXPECT_EQ(counts.SectionBytes, 0x800u + 0x400u + 0x200u);
    EXPECT_EQ(counts.Relocated, 0u);
    // The import array with its zero, the TLS index, the cookie.
    EXPECT_EQ(counts.LeftOut, (Imports + 1) * P.Width() + 4 + P.Width());
}

TEST_P(ImageMatch, SameFileMovedWithItsRelocationsApplied) {
    TImageComparison counts;
    EXPECT_EQ(Compare(P.File, Load(P, P.File, Moved()), Moved(), &counts), "");
    EXPECT_EQ(counts.Relocated, 5u);  // three in .text, two in .rdata
}

TEST_P(ImageMatch, MovedByALoaderThatKeepsTheHeadersImageBase) {
    EXPECT_EQ(Compare(P.File, Load(P, P.File, Moved(), {.WriteBase = false}), Moved()), "");
}

TEST_P(ImageMatch, ImportAddressDirectoryIsLeftOutToo) {
    TProgram withIat = MakeProgram(GetParam(), true);
    EXPECT_EQ(Compare(withIat.File, Load(withIat, withIat.File, Moved()), Moved()), "");
}

TEST_P(ImageMatch, ACodeByteChangedIsNamed) {
    TBytes changed = P.File;
    changed[0x400 + 0x123] ^= 1;
    EXPECT_EQ(Compare(changed, Load(P, P.File, P.Base), P.Base),
              "its section .text differs from the running program's at file offset 0x523");
    EXPECT_EQ(Compare(changed, Load(P, P.File, Moved()), Moved()),
              "its section .text differs from the running program's at file offset 0x523");
}

TEST_P(ImageMatch, ARelocatedWordChangedIsNamed) {
    TBytes changed = P.File;
    changed[P.FileOffset(RelocatedAt[1])] ^= 0x40;
    EXPECT_NE(Compare(changed, Load(P, P.File, Moved()), Moved()), "");
}

TEST_P(ImageMatch, ReadOnlyDataBesideTheImportsIsCompared) {
    TBytes changed = P.File;
    changed[P.FileOffset(IatAt + static_cast<uint32_t>((Imports + 1) * P.Width()))] ^= 1;  // just behind the zero
    EXPECT_NE(Compare(changed, Load(P, P.File, P.Base), P.Base).find("its section .rdata differs"), std::string::npos);
}

TEST_P(ImageMatch, ARelocationTableChangedIsNamed) {
    TBytes changed = P.File;
    changed[P.FileOffset(0x4000) + 20] ^= 1;
    EXPECT_NE(Compare(changed, Load(P, P.File, P.Base), P.Base).find("its section .reloc differs"), std::string::npos);
}

TEST_P(ImageMatch, WritableDataIsNotCompared) {
    TBytes changed = P.File;
    changed[0x1000 + 7] ^= 0xFF;
    EXPECT_EQ(Compare(changed, Load(P, P.File, P.Base), P.Base), "");
}

TEST_P(ImageMatch, AHeaderByteChangedIsNamed) {
    // The checksum, which signing sets, and the security directory, which says where the signature lies.
    for (size_t at : {P.OptionalAt() + 64, P.DirectoryAt(4), P.DirectoryAt(4) + 4}) {
        TBytes changed = P.File;
        changed[at] ^= 8;
        EXPECT_EQ(Compare(changed, Load(P, P.File, P.Base), P.Base),
                  "its headers differ from the running program's at byte " + std::to_string(at));
    }
}

TEST_P(ImageMatch, TheHeadersImageBaseIsTheFilesOrTheLoadedAddressOnly) {
    TBytes image = Load(P, P.File, Moved());
    P.PutWord(image, P.ImageBaseAt(), Moved() + 0x10000);
    EXPECT_EQ(Compare(P.File, image, Moved()),
              "its headers differ from the running program's at byte " + std::to_string(P.ImageBaseAt() + 2));
}

TEST_P(ImageMatch, AnImageMovedWithoutItsRelocationsIsNotTheFile) {
    // The same bytes at another address only match where nothing names an address.
    EXPECT_NE(Compare(P.File, Load(P, P.File, Moved(), {.WriteBase = true, .Relocate = false}), Moved()), "");
}

TEST_P(ImageMatch, TheFileCutShort) {
    TBytes cut(P.File.begin(), P.File.begin() + 0x900);
    EXPECT_EQ(Compare(cut, Load(P, P.File, P.Base), P.Base), "its section .text reaches past the end of the file");
    TBytes headersOnly(P.File.begin(), P.File.begin() + 0x100);
    EXPECT_NE(Compare(headersOnly, Load(P, P.File, P.Base), P.Base), "");
}

TEST_P(ImageMatch, NotAProgram) {
    TBytes text(0x2000, 'x');
    EXPECT_EQ(Compare(text, Load(P, P.File, P.Base), P.Base), "it is not a Windows program");
    EXPECT_EQ(Compare(TBytes(10, 0), Load(P, P.File, P.Base), P.Base), "it is not a Windows program");
}

TEST_P(ImageMatch, AnotherProgramsImage) {
    TProgram other = MakeProgram(!GetParam());
    EXPECT_NE(Compare(P.File, Load(other, other.File, other.Base), other.Base), "");
}

TEST_P(ImageMatch, NoCodeToCompare) {
    TBytes writable = P.File;
    Put32(writable, P.OptionalAt() + (GetParam() ? 240 : 224) + 36, Read | Write | Execute);  // .text writable
    EXPECT_EQ(Compare(writable, Load(P, writable, P.Base), P.Base), "it has no code to compare with the running program's");
}

TEST_P(ImageMatch, WhatLiesBehindTheImageIsNotTheImages) {
    // The limit of this evidence: a catalog appended to the same image passes; only the
    // file's identity, which the Win32 glue asks the system for, tells such files apart.
    TBytes appended = P.File;
    appended.insert(appended.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(Compare(appended, Load(P, P.File, P.Base), P.Base), "");
}

TEST_P(ImageMatch, ASectionsNameIsNamedInPrintableLettersOnly) {
    TBytes named = P.File;
    const size_t name = P.OptionalAt() + (GetParam() ? 240 : 224);
    named[name + 1] = '\n';
    named[name + 2] = 0xE9;
    TBytes changed = named;
    changed[0x400 + 1] ^= 1;
    EXPECT_EQ(Compare(changed, Load(P, named, P.Base), P.Base),
              "its section .??xt differs from the running program's at file offset 0x401");
}

TEST_P(ImageMatch, AnImageReaderThatFailsIsTheCallersError) {
    const TBytes image = Load(P, P.File, P.Base);
    auto failing = [](uint64_t, void*, size_t) { throw std::runtime_error("unreadable"); };
    EXPECT_THROW(CompareFileWithImage(Reader(P.File), P.File.size(), failing, image.size(), P.Base), std::runtime_error);
}

}  // namespace
