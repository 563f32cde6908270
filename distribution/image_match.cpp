/*
 * Decides whether a program file holds the same bytes as the image the loader mapped for the
 * running process, and returns "" or a one-line fault. ReadHeaders parses the file's PE headers
 * and keeps its header bytes, which must first equal the image's own first bytes. Only then are
 * the image's relocation and loader tables read through TImageReader, which refuses any range past
 * the image's size. ReadRelocations and LoaderWrites give the words the loader changed. Each
 * unwritable section is then compared byte by byte: relocated words are expected as the file's
 * word plus the move, and loader-written ranges are skipped.
 */
#include "distribution/image_match.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr size_t DosHeaderBytes = 64;
// The DOS header's 4-byte field at this offset holds the file offset of the "PE\0\0" signature.
constexpr size_t PeHeaderOffsetAt = 0x3C;
constexpr size_t FileHeaderBytes = 20;
constexpr size_t SectionHeaderBytes = 40;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr size_t MaxSections = 96;
// Headers are a page or two; more is no program this setup ships.
constexpr uint64_t MaxHeaderBytes = 1 << 20;

// Indexes into the optional header's data directory table, where each entry is an address and a
// size, 8 bytes in all.
constexpr size_t ImportDirectory = 1;
constexpr size_t RelocationDirectory = 5;
constexpr size_t TlsDirectory = 9;
constexpr size_t LoadConfigDirectory = 10;
constexpr size_t IatDirectory = 12;
constexpr size_t DelayImportDirectory = 13;

// Section Characteristics flags: contains code, executable, readable, writable.
constexpr uint32_t SectionCode = 0x00000020;
constexpr uint32_t SectionExecute = 0x20000000;
constexpr uint32_t SectionRead = 0x40000000;
constexpr uint32_t SectionWrite = 0x80000000;

// Bounds on the walks through the image's tables: far above any real program's (a program
// imports a few thousand functions at most), so that no table can make the walk long.
constexpr size_t MaxDescriptors = 4096;
constexpr size_t MaxThunks = 1 << 16;  // import address entries in all arrays together

// Little-endian readers and writers, since PE fields are stored low byte first: the bytes {0x34,
// 0x12} read as 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32; }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// One section header's fields as ReadHeaders takes them: Address and VirtualBytes place the
// section in the image, and RawAt and RawBytes place it in the file.
struct TSection {
    std::string Name;
    uint64_t Address = 0;  // relative to the image's start
    uint64_t VirtualBytes = 0;
    uint64_t RawAt = 0;
    uint64_t RawBytes = 0;
    uint32_t Characteristics = 0;
};

// What CompareFileWithImage needs from the file's headers. Directory answers {0, 0} for any index
// past the entries read, so a missing directory reads as empty.
struct THeaders {
    bool Plus = false;  // PE32+
    uint64_t ImageBase = 0;
    uint64_t ImageBaseAt = 0;  // file offset of the field
    uint64_t HeaderBytes = 0;  // SizeOfHeaders
    std::vector<std::pair<uint64_t, uint64_t>> Directories;  // address, size
    std::vector<TSection> Sections;
    size_t PointerBytes() const { return Plus ? 8 : 4; }
    std::pair<uint64_t, uint64_t> Directory(size_t Index) const {
        return Index < Directories.size() ? Directories[Index] : std::pair<uint64_t, uint64_t>{0, 0};
    }
};

const std::string NotAProgram = "it is not a Windows program";

// The file's headers; "" or the fault.
std::string ReadHeaders(const TReadAt& File, uint64_t FileSize, THeaders& H, std::vector<uint8_t>& Bytes) {
    // Each File call below comes after a check that its range lies inside FileSize.
    if (FileSize < DosHeaderBytes) return NotAProgram;
    uint8_t dos[DosHeaderBytes];
    File(0, dos, sizeof dos);
    if (dos[0] != 'M' || dos[1] != 'Z') return NotAProgram;
    const uint64_t peAt = Get32(dos + PeHeaderOffsetAt);
    // The signature, the 20-byte file header and the optional header's 2-byte magic must all lie
    // inside the file.
    if (peAt > FileSize || FileSize - peAt < 4 + FileHeaderBytes + 2) return NotAProgram;
    uint8_t pe[4 + FileHeaderBytes + 2];
    File(peAt, pe, sizeof pe);
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return NotAProgram;
    // NumberOfSections lies at offset 2 and SizeOfOptionalHeader at offset 16 of the file header;
    // the magic opens the optional header.
    const size_t sections = Get16(pe + 4 + 2);
    const size_t optionalBytes = Get16(pe + 4 + 16);
    const uint16_t magic = Get16(pe + 4 + FileHeaderBytes);
    if (magic != Pe32Magic && magic != Pe32PlusMagic) return NotAProgram;
    if (sections > MaxSections) return NotAProgram;
    H.Plus = magic == Pe32PlusMagic;
    const uint64_t optionalAt = peAt + 4 + FileHeaderBytes;
    // The data directories start at 96 in a PE32 optional header and at 112 in PE32+, and their
    // count is the 4-byte field just before them.
    const size_t directoriesAt = H.Plus ? 112 : 96;
    if (optionalBytes < directoriesAt) return "its program header is cut short";
    // This is the section table's end in the file. SizeOfHeaders must reach at least this far,
    // which keeps the table inside Bytes for the loop below.
    const uint64_t tableEnd = optionalAt + optionalBytes + sections * SectionHeaderBytes;
    if (tableEnd > FileSize) return "its section table reaches past the end of the file";

    std::vector<uint8_t> optional(optionalBytes);
    File(optionalAt, optional.data(), optional.size());
    H.HeaderBytes = Get32(optional.data() + 60);
    // The upper bound keeps Bytes to at most 1 MiB, however large a size the header declares.
    if (H.HeaderBytes < tableEnd || H.HeaderBytes > MaxHeaderBytes) return "its headers are not a program's";
    if (H.HeaderBytes > FileSize) return "its headers reach past the end of the file";
    // ImageBase is 8 bytes at 24 in PE32+ and 4 bytes at 28 in PE32. Its file offset is kept so
    // the header comparison can treat that one field apart.
    H.ImageBaseAt = optionalAt + (H.Plus ? 24 : 28);
    H.ImageBase = H.Plus ? Get64(optional.data() + 24) : Get32(optional.data() + 28);
    // The declared count is capped by what fits: a 240-byte PE32+ optional header has room for
    // (240 - 112) / 8 = 16 entries, however many it declares.
    const size_t directories = std::min<size_t>(Get32(optional.data() + directoriesAt - 4),
                                                (optionalBytes - directoriesAt) / 8);
    for (size_t i = 0; i < directories; ++i) {
        const uint8_t* entry = optional.data() + directoriesAt + i * 8;
        H.Directories.emplace_back(Get32(entry), Get32(entry + 4));
    }

    // All of SizeOfHeaders is read from offset 0; these are the bytes compared with the image's
    // header.
    Bytes.assign(H.HeaderBytes, 0);
    File(0, Bytes.data(), Bytes.size());
    const uint8_t* table = Bytes.data() + optionalAt + optionalBytes;
    for (size_t i = 0; i < sections; ++i) {
        const uint8_t* s = table + i * SectionHeaderBytes;
        TSection section;
        // The name goes into a message: printable letters only.
        for (const uint8_t* c = s; c < s + 8 && *c != 0; ++c)
            section.Name += *c >= 0x20 && *c < 0x7F ? static_cast<char>(*c) : '?';
        // Section header fields: VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at 16,
        // PointerToRawData at 20, Characteristics at 36.
        section.VirtualBytes = Get32(s + 8);
        section.Address = Get32(s + 12);
        section.RawBytes = Get32(s + 16);
        section.RawAt = Get32(s + 20);
        section.Characteristics = Get32(s + 36);
        H.Sections.push_back(std::move(section));
    }
    return "";
}

// Reads from the image, inside its bounds only; false when the range lies outside it.
class TImageReader {
public:
    // Holds a reference to Read, so that TReadAt must outlive the reader.
    TImageReader(const TReadAt& Read, uint64_t Bytes) : ReadAt(Read), Size(Bytes) {}
    bool Read(uint64_t At, void* Buffer, size_t Count) const {
        // Count is compared with Size - At only once At <= Size is known, so At + Count is never
        // formed and cannot wrap.
        if (At > Size || Count > Size - At) return false;
        if (Count > 0) ReadAt(At, Buffer, Count);
        return true;
    }
    // Width is 4 or 8 at each call here, and the word is decoded as 64 bits only when it is 8. A
    // failed read leaves Value unchanged.
    bool Word(uint64_t At, size_t Width, uint64_t& Value) const {
        uint8_t b[8] = {};
        if (!Read(At, b, Width)) return false;
        Value = Width == 8 ? Get64(b) : Get32(b);
        return true;
    }
    uint64_t Bytes() const { return Size; }

private:
    const TReadAt& ReadAt;
    uint64_t Size;
};

// Add32 and Add64 expect the file's word plus the move at At, while LeaveOut excludes Bytes bytes
// from the comparison.
enum class TFix : uint8_t { Add32, Add64, LeaveOut };
struct TRelocation {
    uint64_t At;
    TFix Fix;
    uint8_t Bytes;  // for LeaveOut
};

// The image's base relocations: where the loader added the move. "" or the fault.
std::string ReadRelocations(const TImageReader& Image, const THeaders& H, std::vector<TRelocation>& Out) {
    // A missing directory gives size 0, so the loop does not run and nothing is added.
    const auto [at, size] = H.Directory(RelocationDirectory);
    uint64_t offset = 0;
    // Each block is an 8-byte header (page address, block size counting that header) followed by
    // 2-byte entries. The walk stops when fewer than 8 bytes of the directory remain.
    while (size - offset >= 8) {
        uint8_t block[8];
        if (!Image.Read(at + offset, block, sizeof block)) return "its relocations lie outside the image";
        const uint64_t page = Get32(block);
        const uint64_t blockBytes = Get32(block + 4);
        // Because blockBytes may not run past the directory, offset never passes size and the
        // subtraction at the loop head cannot wrap.
        if (blockBytes < 8 || blockBytes > size - offset) return "its relocations cannot be read";
        if (at + offset > Image.Bytes() || blockBytes > Image.Bytes() - (at + offset))
            return "its relocations lie outside the image";
        std::vector<uint8_t> entries(blockBytes - 8);
        if (!Image.Read(at + offset + 8, entries.data(), entries.size())) return "its relocations lie outside the image";
        for (size_t i = 0; i + 2 <= entries.size(); i += 2) {
            const uint16_t entry = Get16(entries.data() + i);
            // The high 4 bits give the kind and the low 12 give the offset in the page: entry
            // 0x3A10 is kind 3 at page + 0xA10.
            const unsigned type = entry >> 12;
            const uint64_t where = page + (entry & 0xFFF);
            switch (type) {
            case 0:  // padding
                break;
            case 3:  // the 32-bit address
                Out.push_back({where, TFix::Add32, 4});
                break;
            case 10:  // the 64-bit address
                Out.push_back({where, TFix::Add64, 8});
                break;
            case 4:  // the high half, adjusted by the next slot's low half: both left out
                Out.push_back({where, TFix::LeaveOut, 2});
                // This skips the slot that carries the low half, so that slot is not read as an
                // entry of its own.
                i += 2;
                break;
            case 1:  // the high half
            case 2:  // the low half
                Out.push_back({where, TFix::LeaveOut, 2});
                break;
            default:  // kinds of other processors: not predicted
                Out.push_back({where, TFix::LeaveOut, 8});
                break;
            }
        }
        offset += blockBytes;
    }
    // Sorting by address lets CompareFileWithImage find a section's first relocation with
    // lower_bound.
    std::sort(Out.begin(), Out.end(), [](const TRelocation& a, const TRelocation& b) { return a.At < b.At; });
    return "";
}

using TRanges = std::vector<std::pair<uint64_t, uint64_t>>;  // begin, end (image offsets)

// An address array that ends with a zero entry, counted in the image: the number of entries
// before that zero, taken from Budget (what is left of MaxThunks).
size_t ArrayLength(const TImageReader& Image, uint64_t At, size_t Width, size_t& Budget) {
    size_t count = 0;
    uint64_t value = 0;
    while (count < Budget && Image.Word(At + count * Width, Width, value) && value != 0) ++count;
    Budget -= count;
    return count;
}

// An address in the image (a VA the loader has moved with the image) as an offset from its start.
void AddVa(TRanges& Out, uint64_t Va, uint64_t LoadedBase, uint64_t Bytes) {
    // A VA below LoadedBase has no offset in the image and is dropped. With LoadedBase
    // 0x140000000, the pointer 0x140003000 gives the range 0x3000 to 0x3000 + Bytes.
    if (Va >= LoadedBase) Out.emplace_back(Va - LoadedBase, Va - LoadedBase + Bytes);
}

// Where the loader writes, read from the image's own tables.
TRanges LoaderWrites(const TImageReader& Image, const THeaders& H, uint64_t LoadedBase) {
    TRanges out;
    const size_t width = H.PointerBytes();
    // One budget serves every import array, so all their walks together read at most MaxThunks
    // entries.
    size_t budget = MaxThunks;
    // The IAT directory's range is taken as declared whenever its size is not zero.
    if (const auto [at, size] = H.Directory(IatDirectory); size != 0) out.emplace_back(at, at + size);

    if (const auto [at, size] = H.Directory(ImportDirectory); at != 0 && size != 0) {
        // Import descriptors are 20 bytes each. The walk ends at one whose name and thunks fields
        // are both zero, at one outside the image, or after MaxDescriptors.
        for (size_t i = 0; i < MaxDescriptors; ++i) {
            uint8_t d[20];
            if (!Image.Read(at + i * 20, d, sizeof d)) break;
            // The name lies at 12, and FirstThunk, the address array the loader fills, lies at 16.
            const uint64_t name = Get32(d + 12), thunks = Get32(d + 16);
            if (name == 0 && thunks == 0) break;
            // The range covers the entries and their closing zero: 3 entries of 8 bytes give (3 +
            // 1) * 8 = 32 bytes.
            if (thunks != 0) out.emplace_back(thunks, thunks + (ArrayLength(Image, thunks, width, budget) + 1) * width);
        }
    }

    if (const auto [at, size] = H.Directory(DelayImportDirectory); at != 0 && size != 0) {
        for (size_t i = 0; i < MaxDescriptors; ++i) {
            // Delayed import descriptors are 32 bytes each, and one whose name field at 4 is zero
            // ends the table.
            uint8_t d[32];
            if (!Image.Read(at + i * 32, d, sizeof d)) break;
            if (Get32(d + 4) == 0) break;
            // Attribute 1: the fields are offsets in the image; 0 (an old linker): addresses.
            const uint64_t rebase = (Get32(d) & 1) != 0 ? 0 : LoadedBase;
            // The module handle lies at 8, the address table at 12 and the name table at 16. A
            // field that is zero or below the rebase is skipped.
            const uint64_t handle = Get32(d + 8), table = Get32(d + 12), names = Get32(d + 16);
            if (handle >= rebase && handle != 0) out.emplace_back(handle - rebase, handle - rebase + width);
            if (table >= rebase && table != 0) {
                // The length is counted from the name table when one is given, otherwise from the
                // address table itself; one entry more covers the closing zero.
                const size_t count = names >= rebase && names != 0 ? ArrayLength(Image, names - rebase, width, budget)
                                                                   : ArrayLength(Image, table - rebase, width, budget);
                out.emplace_back(table - rebase, table - rebase + (count + 1) * width);
            }
        }
    }

    if (const auto [at, size] = H.Directory(TlsDirectory); at != 0 && size != 0) {
        uint64_t index = 0;
        // The TLS directory's third pointer-wide field holds the VA of the 4-byte TLS index.
        if (Image.Word(at + 2 * width, width, index) && index != 0) AddVa(out, index, LoadedBase, 4);
    }

    if (const auto [at, size] = H.Directory(LoadConfigDirectory); at != 0 && size != 0) {
        uint64_t declared = 0;
        // The load configuration's first 4 bytes give its own size, and only fields lying wholly
        // inside that size are read.
        if (Image.Word(at, 4, declared)) {
            // The security cookie, the guard's check and dispatch pointers.
            const size_t fields[] = {H.Plus ? size_t{0x58} : size_t{0x3C}, H.Plus ? size_t{0x70} : size_t{0x48},
                                     H.Plus ? size_t{0x78} : size_t{0x4C}};
            for (size_t field : fields) {
                uint64_t va = 0;
                if (field + width <= declared && Image.Word(at + field, width, va) && va != 0)
                    AddVa(out, va, LoadedBase, width);
            }
        }
    }
    // The ranges may overlap and are unsorted; the caller marks each one separately.
    return out;
}

std::string Hex(uint64_t Value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // A do-while loop, so 0 still yields one digit, "0x0", while 0x1A0 gives "0x1A0" with no
    // leading zeros.
    do {
        text.insert(text.begin(), digits[Value & 15]);
        Value >>= 4;
    } while (Value != 0);
    return "0x" + text;
}

}  // namespace

std::string CompareFileWithImage(const TReadAt& File, uint64_t FileSize, const TReadAt& ImageRead, uint64_t ImageBytes,
                                 uint64_t LoadedBase, TImageComparison* Counts) {
    TImageComparison counts;
    // Counts is zeroed first and filled only at the end, so after a fault the caller sees zeros.
    if (Counts != nullptr) *Counts = counts;
    THeaders h;
    std::vector<uint8_t> fileHeaders;
    if (std::string fault = ReadHeaders(File, FileSize, h, fileHeaders); !fault.empty()) return fault;
    const TImageReader image(ImageRead, ImageBytes);

    // The headers, byte for byte; the image base as the file has it or as the image lies.
    std::vector<uint8_t> imageHeaders(fileHeaders.size());
    // The image must hold at least SizeOfHeaders bytes for the header comparison to be made.
    if (!image.Read(0, imageHeaders.data(), imageHeaders.size()))
        return "its headers are larger than the running program's image";
    const size_t width = h.PointerBytes();
    // PE32 addresses are 32 bits wide, so the base comparison and the move below are taken modulo
    // 2^32.
    const uint64_t baseMask = width == 8 ? ~uint64_t{0} : 0xFFFFFFFFu;
    const uint8_t* mappedBase = imageHeaders.data() + h.ImageBaseAt;
    const uint64_t mapped = width == 8 ? Get64(mappedBase) : Get32(mappedBase);
    // When the image's ImageBase field holds the address the image lies at, the file's value is
    // copied over it so that field compares equal. For example, a file value of 0x140000000
    // against an image loaded and marked at 0x7FF600000000 then matches.
    if (mapped == (LoadedBase & baseMask)) std::memcpy(imageHeaders.data() + h.ImageBaseAt, fileHeaders.data() + h.ImageBaseAt, width);
    const auto differs = std::mismatch(fileHeaders.begin(), fileHeaders.end(), imageHeaders.begin());
    if (differs.first != fileHeaders.end())
        return "its headers differ from the running program's at byte " +
               std::to_string(differs.first - fileHeaders.begin());
    counts.HeaderBytes = fileHeaders.size();

    // From here on the headers are the image's own: its sections and tables.
    const uint64_t move = (LoadedBase - h.ImageBase) & baseMask;
    std::vector<TRelocation> relocations;
    // With no move the relocated words are expected as the file has them, so relocations are not
    // read.
    if (move != 0)
        if (std::string fault = ReadRelocations(image, h, relocations); !fault.empty()) return fault;
    // The header comparison has passed by now, so these tables come from an image whose headers
    // equal the file's.
    const TRanges writes = LoaderWrites(image, h, LoadedBase);

    for (const TSection& s : h.Sections) {
        const uint32_t c = s.Characteristics;
        // A section is compared only if it has file data, is not writable, and is readable,
        // executable or code.
        if (s.RawBytes == 0 || (c & SectionWrite) != 0 || (c & (SectionRead | SectionExecute | SectionCode)) == 0)
            continue;
        // Only what both file and image hold is compared: raw 0x1200 with virtual 0x11F0 gives
        // 0x11F0 bytes, and a VirtualBytes of 0 means RawBytes is used.
        const uint64_t bytes = s.VirtualBytes != 0 ? std::min(s.RawBytes, s.VirtualBytes) : s.RawBytes;
        if (s.RawAt > FileSize || bytes > FileSize - s.RawAt)
            return "its section " + s.Name + " reaches past the end of the file";
        if (s.Address > image.Bytes() || bytes > image.Bytes() - s.Address)
            return "its section " + s.Name + " lies outside the running program's image";
        std::vector<uint8_t> fromFile(bytes), fromImage(bytes);
        // leftOut marks each byte of the section that the loader writes, so that byte is not
        // compared.
        std::vector<bool> leftOut(bytes, false);
        if (bytes > 0) File(s.RawAt, fromFile.data(), fromFile.size());
        // Its range was checked against the image's size just above.
        image.Read(s.Address, fromImage.data(), fromImage.size());
        const uint64_t begin = s.Address, end = s.Address + bytes;
        // Marks only the part of [From, To) that falls inside this section.
        auto leave = [&](uint64_t From, uint64_t To) {
            for (uint64_t at = std::max(From, begin); at < std::min(To, end); ++at) leftOut[at - begin] = true;
        };

        // The search starts 8 bytes before the section, so a word that begins just before the
        // section and reaches into it is found too.
        auto first = std::lower_bound(relocations.begin(), relocations.end(), begin > 8 ? begin - 8 : 0,
                                      [](const TRelocation& r, uint64_t at) { return r.At < at; });
        for (auto r = first; r != relocations.end() && r->At < end; ++r) {
            const uint64_t wordEnd = r->At + r->Bytes;
            // Only a whole Add32 or Add64 word inside the section is adjusted; any other
            // relocation is excluded.
            if (r->Fix == TFix::LeaveOut || r->At < begin || wordEnd > end) {
                leave(r->At, wordEnd);  // a word cut by the section's edge is left out too
                continue;
            }
            // The file's copy is adjusted, and then it must equal the image's bytes.
            uint8_t* word = fromFile.data() + (r->At - begin);
            if (r->Fix == TFix::Add32)
                Put32(word, Get32(word) + static_cast<uint32_t>(move));
            else
                Put64(word, Get64(word) + move);
            ++counts.Relocated;
        }
        // Each loader-written range is clipped to this section by leave.
        for (const auto& [from, to] : writes) leave(from, to);

        // The first differing byte not left out ends the comparison and is reported by its file
        // offset: RawAt 0x400 with i 0x10 gives 0x410.
        for (uint64_t i = 0; i < bytes; ++i) {
            if (leftOut[i]) {
                ++counts.LeftOut;
                continue;
            }
            if (fromFile[i] != fromImage[i])
                return "its section " + s.Name + " differs from the running program's at file offset " +
                       Hex(s.RawAt + i);
        }
        counts.SectionBytes += bytes;
        ++counts.Sections;
        if ((c & (SectionExecute | SectionCode)) != 0) ++counts.CodeSections;
    }
    // A file fails when none of its compared sections is marked executable or code.
    if (counts.CodeSections == 0) return "it has no code to compare with the running program's";
    if (Counts != nullptr) *Counts = counts;
    return "";
}
