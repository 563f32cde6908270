#pragma once
// mkdist list: the catalog trailer behind a setup program.
#include <string>

#include "payload/catalog_format.h"
#include "tools/mkdist/check_values.h"

// Reads the trailer of Path; throws TMkdistError when the file is too short for it.
TCatalog ReadSetupCatalog(const std::string& Path);
// One line per entry (name, offset, size) and a closing line with the total.
std::string FormatCatalog(const TCatalog& Catalog);
// The check values' status line, and with a valid block one line per volume and per file
// with its CRC-32, the trailer's last.
std::string FormatCheckValues(const TSetupChecks& Checks, const TCatalog& Catalog);
