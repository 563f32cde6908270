#pragma once
// Where the data that the packaging tool appends to a Windows program lies: behind the
// program's image (its headers, its sections' data and a COFF symbol table when the linker
// kept one) and in front of an Authenticode certificate table when one ends the file.
// A signing tool appends that table (and names it in the header's security directory), so
// the catalog trailer is found from the table's start, not from the end of the file.
// Portable, no Windows headers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct TProgramLayout {
    uint64_t FileSize = 0;
    uint64_t ImageEnd = 0;           // first byte behind the image
    uint64_t DataEnd = 0;            // the certificate table's start when there is one, else FileSize
    uint64_t CertificateOffset = 0;  // the security directory's entry; 0 and 0 when unsigned
    uint64_t CertificateBytes = 0;
    uint64_t SecurityEntryAt = 0;    // file offset of that 8-byte entry; 0 when the header has none
    uint64_t ChecksumAt = 0;         // file offset of the header's 4-byte checksum, which signing sets
    bool Signed() const { return CertificateBytes != 0; }
    // Bytes appended behind the image: the check block and the catalog trailer.
    uint64_t AppendedBytes() const { return DataEnd - ImageEnd; }
};

// Reads Bytes at At into Buffer; throws (whatever the caller's file layer throws) when it
// cannot. Only called for ranges inside the file.
using TReadAt = std::function<void(uint64_t At, void* Buffer, size_t Bytes)>;

// "" and the layout, or a one-line fault: not a Windows program, a header or section that
// reaches past the end of the file, a certificate table that overlaps the image, lies
// outside the file or is followed by other data (Windows' strict signature check refuses
// such a file, and pack never writes one).
std::string ReadProgramLayout(const TReadAt& Read, uint64_t FileSize, TProgramLayout& Layout);
