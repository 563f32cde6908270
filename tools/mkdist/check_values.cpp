/*
 * Computes and formats the check values for mkdist. ReadSetupData passes the whole setup file to
 * JudgeSetupBytes, the same judgement the setup makes of itself, and PayloadFileNames takes its
 * order from CheckedFiles, so the tool and the setup number files alike. PayloadFileCrcs and
 * VolumeCheckOf compute CRC-32s, and a SHA-256 from version 2 on. CrcText, ShaText and
 * CheckValuesStatus turn these results into text.
 */
#include "tools/mkdist/check_values.h"

#include <algorithm>
#include <cstdio>

#include "codec/crc32.h"
#include "codec/sha256.h"
#include "distribution/stream_check.h"
#include "tools/mkdist/dist_names.h"
#include "tools/mkdist/file_ops.h"

namespace {

// Plural(1, "file", "files") gives "1 file"; a count of 0 or 3 gives "0 files" or "3 files".
std::string Plural(size_t Count, const char* One, const char* Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

}  // namespace

TSetupData ReadSetupData(const std::string& Path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(Path);
    TSetupData data;
    JudgeSetupBytes(bytes.data(), bytes.size(), MainProgramName, ArchiveName, data);
    return data;
}

std::vector<uint32_t> PayloadFileCrcs(const std::vector<uint8_t>& Payload, const TCatalog& Catalog) {
    std::vector<uint32_t> crcs;
    // The first CRC covers the bytes before the first record's Offset, which is the main program;
    // front() needs at least one record.
    crcs.push_back(Crc32Update(0, Payload.data(), static_cast<size_t>(Catalog.Records.front().Offset)));
    for (const TCatalogRecord& record : Catalog.Records)
        crcs.push_back(Crc32Update(0, Payload.data() + record.Offset, static_cast<size_t>(record.Size)));
    return crcs;
}

TVolumeCheck VolumeCheckOf(const uint8_t* Bytes, size_t Size, uint8_t Version) {
    // The recorded size is capped at MaxPayloadBytes, but the CRC and the hash cover all Size
    // bytes; for version 1 the Sha256 stays zeroed.
    TVolumeCheck check{static_cast<int32_t>(std::min<size_t>(Size, MaxPayloadBytes)), Crc32Update(0, Bytes, Size), {}};
    if (Version >= 2) {
        TSha256 hash;
        Sha256Init(hash);
        Sha256Update(hash, Bytes, Size);
        Sha256Final(hash, check.Sha256.data());
    }
    return check;
}

std::vector<std::string> PayloadFileNames(const TCatalog& Catalog) {
    // The setup's own order of the checked files, so that both name a file alike.
    std::vector<std::string> names;
    for (const TCheckedFile& file : CheckedFiles(MainProgramName, Catalog, {})) names.push_back(file.Name);
    return names;
}

std::string CrcText(uint32_t Crc) {
    char text[16];
    // The CRC is padded with zeros to eight digits: 0x1a2b gives "00001a2b".
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(Crc));
    return text;
}

std::string ShaText(const TSha256Digest& Digest) {
    std::string text;
    for (const uint8_t byte : Digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(byte));
        text += hex;
    }
    return text;
}

std::string CheckValuesStatus(const TSetupData& Data) {
    // A check value fault is tested first, because the block's Status does not show that the setup
    // refuses the file.
    if (Data.FaultKind == TCatalogFault::CheckValues) return "the setup refuses it as damaged: " + Data.Fault;
    if (Data.Status == TCheckBlockStatus::Valid)
        return "check values: " + Plural(Data.Block.Volumes.size(), "volume", "volumes") + ", " +
               Plural(Data.Block.FileCrcs.size(), "file", "files") +
               (Data.Block.Version >= 2 ? " (version 2: a SHA-256 of each volume)" : " (version 1: CRC-32 only)");
    return "no check values (made without them, or by another tool): installs unchecked";
}
