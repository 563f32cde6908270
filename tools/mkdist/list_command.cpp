#include "tools/mkdist/list_command.h"

#include <cstdio>

#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/mkdist_error.h"

TCatalog ReadSetupCatalog(const std::string& Path) {
    const std::vector<uint8_t> tail = ReadFileTail(Path, CatalogTrailerBytes(CatalogMaxEntries));
    TCatalog catalog;
    if (const std::string fault = ParseCatalogTrailer(tail.data(), tail.size(), catalog); !fault.empty())
        throw TMkdistError(Path + ": " + fault);
    return catalog;
}

std::string FormatCatalog(const TCatalog& Catalog) {
    std::string text;
    char line[128];
    std::snprintf(line, sizeof line, "%-19s %11s %11s\n", "name", "offset", "size");
    text += line;
    for (const TCatalogRecord& record : Catalog.Records) {
        std::snprintf(line, sizeof line, "%-19s %11ld %11ld\n", record.Name.c_str(), static_cast<long>(record.Offset),
                      static_cast<long>(record.Size));
        text += line;
    }
    std::snprintf(line, sizeof line, "%-19s %11ld (%zu files)\n", "total", static_cast<long>(Catalog.TotalUnpackedSize),
                  Catalog.Records.size());
    text += line;
    return text;
}
