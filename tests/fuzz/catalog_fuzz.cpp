// Any bytes at the end of a setup executable: the parser and the checks must neither crash
// nor read outside the bytes, and whatever they accept must be safe for the Unpack page.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "distribution/catalog_format.h"

namespace {

void Require(bool Condition) {
    if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // The name rule alone, on the raw bytes as one name.
    const std::string raw(reinterpret_cast<const char*>(Data), Size < 32 ? Size : 32);
    const bool rawNameGood = CheckCatalogName(raw).empty();
    Require(!rawNameGood || (!raw.empty() && raw.size() <= CatalogNameBytes));

    TCatalog catalog;
    if (!ParseCatalogTrailer(Data, Size, catalog).empty()) {
        Require(catalog.Records.empty());
        return 0;
    }
    Require(catalog.Records.size() <= CatalogMaxEntries);
    Require(CatalogTrailerBytes(catalog.Records.size()) <= Size);

    // What parses writes back to the same trailer bytes, apart from stale name bytes.
    TCatalog again;
    const auto bytes = WriteCatalogTrailer(catalog);
    Require(ParseCatalogTrailer(bytes.data(), bytes.size(), again).empty());
    Require(again.Records == catalog.Records && again.TotalUnpackedSize == catalog.TotalUnpackedSize);

    if (!CheckCatalog(catalog, "Tamrisk.Exe", "Tamrisk._HD").empty()) return 0;
    // Accepted: a cut point, good names, and one contiguous run up to the total.
    Require(!catalog.Records.empty() && catalog.Records.front().Offset > 0);
    int64_t end = catalog.Records.front().Offset;
    for (const TCatalogRecord& r : catalog.Records) {
        Require(CheckCatalogName(r.Name).empty());
        Require(r.Name.find_first_of("\\/:") == std::string::npos);
        Require(r.Offset == end && r.Size >= 0);
        end += r.Size;
    }
    Require(end == catalog.TotalUnpackedSize);
    return 0;
}
