/*
 * Builds the text report of a pack run from a TPackSummary. The report has a header with the
 * payload size, then a table of the main program and each catalog record with offset, size, CRC-32
 * and source. After that come the compressed size and ratio, one line per volume against the disk
 * size, the setup program's check block and trailer, the signing line and the notes. Line formats
 * each printf-style line into a fixed buffer. Percent gives the shares. Check values come from
 * Summary.Checks, and a summary without them prints dashes in their place.
 */
#include "tools/mkdist/pack_report.h"

#include <cstdarg>
#include <cstdio>

#include "tools/mkdist/check_values.h"

namespace {

// mingw's own printf family (not msvcrt's) formats these lines on Windows.
#ifdef __MINGW_PRINTF_FORMAT
#define MKDIST_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define MKDIST_PRINTF_FORMAT printf
#endif
// The format attribute lets the compiler check each call's arguments against its format string.
// Under MinGW it checks them in MinGW's own printf dialect, so %zu and %lld are judged the way
// that implementation reads them.
std::string Line(const char* Format, ...) __attribute__((format(MKDIST_PRINTF_FORMAT, 1, 2)));

std::string Line(const char* Format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, Format);
    // Output past 255 characters is cut off, and the newline is still added, so each call yields
    // exactly one line.
    std::vsnprintf(buffer, sizeof buffer, Format, arguments);
    va_end(arguments);
    return std::string(buffer) + "\n";
}

std::string Percent(int64_t Part, int64_t Whole) {
    // A zero or negative whole prints "-" instead of dividing by zero, for example a summary whose
    // DiskSize is 0.
    if (Whole <= 0) return "-";
    char buffer[32];
    // Example: a Part of 1200 and a Whole of 4800 give "25.0 %".
    std::snprintf(buffer, sizeof buffer, "%.1f %%", 100.0 * static_cast<double>(Part) / static_cast<double>(Whole));
    return buffer;
}

}  // namespace

std::string FormatPackReport(const TPackSummary& Summary) {
    const TCatalog& catalog = Summary.Catalog;
    const int64_t total = catalog.TotalUnpackedSize;
    // The main program fills the head of the payload, so the first record's offset is its size.
    // For example, a first record at offset 300000 means 300000 bytes of main program. With no
    // records, the whole payload is the main program.
    const int64_t mainBytes = catalog.Records.empty() ? total : catalog.Records.front().Offset;
    std::string text;
    text += Line("Distribution for %s: %zu %s and the main program, %lld bytes in all.", MainProgramName,
                 catalog.Records.size(), catalog.Records.size() == 1 ? "file" : "files", static_cast<long long>(total));
    text += "\n";
    // The check values beside what they cover; a summary made without them shows none.
    const auto crc = [](const std::vector<uint32_t>& Crcs, size_t Index) {
        // FileCrcs holds the main program at index 0 and record i at i + 1. A list that is too
        // short, or empty, prints eight dashes.
        return Index < Crcs.size() ? CrcText(Crcs[Index]) : std::string(8, '-');
    };
    std::vector<uint32_t> volumeCrcs;
    for (const TVolumeCheck& volume : Summary.Checks.Volumes) volumeCrcs.push_back(volume.Crc);
    text += Line("  %-19s %11s %11s  %-8s  %s", "file", "offset", "size", "crc-32", "source");
    // The main program always starts the payload, so its offset is printed as a literal 0.
    text += Line("  %-19s %11d %11lld  %s  %s", MainProgramName, 0, static_cast<long long>(mainBytes),
                 crc(Summary.Checks.FileCrcs, 0).c_str(), Summary.MainSource.c_str());
    for (size_t i = 0; i < catalog.Records.size(); ++i) {
        const TCatalogRecord& record = catalog.Records[i];
        text += Line("  %-19s %11ld %11ld  %s%s", record.Name.c_str(), static_cast<long>(record.Offset),
                     static_cast<long>(record.Size), crc(Summary.Checks.FileCrcs, i + 1).c_str(),
                     static_cast<int>(i) == Summary.StampedIndex ? "  (catalog trailer appended)" : "");
    }
    text += "\n";
    text += Line("Compressed: %lld bytes of %lld, %s of the original (ratio %.3f).",
                 static_cast<long long>(Summary.StreamBytes), static_cast<long long>(total),
                 Percent(Summary.StreamBytes, total).c_str(),
                 Summary.StreamBytes > 0 ? static_cast<double>(total) / static_cast<double>(Summary.StreamBytes) : 0.0);
    text += Line("Volumes: %zu, at most %lld bytes each:", Summary.VolumeSizes.size(),
                 static_cast<long long>(Summary.DiskSize));
    for (size_t i = 0; i < Summary.VolumeSizes.size(); ++i)
        text += Line("  %-19s %11lld  %s  %s of the disk", VolumeName(static_cast<int>(i) + 1).c_str(),
                     static_cast<long long>(Summary.VolumeSizes[i]), crc(volumeCrcs, i).c_str(),
                     Percent(Summary.VolumeSizes[i], Summary.DiskSize).c_str());
    text += Line("Setup program: %s, %lld bytes, a check block of %zu bytes and a catalog trailer of %zu bytes "
                 "(crc-32 %s).",
                 Summary.SetupName.c_str(), static_cast<long long>(Summary.SetupImageBytes), Summary.CheckBlockBytes,
                 Summary.Trailer.size(), CrcText(Summary.Checks.TrailerCrc).c_str());
    if (Summary.Signed)
        text += Line("Signed: %s%s, with the vendor's certificate.", Summary.SetupName.c_str(),
                     Summary.StampedIndex >= 0 ? " and the stamped uninstaller" : "");
    for (const std::string& note : Summary.Notes) text += "Note: " + note + "\n";
    return text;
}
