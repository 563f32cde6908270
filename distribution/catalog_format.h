#pragma once
// The catalog trailer behind the setup executable, as bytes: its layout, the checks that
// keep a bad catalog from installing garbage, and the writer the packaging tool uses.
// Layout, counted back from the end of the file (little-endian, no header or checksum):
//   N records of 28 bytes | N (1 byte, 0..255) | TotalUnpackedSize (int32)
// Record: name length L (0..19) | 19 name bytes (only the first L count) | Offset | Size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t CatalogRecordBytes = 28;
inline constexpr size_t CatalogNameBytes = 19;
inline constexpr size_t CatalogMaxEntries = 255;

struct TCatalogRecord {
    std::string Name;  // the first L name bytes
    int32_t Offset = 0;
    int32_t Size = 0;
    friend bool operator==(const TCatalogRecord&, const TCatalogRecord&) = default;
};

struct TCatalog {
    std::vector<TCatalogRecord> Records;
    int32_t TotalUnpackedSize = 0;
};

// Bytes of the trailer for N records (28 N + 5).
size_t CatalogTrailerBytes(size_t Count);

// Parses the trailer from the last bytes of a file (Tail holds at least the trailer; more
// bytes in front are ignored). Returns "" on success, else a message naming the fault
// (file too short for its count, a name length above 19).
std::string ParseCatalogTrailer(const uint8_t* Tail, size_t TailBytes, TCatalog& Catalog);

// "" when the catalog is one the setup can install, else a one-line message naming the
// first fault: an empty catalog, more than 255 entries, a bad name (CheckCatalogName), a
// duplicate name (ignoring the case of ASCII and Western letters, also against the main
// program and archive names), a negative Offset or Size, a first Offset of 0, a gap or
// overlap between entries, an end other than TotalUnpackedSize.
std::string CheckCatalog(const TCatalog& Catalog, const std::string& MainExeName,
                         const std::string& ArchiveName);

// True when Windows takes A and B for the same file name: equal but for the case of letters,
// folded as the catalog check folds them.
bool SameFileName(std::string_view A, std::string_view B);

// "" when Name can be created as a file inside a folder and nothing else: 1 to 19 bytes,
// no "\", "/", ":", control characters or * ? < > | ", not "." or "..", no trailing dot
// or space, no device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0..9, LPT0..9,
// with any extension). Messages spell control characters as \xNN to stay on one line.
std::string CheckCatalogName(const std::string& Name);

// The trailer's bytes for a catalog; unused name bytes are 0. A name above 19 bytes or
// more than 255 records throws std::length_error.
std::vector<uint8_t> WriteCatalogTrailer(const TCatalog& Catalog);
