#pragma once
// mkdist list: the catalog trailer behind a setup program.
#include <string>

#include "distribution/catalog_format.h"
#include "tools/mkdist/check_values.h"

// The catalog of the setup program at Path, parsed as the setup parses it (judged or not);
// throws TMkdistError when it has none that parses.
TCatalog ReadSetupCatalog(const std::string& Path);
// One line per entry (name, offset, size) and a closing line with the total.
std::string FormatCatalog(const TCatalog& Catalog);
// The check values' status line, and with a valid block one line per volume and per file
// with its CRC-32, the trailer's last.
std::string FormatCheckValues(const TSetupData& Checks, const TCatalog& Catalog);
