#include "tools/mkdist/check_values.h"

#include <cstdio>

#include "payload/crc32.h"
#include "payload/stream_check.h"
#include "tools/mkdist/dist_names.h"
#include "tools/mkdist/file_ops.h"

namespace {

std::string Plural(size_t Count, const char* One, const char* Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

}  // namespace

TSetupChecks ReadSetupChecks(const std::string& Path, const TCatalog& Catalog) {
    const size_t trailerBytes = CatalogTrailerBytes(Catalog.Records.size());
    const std::vector<uint8_t> tail = ReadFileTail(Path, trailerBytes + CheckBlockMaxBytes());
    TSetupChecks checks;
    const size_t before = tail.size() >= trailerBytes ? tail.size() - trailerBytes : 0;
    checks.Trailer.assign(tail.begin() + static_cast<std::ptrdiff_t>(before), tail.end());
    checks.Status = ParseCheckBlock(tail.data(), before, checks.Block, checks.Fault);
    // The parser words its faults for a reader that has not named the block yet.
    if (const std::string prefix = "check block damaged: "; checks.Fault.rfind(prefix, 0) == 0)
        checks.Fault.erase(0, prefix.size());
    if (checks.Status == TCheckBlockStatus::Valid && checks.Block.FileCrcs.size() != Catalog.Records.size() + 1) {
        checks.Status = TCheckBlockStatus::Damaged;
        checks.Fault = Plural(checks.Block.FileCrcs.size(), "file CRC", "file CRCs") + " for a catalog of " +
                       Plural(Catalog.Records.size(), "file", "files") + " and the main program";
        checks.Block = {};
    }
    return checks;
}

std::vector<uint32_t> PayloadFileCrcs(const std::vector<uint8_t>& Payload, const TCatalog& Catalog) {
    std::vector<uint32_t> crcs;
    crcs.push_back(Crc32Update(0, Payload.data(), static_cast<size_t>(Catalog.Records.front().Offset)));
    for (const TCatalogRecord& record : Catalog.Records)
        crcs.push_back(Crc32Update(0, Payload.data() + record.Offset, static_cast<size_t>(record.Size)));
    return crcs;
}

std::vector<std::string> PayloadFileNames(const TCatalog& Catalog) {
    // The setup's own order of the checked files, so that both name a file alike.
    std::vector<std::string> names;
    for (const TCheckedFile& file : CheckedFiles(MainProgramName, Catalog, {})) names.push_back(file.Name);
    return names;
}

std::string CrcText(uint32_t Crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(Crc));
    return text;
}

std::string CheckValuesStatus(const TSetupChecks& Checks) {
    switch (Checks.Status) {
    case TCheckBlockStatus::Valid:
        return "check values: " + Plural(Checks.Block.Volumes.size(), "volume", "volumes") + ", " +
               Plural(Checks.Block.FileCrcs.size(), "file", "files");
    case TCheckBlockStatus::Damaged:
        return "check values damaged: " + Checks.Fault;
    case TCheckBlockStatus::Absent:
        break;
    }
    return "no check values (made without them, or by another tool): installs unchecked";
}
