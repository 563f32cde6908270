/*
 * Checks a decoded stream file by file: Start loads the expected files, Feed splits each chunk at
 * file boundaries while running a CRC-32, and CloseFinished compares the CRC and moves on each
 * time a file's bytes are used up. The first mismatch marks that file damaged, and every later
 * Feed returns false. CheckedFiles builds the expected list from a catalog, and InStreamOrder
 * tells whether the catalog's layout fits this one-pass check.
 */
#include "distribution/stream_check.h"

#include <algorithm>

#include "codec/crc32.h"
#include "distribution/catalog_format.h"

void TStreamCheck::Start(std::vector<TCheckedFile> NewFiles) {
    Files = std::move(NewFiles);
    Current = 0;
    Crc = 0;
    DamagedIndex = NoFile;
    Left = Files.empty() ? 0 : Files[0].Size;
    CloseFinished();  // leading empty files are whole already
}

bool TStreamCheck::CloseFinished() {
    // Left at or below zero means the current file is whole; the loop also closes the zero-size
    // files behind it, each compared against the CRC of no bytes (0).
    while (Current < Files.size() && Left <= 0) {
        if (Crc != Files[Current].Crc) {
            DamagedIndex = Current;
            return false;
        }
        ++Current;
        Crc = 0;
        Left = Current < Files.size() ? Files[Current].Size : 0;
    }
    return true;
}

bool TStreamCheck::Feed(const uint8_t* Data, size_t Size) {
    if (Damaged()) return false;
    while (Size > 0 && Current < Files.size()) {
        // take is bounded by the current file's remaining bytes and by the chunk, so a chunk
        // spanning files is split: with Left 3 and Size 10, 3 bytes close this file and up to 7 go
        // to the next. Once past the last file the loop ends and leftover bytes are ignored.
        const size_t take = static_cast<size_t>(std::min<int64_t>(Left, static_cast<int64_t>(Size)));
        Crc = Crc32Update(Crc, Data, take);
        Data += take;
        Size -= take;
        Left -= static_cast<int64_t>(take);
        if (!CloseFinished()) return false;
    }
    return true;
}

std::string TStreamCheck::DamagedName() const { return Damaged() ? Files[DamagedIndex].Name : std::string(); }

std::string TStreamCheck::PendingName() const { return Current < Files.size() ? Files[Current].Name : std::string(); }

std::vector<TCheckedFile> CheckedFiles(const std::string& MainName, const TCatalog& Catalog,
                                       const std::vector<uint32_t>& Crcs) {
    std::vector<TCheckedFile> files;
    // The main program runs from byte 0 to the first record's offset; with no records it is the
    // whole TotalUnpackedSize.
    const int64_t mainSize = Catalog.Records.empty() ? Catalog.TotalUnpackedSize : Catalog.Records[0].Offset;
    files.push_back({MainName, mainSize, Crcs.empty() ? 0 : Crcs[0]});
    for (size_t i = 0; i < Catalog.Records.size(); ++i)
        files.push_back({Catalog.Records[i].Name, Catalog.Records[i].Size, i + 1 < Crcs.size() ? Crcs[i + 1] : 0});
    return files;
}

bool InStreamOrder(const TCatalog& Catalog) {
    // 64 bits: an Offset plus a Size may pass the 32-bit range and must then not match.
    int64_t end = Catalog.Records.empty() ? Catalog.TotalUnpackedSize : Catalog.Records[0].Offset;
    if (end < 0) return false;
    for (const TCatalogRecord& record : Catalog.Records) {
        if (record.Offset != end || record.Size < 0) return false;
        end = int64_t{record.Offset} + record.Size;
    }
    return end == Catalog.TotalUnpackedSize;
}
