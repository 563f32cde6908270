// Any bytes as a setup program: the layout reader and the judgement that setup.exe runs on
// itself before it copies a byte must neither crash nor read outside the file, and what
// they accept must hold together: an image inside the file, a trailer ending where the
// signature begins, and between them nothing or exactly one valid block of this catalog.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/crc32.h"
#include "distribution/setup_data.h"

namespace {

void Require(bool Condition) {
    if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TSetupData data;
    JudgeSetupProgram(
        [Data, Size](uint64_t At, void* Buffer, size_t Count) {
            Require(At <= Size && Count <= Size - At);  // never outside the file
            std::memcpy(Buffer, Data + At, Count);
        },
        Size, "Tamrisk.Exe", "Tamrisk._HD", data);
    if (data.FaultKind != TCatalogFault::None) {
        Require(!data.Fault.empty() && data.Fault.find('\n') == std::string::npos);
        Require(data.Status == TCheckBlockStatus::Absent);
        return 0;
    }
    const TProgramLayout& layout = data.Layout;
    Require(layout.ImageEnd <= layout.DataEnd && layout.DataEnd <= Size);
    Require(!layout.Signed() || layout.CertificateOffset + layout.CertificateBytes == Size);
    const uint64_t trailerBytes = CatalogTrailerBytes(data.Catalog.Records.size());
    Require(data.Trailer.size() == trailerBytes);
    Require(std::memcmp(data.Trailer.data(), Data + layout.DataEnd - trailerBytes, trailerBytes) == 0);
    const uint64_t between = layout.AppendedBytes() - trailerBytes;
    if (data.Status == TCheckBlockStatus::Absent) {
        Require(between == 0);
    } else {
        Require(data.Status == TCheckBlockStatus::Valid);
        Require(between == CheckBlockBytes(data.Block));
        Require(data.Block.TrailerCrc == Crc32Update(0, data.Trailer.data(), data.Trailer.size()));
        Require(data.Block.FileCrcs.size() == data.Catalog.Records.size() + 1);
        const auto written = WriteCheckBlock(data.Block);
        Require(std::memcmp(written.data(), Data + layout.ImageEnd, written.size()) == 0);
    }
    Require(CheckCatalog(data.Catalog, "Tamrisk.Exe", "Tamrisk._HD").empty());
    return 0;
}
