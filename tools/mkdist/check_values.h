#pragma once
// The check values of a distribution as the tool reads and writes them: the block in front
// of setup.exe's catalog trailer (payload/check_block.h), judged against that catalog.
#include <cstdint>
#include <string>
#include <vector>

#include "payload/catalog_format.h"
#include "payload/check_block.h"

struct TSetupChecks {
    TCheckBlockStatus Status = TCheckBlockStatus::Absent;
    TCheckBlock Block;              // Valid only
    std::string Fault;              // Damaged only: one line, without a leading "check values damaged: "
    std::vector<uint8_t> Trailer;   // the catalog trailer's bytes as they are in the file
};

// The block in front of the trailer of Path, whose catalog is Catalog. A block whose file
// count is not the catalog's plus the main program counts as damaged: it was made for
// another catalog. Throws TMkdistError when the file cannot be read.
TSetupChecks ReadSetupChecks(const std::string& Path, const TCatalog& Catalog);

// The CRC-32 of each payload file in the decoded stream: the main program (up to the first
// Offset), then every catalog record. The catalog must have passed CheckCatalog and Payload
// must hold TotalUnpackedSize bytes.
std::vector<uint32_t> PayloadFileCrcs(const std::vector<uint8_t>& Payload, const TCatalog& Catalog);

// The payload files' names in check block order: the main program, then the catalog's.
std::vector<std::string> PayloadFileNames(const TCatalog& Catalog);

// "1234abcd".
std::string CrcText(uint32_t Crc);

// One line: "check values: 3 volumes, 16 files", "no check values (...): installs unchecked"
// or "check values damaged: ...".
std::string CheckValuesStatus(const TSetupChecks& Checks);
