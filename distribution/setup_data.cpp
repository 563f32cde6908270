/*
 * Judges the data a packaging tool appended to a setup program: the layout, then the catalog
 * trailer and an optional check block before it. JudgeSetupProgram fills Out step by step and
 * stops at the first fault through Refuse. Refuse records the fault and its kind and clears the
 * block. JudgeSetupBytes runs the same judgement over a buffer in memory, and JudgeVolumeCount
 * compares the block's disk count with the number of disks a setup copies.
 */
#include "distribution/setup_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "codec/crc32.h"

namespace {

// Status becomes Absent and Block is cleared, so no part of a refused block stays in Out.
void Refuse(TSetupData& Out, TCatalogFault Kind, std::string Fault) {
    Out.FaultKind = Kind;
    Out.Fault = std::move(Fault);
    Out.Status = TCheckBlockStatus::Absent;
    Out.Block = {};
}

}  // namespace

// The most that check block and trailer can take together; only this many of the last appended
// bytes are read.
uint64_t MaxAppendedBytes() { return CheckBlockMaxBytes() + CatalogTrailerBytes(CatalogMaxEntries); }

void JudgeSetupProgram(const TReadAt& Read, uint64_t FileSize, const std::string& MainName,
                       const std::string& ArchiveName, TSetupData& Out) {
    Out = {};
    if (std::string fault = ReadProgramLayout(Read, FileSize, Out.Layout); !fault.empty()) {
        // Layout faults begin in lower case and have no full stop, so here they become a sentence:
        // "it is not a Windows program" turns into "It is not a Windows program.".
        fault[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(fault[0])));
        return Refuse(Out, TCatalogFault::CheckValues, std::move(fault) + ".");
    }

    // Only the last bytes can be block and trailer; a longer stretch is judged by its length.
    const uint64_t appended = Out.Layout.AppendedBytes();
    const size_t tailBytes = static_cast<size_t>(std::min(appended, MaxAppendedBytes()));
    std::vector<uint8_t> tail(tailBytes);
    // The tail ends at DataEnd, so a certificate table behind it is not read.
    if (tailBytes > 0) Read(Out.Layout.DataEnd - tailBytes, tail.data(), tailBytes);
    // Fewer bytes than an empty catalog's trailer cannot hold a catalog.
    if (appended < CatalogTrailerBytes(0))
        return Refuse(Out, TCatalogFault::Catalog, "No catalog follows the program.");
    if (std::string fault = ParseCatalogTrailer(tail.data(), tail.size(), Out.Catalog); !fault.empty())
        return Refuse(Out, TCatalogFault::Catalog, std::move(fault));
    const size_t trailerBytes = CatalogTrailerBytes(Out.Catalog.Records.size());
    // Trailer keeps the last trailerBytes of the tail, for the CRC check below.
    Out.Trailer.assign(tail.end() - static_cast<std::ptrdiff_t>(trailerBytes), tail.end());

    // A setup program copied or downloaded with a bit changed must not install: once the
    // block is there, it has to be whole and made for exactly this catalog; and when it is
    // not there, nothing may be.
    const uint64_t between = appended - trailerBytes;
    std::string blockFault;
    // The block is looked for in the tail without the trailer.
    Out.Status = ParseCheckBlock(tail.data(), tail.size() - trailerBytes, Out.Block, blockFault);
    switch (Out.Status) {
    case TCheckBlockStatus::Absent:
        if (between != 0)
            return Refuse(Out, TCatalogFault::CheckValues,
                          "The bytes between the program and its catalog (" + std::to_string(between) + ") are no check values.");
        break;
    case TCheckBlockStatus::Damaged:
        return Refuse(Out, TCatalogFault::CheckValues, "The check values cannot be read (" + blockFault + ").");
    case TCheckBlockStatus::Valid:
        // A valid block must fill exactly the bytes between the program and the trailer.
        if (const size_t blockBytes = CheckBlockBytes(Out.Block); between != blockBytes)
            return Refuse(Out, TCatalogFault::CheckValues,
                          "Bytes lie between the program and its check values (" + std::to_string(between - blockBytes) + ").");
        // The CRC-32 of the trailer bytes, started from 0, must equal the value the block
        // recorded.
        if (Out.Block.TrailerCrc != Crc32Update(0, Out.Trailer.data(), Out.Trailer.size()))
            return Refuse(Out, TCatalogFault::CheckValues, "The check values are not those of this catalog.");
        break;
    }
    if (std::string fault = CheckCatalog(Out.Catalog, MainName, ArchiveName); !fault.empty())
        return Refuse(Out, TCatalogFault::Catalog, std::move(fault));
    // A valid block must hold exactly one CRC more than the catalog has records.
    if (Out.Status == TCheckBlockStatus::Valid && Out.Block.FileCrcs.size() != Out.Catalog.Records.size() + 1)
        return Refuse(Out, TCatalogFault::CheckValues,
                      "The check values are for " + std::to_string(Out.Block.FileCrcs.size()) +
                          " files, the catalog lists " + std::to_string(Out.Catalog.Records.size() + 1) + ".");
}

void JudgeSetupBytes(const uint8_t* Bytes, size_t Size, const std::string& MainName, const std::string& ArchiveName,
                     TSetupData& Out) {
    // The lambda holds only the pointer, so Bytes must stay valid for the whole call.
    JudgeSetupProgram([Bytes](uint64_t At, void* Buffer, size_t Count) { std::memcpy(Buffer, Bytes + At, Count); },
                      Size, MainName, ArchiveName, Out);
}

std::string JudgeVolumeCount(const TCheckBlock& Block, int Copied) {
    // 3 volumes and Copied 2 give "The check values are for 3 disks, the setup copies 2."; equal
    // counts give "".
    if (static_cast<int>(Block.Volumes.size()) == Copied) return "";
    return "The check values are for " + std::to_string(Block.Volumes.size()) + " disks, the setup copies " +
           std::to_string(Copied) + ".";
}
