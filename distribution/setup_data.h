#pragma once
// What a setup program carries behind its image, judged once, the same way by setup.exe
// before it copies a byte and by the packaging tool's list and verify: the program's
// layout, the catalog trailer, and the check block in front of it.
// The rule for the bytes between the image and the trailer is strict: nothing (a set
// made without check values) or exactly one valid check block made for this catalog.
// Anything else, a damaged signature byte included, means setup.exe is damaged: if damage
// could make the block read as absent, one changed byte would switch every check off.
// Portable, no Windows headers.
#include <cstdint>
#include <string>
#include <vector>

#include "distribution/catalog_format.h"
#include "distribution/check_block.h"
#include "distribution/program_layout.h"

enum class TCatalogFault : uint8_t {
    None,
    Catalog,      // the catalog cannot be installed: an incomplete set
    CheckValues,  // setup.exe is damaged: its layout, its check values, or what lies between them
};

struct TSetupData {
    TProgramLayout Layout;
    TCatalog Catalog;               // as parsed; TotalUnpackedSize even when the catalog is refused
    std::vector<uint8_t> Trailer;   // the trailer's bytes
    TCheckBlockStatus Status = TCheckBlockStatus::Absent;  // Valid or Absent once judged sound
    TCheckBlock Block;              // Valid only
    TCatalogFault FaultKind = TCatalogFault::None;
    std::string Fault;              // one line, "" when sound
};

// The most bytes a setup program can sound carry behind its image: the largest check block
// and the largest trailer.
uint64_t MaxAppendedBytes();

// Reads the layout, the trailer and the block of a file of FileSize bytes through Read and
// judges them against the setup's own names. Out.FaultKind says which kind of fault, if any.
void JudgeSetupProgram(const TReadAt& Read, uint64_t FileSize, const std::string& MainName,
                       const std::string& ArchiveName, TSetupData& Out);

// The same over a whole file in memory.
void JudgeSetupBytes(const uint8_t* Bytes, size_t Size, const std::string& MainName, const std::string& ArchiveName,
                     TSetupData& Out);

// "" when a block made for Volumes volumes suits a setup that copies Copied disks, else the
// one-line fault (the set cannot install: a disk is never asked for, or is missing).
std::string JudgeVolumeCount(const TCheckBlock& Block, int Copied);
