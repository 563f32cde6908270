/*
 * Reads, checks and writes the catalog trailer at the end of the setup executable.
 * ParseCatalogTrailer turns the raw tail into a TCatalog without judging names or offsets.
 * CheckCatalog then applies the rules an install needs, through NameFault and SameFileName.
 * WriteCatalogTrailer produces the matching bytes for the packaging tool. CheckCatalog,
 * CheckCatalogName and SameFileName share one case fold (FoldCase) and one notion of a bad name
 * (NameFault), so they judge equality and validity the same way.
 */
#include "distribution/catalog_format.h"

#include <stdexcept>
#include <string_view>

namespace {

// Little-endian: the bytes 01 02 00 00 give 513. A set high bit in the last byte makes the result
// negative, so FF FF FF FF reads as -1, which CheckCatalog then refuses.
int32_t ReadInt32(const uint8_t* Bytes) {
    const uint32_t value = uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 |
                           uint32_t{Bytes[3]} << 24;
    return static_cast<int32_t>(value);
}

// The inverse of ReadInt32: -1 is written as FF FF FF FF, lowest byte first.
void PutInt32(uint8_t* Bytes, int32_t Value) {
    const auto value = static_cast<uint32_t>(Value);
    for (int i = 0; i < 4; ++i) Bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Only bytes below 0x20 and 0x7F count. Bytes from 0x80 up pass, so names in single-byte code
// pages are kept as they are.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Names go into message boxes and a console: control characters are spelt out, so a
// message stays on one line and shows what is really there.
std::string Quoted(std::string_view Name) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string text = "\"";
    for (const char ch : Name) {
        const auto c = static_cast<unsigned char>(ch);
        // Each control byte becomes four characters, so a name holding a tab between a and b
        // prints as "a\x09b".
        if (IsControl(c)) {
            text += "\\x";
            text += Hex[c >> 4];
            text += Hex[c & 15];
        } else {
            text += ch;
        }
    }
    return text + "\"";
}

// Windows folds case beyond ASCII too. Besides a to z, the bytes E0..FE (without F7) are
// the lower-case forms of C0..DE in the Western code page and in most other single-byte
// ones; folding them as well can only turn a doubtful pair into a refusal.
char FoldCase(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Subtracting 0x20 maps each range onto its upper-case counterpart: 'a' (0x61) becomes 'A'
    // (0x41), and 0xE9 becomes 0xC9. 0xF7 and 0xFF are left as they are.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char>(c - 0x20);
    return ch;
}

// Windows opens a device instead of a file for these base names, whatever extension
// follows and whatever spaces end the base name.
std::string DeviceNameOf(std::string_view Name) {
    // Only the part before the first dot matters; with no dot, npos keeps the whole name. "nul
    // .txt" trims to "nul", folds to "NUL" and matches. The folded base is returned, so the
    // message spells the device in capitals.
    std::string base(Name.substr(0, Name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = FoldCase(c);
    static constexpr std::string_view Plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const std::string_view device : Plain)
        if (base == device) return base;
    // Only exactly four bytes qualify, so "COM10" or a bare "LPT" stays an ordinary name.
    if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT"))) {
        const auto last = static_cast<unsigned char>(base[3]);
        // digits, and the superscripts 1, 2 and 3 of the Western code page
        if ((last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3) return base;
    }
    return "";
}

// The reason a name cannot be a file of its own inside a folder, or "".
std::string NameFault(std::string_view Name) {
    // The checks run in a fixed order and the first hit wins, so a name that is both too long and
    // holds a colon reports only its length.
    if (Name.empty()) return "the name is empty";
    if (Name.size() > CatalogNameBytes)
        return "the name has " + std::to_string(Name.size()) + " characters, at most " +
               std::to_string(CatalogNameBytes) + " fit";
    for (const char ch : Name) {
        if (IsControl(static_cast<unsigned char>(ch))) return "the name contains a control character";
        if (std::string_view("\\/:").find(ch) != std::string_view::npos)
            return std::string("the name contains \"") + ch + "\", which would place the file in another folder";
        if (std::string_view("*?<>|\"").find(ch) != std::string_view::npos)
            return std::string("the name contains \"") + ch + "\", which Windows does not allow in a file name";
    }
    // Comes after the character loop because "." and ".." pass it. It is checked before the
    // trailing-dot rule so that they get the more precise message.
    if (Name == "." || Name == "..") return "the name is a folder reference, not a file name";
    if (Name.back() == '.') return "the name ends in a dot";
    if (Name.back() == ' ') return "the name ends in a space";
    // Last, since a device name passes every earlier rule.
    if (const std::string device = DeviceNameOf(Name); !device.empty())
        return "the name is that of the device " + device;
    return "";
}

// Entries are numbered from 1 in messages, as in the "entry j + 1" wording of the duplicate check.
std::string EntryLabel(size_t Index, std::string_view Name) {
    return "Catalog entry " + std::to_string(Index + 1) + ", " + Quoted(Name) + ": ";
}

}  // namespace

// The 5 extra bytes are the count byte and the int32 total; three records need 28 * 3 + 5 = 89
// bytes.
size_t CatalogTrailerBytes(size_t Count) { return CatalogRecordBytes * Count + 5; }

std::string ParseCatalogTrailer(const uint8_t* Tail, size_t TailBytes, TCatalog& Catalog) {
    // Reset first, so that an early return leaves an empty catalog rather than a partly filled
    // one.
    Catalog = TCatalog{};
    if (TailBytes < CatalogTrailerBytes(0))
        return "The file holds " + std::to_string(TailBytes) + " bytes, too few for a catalog trailer (at least " +
               std::to_string(CatalogTrailerBytes(0)) + ").";
    const uint8_t* end = Tail + TailBytes;
    Catalog.TotalUnpackedSize = ReadInt32(end - 4);
    // The count is one unsigned byte, so at most 255 records can be parsed, the same as
    // CatalogMaxEntries.
    const size_t count = end[-5];
    const size_t need = CatalogTrailerBytes(count);
    if (TailBytes < need)
        return "The catalog trailer of " + std::to_string(count) + " entries needs " + std::to_string(need) +
               " bytes, but the file holds only " + std::to_string(TailBytes) + ".";
    // Records run forwards from here and end right at the count byte. With count 2, need is 61,
    // and the first record starts 61 bytes before the end.
    const uint8_t* record = end - need;
    Catalog.Records.reserve(count);
    for (size_t i = 0; i < count; ++i, record += CatalogRecordBytes) {
        // Inside a 28-byte record, byte 0 is the length, bytes 1 to 19 the name, 20 the offset and
        // 24 the size.
        const size_t length = record[0];
        if (length > CatalogNameBytes) {
            // Cleared so that a failure leaves no partial records behind.
            Catalog.Records.clear();
            return "Catalog entry " + std::to_string(i + 1) + ": the name length " + std::to_string(length) +
                   " is above " + std::to_string(CatalogNameBytes) + ".";
        }
        TCatalogRecord entry;
        // Only the first length bytes are taken, so padding after them is ignored whatever it
        // holds. A length of 0 gives an empty name, which CheckCatalog later refuses.
        entry.Name.assign(reinterpret_cast<const char*>(record + 1), length);
        entry.Offset = ReadInt32(record + 20);
        entry.Size = ReadInt32(record + 24);
        Catalog.Records.push_back(std::move(entry));
    }
    return "";
}

std::string CheckCatalogName(const std::string& Name) {
    // The same rules that CheckCatalog applies to each entry, with the quoted name in front so the
    // message stands on its own.
    const std::string fault = NameFault(Name);
    if (fault.empty()) return "";
    return "File name " + Quoted(Name) + ": " + fault + ".";
}

std::string CheckCatalog(const TCatalog& Catalog, const std::string& MainExeName,
                         const std::string& ArchiveName) {
    const auto& records = Catalog.Records;
    if (records.empty()) return "The catalog lists no files.";
    if (records.size() > CatalogMaxEntries)
        return "The catalog lists " + std::to_string(records.size()) + " files, at most " +
               std::to_string(CatalogMaxEntries) + " fit.";
    // 64 bits: an Offset plus a Size may pass the 32-bit range, and must then fail the
    // comparisons below rather than wrap into a match.
    int64_t expected = 0;
    // Each entry goes through the name rules, then the three kinds of collision, then the offset
    // rules; the first fault found ends the check.
    for (size_t i = 0; i < records.size(); ++i) {
        const TCatalogRecord& entry = records[i];
        const std::string label = EntryLabel(i, entry.Name);
        if (const std::string fault = NameFault(entry.Name); !fault.empty()) return label + fault + ".";
        if (SameFileName(entry.Name, MainExeName))
            return label + "the name is that of the main program " + MainExeName + ".";
        if (SameFileName(entry.Name, ArchiveName))
            return label + "the name is that of the archive " + ArchiveName + ".";
        // Comparing only with earlier entries reports each duplicate at its second occurrence. The
        // pairwise loop is bounded by the 255-entry limit above.
        for (size_t j = 0; j < i; ++j)
            if (SameFileName(entry.Name, records[j].Name))
                return label + "the name repeats that of entry " + std::to_string(j + 1) + ", " +
                       Quoted(records[j].Name) + ".";
        if (entry.Offset < 0) return label + "the offset " + std::to_string(entry.Offset) + " is negative.";
        if (entry.Size < 0) return label + "the size " + std::to_string(entry.Size) + " is negative.";
        // The first entry may start anywhere after 0, since the main program comes before it.
        // Every later entry must start exactly where the previous one ended, so both gaps and
        // overlaps fail.
        if (i == 0) {
            if (entry.Offset == 0) return label + "the offset is 0, which leaves no room for the main program.";
        } else if (entry.Offset != expected) {
            return label + "the offset is " + std::to_string(entry.Offset) + ", but the entry before ends at " +
                   std::to_string(expected) + ".";
        }
        // Offset 1000 with Size 200 sets expected to 1200, the Offset the next entry must have.
        expected = int64_t{entry.Offset} + entry.Size;
    }
    // After the loop, expected is the end of the last entry, and it must equal the declared total
    // exactly.
    if (expected != Catalog.TotalUnpackedSize)
        return "The catalog's files end at byte " + std::to_string(expected) + ", but the payload holds " +
               std::to_string(Catalog.TotalUnpackedSize) + " bytes.";
    return "";
}

std::vector<uint8_t> WriteCatalogTrailer(const TCatalog& Catalog) {
    const auto& records = Catalog.Records;
    if (records.size() > CatalogMaxEntries)
        throw std::length_error("a catalog trailer holds at most 255 entries, not " + std::to_string(records.size()));
    // Zero-filled, so the name bytes past each length stay 0.
    std::vector<uint8_t> bytes(CatalogTrailerBytes(records.size()), 0);
    uint8_t* record = bytes.data();
    for (const TCatalogRecord& entry : records) {
        if (entry.Name.size() > CatalogNameBytes)
            throw std::length_error("the catalog name " + Quoted(entry.Name) + " is longer than 19 characters");
        // The cast cannot truncate, since the length was checked against 19 just above.
        record[0] = static_cast<uint8_t>(entry.Name.size());
        entry.Name.copy(reinterpret_cast<char*>(record + 1), entry.Name.size());
        PutInt32(record + 20, entry.Offset);
        PutInt32(record + 24, entry.Size);
        record += CatalogRecordBytes;
    }
    // After the loop, record points at the count byte, which the four bytes of the total follow;
    // together they are the 5 extra bytes counted by CatalogTrailerBytes.
    record[0] = static_cast<uint8_t>(records.size());
    PutInt32(record + 1, Catalog.TotalUnpackedSize);
    return bytes;
}

bool SameFileName(std::string_view A, std::string_view B) {
    // Compares byte by byte after folding, so names of different byte lengths never match.
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (FoldCase(A[i]) != FoldCase(B[i])) return false;
    return true;
}
