#pragma once
// mkdist list: the catalog trailer behind a setup program.
#include <string>

#include "payload/catalog_format.h"

// Reads the trailer of Path; throws TMkdistError when the file is too short for it.
TCatalog ReadSetupCatalog(const std::string& Path);
// One line per entry (name, offset, size) and a closing line with the total.
std::string FormatCatalog(const TCatalog& Catalog);
