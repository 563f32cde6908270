/*
 * Finds where a Windows program's image ends in the file and where a certificate table begins,
 * filling TProgramLayout or returning a one-line fault. Every read goes through fetch, which
 * checks the range against FileSize first. The image's end is the largest of SizeOfHeaders, the
 * section table's end, each section's raw data end and the COFF string table's end. A signed
 * file's certificate table must start at or after that end and must end exactly at the end of the
 * file.
 */
#include "distribution/program_layout.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t DosHeaderBytes = 64;
constexpr size_t PeHeaderOffsetAt = 0x3C;
constexpr size_t FileHeaderBytes = 20;  // behind the 4-byte "PE\0\0"
constexpr size_t SectionHeaderBytes = 40;
constexpr size_t SymbolBytes = 18;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr size_t SecurityDirectory = 4;
// Windows itself loads no more than 96 sections; a header asking for more is not a program.
constexpr size_t MaxSections = 96;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const std::string NotAProgram = "it is not a Windows program";

}  // namespace

std::string ReadProgramLayout(const TReadAt& Read, uint64_t FileSize, TProgramLayout& Layout) {
    // Layout is reset first so a fault leaves nothing from an earlier call.
    Layout = {};
    Layout.FileSize = FileSize;
    // Reads that the header asks for, checked against the file before they are made.
    std::vector<uint8_t> buffer;
    // Each call overwrites buffer, so a returned pointer is good only until the next call; each
    // header's fields are read before the next fetch.
    auto fetch = [&](uint64_t At, size_t Bytes) -> const uint8_t* {
        // A range past the file gives nullptr. At + Bytes is never formed, so it cannot wrap.
        if (At > FileSize || Bytes > FileSize - At) return nullptr;
        buffer.assign(Bytes, 0);
        if (Bytes > 0) Read(At, buffer.data(), Bytes);
        return buffer.data();
    };

    const uint8_t* dos = fetch(0, DosHeaderBytes);
    if (dos == nullptr || dos[0] != 'M' || dos[1] != 'Z') return NotAProgram;
    const uint64_t peAt = Get32(dos + PeHeaderOffsetAt);
    const uint8_t* pe = fetch(peAt, 4 + FileHeaderBytes);
    if (pe == nullptr || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return NotAProgram;
    const size_t sections = Get16(pe + 4 + 2);
    // PointerToSymbolTable lies at 8 and NumberOfSymbols at 12 of the file header.
    const uint64_t symbolsAt = Get32(pe + 4 + 8);
    const uint64_t symbols = Get32(pe + 4 + 12);
    const size_t optionalBytes = Get16(pe + 4 + 16);
    if (sections > MaxSections) return NotAProgram;

    const uint64_t optionalAt = peAt + 4 + FileHeaderBytes;
    const uint8_t* optional = fetch(optionalAt, optionalBytes);
    if (optional == nullptr || optionalBytes < 2) return "its program header is cut short";
    const uint16_t magic = Get16(optional);
    if (magic != Pe32Magic && magic != Pe32PlusMagic) return NotAProgram;
    // This is the offset of NumberOfRvaAndSizes, and the entries follow it, so a PE32 header's
    // security entry lies at 92 + 4 + 4 * 8 = 128.
    const size_t directoryCountAt = magic == Pe32Magic ? 92 : 108;
    if (optionalBytes < directoryCountAt + 4) return "its program header is cut short";
    const uint64_t headerBytes = Get32(optional + 60);
    // CheckSum lies at 64 in both the PE32 and PE32+ optional headers.
    Layout.ChecksumAt = optionalAt + 64;
    const size_t directories = Get32(optional + directoryCountAt);
    const size_t securityAt = directoryCountAt + 4 + SecurityDirectory * 8;
    // The security entry is used only when the header both declares it and has room for it.
    if (directories > SecurityDirectory && optionalBytes >= securityAt + 8) {
        Layout.SecurityEntryAt = optionalAt + securityAt;
        // For this one directory the address is a file offset, not a memory address.
        Layout.CertificateOffset = Get32(optional + securityAt);
        Layout.CertificateBytes = Get32(optional + securityAt + 4);
        // A zero size means unsigned, so the offset is cleared and both fields read 0.
        if (Layout.CertificateBytes == 0) Layout.CertificateOffset = 0;
    }

    uint64_t end = std::max<uint64_t>(headerBytes, optionalAt + optionalBytes + sections * SectionHeaderBytes);
    const uint8_t* table = fetch(optionalAt + optionalBytes, sections * SectionHeaderBytes);
    if (table == nullptr) return "its section table reaches past the end of the file";
    for (size_t i = 0; i < sections; ++i) {
        const uint8_t* section = table + i * SectionHeaderBytes;
        const uint64_t rawBytes = Get32(section + 16);
        const uint64_t rawAt = Get32(section + 20);
        if (rawBytes != 0) end = std::max(end, rawAt + rawBytes);
    }
    // An unstripped build keeps its COFF symbols and their string table behind the
    // sections: they belong to the program, not to what was appended to it.
    if (symbolsAt != 0) {
        // Symbols are 18 bytes each. The string table follows them and opens with its own 4-byte
        // length, which counts those 4 bytes.
        const uint64_t stringsAt = symbolsAt + symbols * SymbolBytes;
        const uint8_t* length = fetch(stringsAt, 4);
        if (length == nullptr) return "its symbol table reaches past the end of the file";
        end = std::max(end, stringsAt + Get32(length));
    }
    if (end > FileSize) return "its image reaches past the end of the file: the file is cut short";
    Layout.ImageEnd = end;
    Layout.DataEnd = FileSize;

    // FileSize 10000 with a 1000-byte table at 9000 passes and sets DataEnd to 9000. A table
    // ending at 9990 leaves 10 bytes behind it and fails.
    if (Layout.Signed()) {
        const uint64_t certificateEnd = Layout.CertificateOffset + Layout.CertificateBytes;
        if (Layout.CertificateOffset < end) return "its signature overlaps the program's image";
        if (certificateEnd > FileSize) return "its signature reaches past the end of the file: the file is cut short";
        if (certificateEnd < FileSize)
            return "data follows its signature (" + std::to_string(FileSize - certificateEnd) + " bytes)";
        Layout.DataEnd = Layout.CertificateOffset;
    }
    return "";
}
