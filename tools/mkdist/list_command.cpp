/*
 * Backs mkdist list. ReadSetupCatalog takes the parsed catalog out of a setup's judged data, and
 * the two formatters render it and the check values as text in fixed-width columns of 19 and 11
 * characters.
 */
#include "tools/mkdist/list_command.h"

#include <cstdio>

#include "tools/mkdist/dist_names.h"
#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/mkdist_error.h"

TCatalog ReadSetupCatalog(const std::string& Path) {
    const TSetupData data = ReadSetupData(Path);
    // An empty trailer means no catalog parsed, and the fault text from ReadSetupData becomes the
    // message.
    if (data.Trailer.empty()) throw TMkdistError(Path + ": " + data.Fault);
    return data.Catalog;
}

std::string FormatCatalog(const TCatalog& Catalog) {
    std::string text;
    char line[128];
    std::snprintf(line, sizeof line, "%-19s %11s %11s\n", "name", "offset", "size");
    text += line;
    for (const TCatalogRecord& record : Catalog.Records) {
        // Offsets and sizes are cast to long to match %ld.
        std::snprintf(line, sizeof line, "%-19s %11ld %11ld\n", record.Name.c_str(), static_cast<long>(record.Offset),
                      static_cast<long>(record.Size));
        text += line;
    }
    std::snprintf(line, sizeof line, "%-19s %11ld (%zu files)\n", "total", static_cast<long>(Catalog.TotalUnpackedSize),
                  Catalog.Records.size());
    text += line;
    return text;
}

std::string FormatCheckValues(const TSetupData& Checks, const TCatalog& Catalog) {
    std::string text = CheckValuesStatus(Checks) + "\n";
    // Any fault, or a block that is not valid, ends the text after the status line, since the
    // per-volume and per-file values would then mean nothing.
    if (Checks.FaultKind != TCatalogFault::None || Checks.Status != TCheckBlockStatus::Valid) return text;
    char line[128];
    for (size_t i = 0; i < Checks.Block.Volumes.size(); ++i) {
        const TVolumeCheck& volume = Checks.Block.Volumes[i];
        std::snprintf(line, sizeof line, "  %-19s %11ld  crc-32 %s", VolumeName(static_cast<int>(i) + 1).c_str(),
                      static_cast<long>(volume.Size), CrcText(volume.Crc).c_str());
        text += line;
        // Only blocks of version 2 or later carry a SHA-256 per volume; earlier ones end the line
        // after the CRC-32.
        text += Checks.Block.Version >= 2 ? "  sha-256 " + ShaText(volume.Sha256) + "\n" : "\n";
    }
    const std::vector<std::string> names = PayloadFileNames(Catalog);
    for (size_t i = 0; i < names.size(); ++i) {
        std::snprintf(line, sizeof line, "  %-19s %11s  crc-32 %s\n", names[i].c_str(), "",
                      CrcText(Checks.Block.FileCrcs[i]).c_str());
        text += line;
    }
    std::snprintf(line, sizeof line, "  %-19s %11s  crc-32 %s\n", "catalog trailer", "",
                  CrcText(Checks.Block.TrailerCrc).c_str());
    return text + line;
}
