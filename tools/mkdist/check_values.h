#pragma once
// The check values of a distribution as the tool reads and writes them: setup.exe judged
// exactly as setup.exe judges itself (distribution/setup_data.h), and the CRCs of a payload.
#include <cstdint>
#include <string>
#include <vector>

#include "distribution/catalog_format.h"
#include "distribution/check_block.h"
#include "distribution/setup_data.h"

// The setup program at Path, judged as the setup judges its own file before it copies a
// byte. Throws TMkdistError when the file cannot be read.
TSetupData ReadSetupData(const std::string& Path);

// The CRC-32 of each payload file in the decoded stream: the main program (up to the first
// Offset), then every catalog record. The catalog must have passed CheckCatalog and Payload
// must hold TotalUnpackedSize bytes.
std::vector<uint32_t> PayloadFileCrcs(const std::vector<uint8_t>& Payload, const TCatalog& Catalog);

// A volume file's check values as a block of Version records them (its SHA-256 from 2 on).
TVolumeCheck VolumeCheckOf(const uint8_t* Bytes, size_t Size, uint8_t Version = CheckBlockVersion);

// The payload files' names in check block order: the main program, then the catalog's.
std::vector<std::string> PayloadFileNames(const TCatalog& Catalog);

// "1234abcd".
std::string CrcText(uint32_t Crc);
// The 64 hex digits of a SHA-256.
std::string ShaText(const TSha256Digest& Digest);

// One line: "check values: 3 volumes, 16 files (version 2: SHA-256 of each volume)",
// "no check values (...): installs unchecked" or "setup.exe is damaged: ...".
std::string CheckValuesStatus(const TSetupData& Data);
