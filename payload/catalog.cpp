#include "payload/catalog.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/run_state.h"
#include "driver/shared_state.h"
#include "payload/catalog_format.h"
#include "payload/check_values.h"
#include "payload/crc32.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"

TCatalogList CatalogList;
bool HaveCheckValues = false;
TCheckBlock CheckValues;
std::vector<TCheckedFile> CheckedPayloadFiles;
bool PayloadChecksEnabled = true;
std::string CatalogSourcePath;
TCatalogFault CatalogFault = TCatalogFault::None;

namespace {

// The run ends on a file error, but the tests go on: close the file on the way out.
class FileCloser {
public:
    explicit FileCloser(TFile& File) : F(File) {}
    ~FileCloser() {
        if (!F.IsOpen()) return;
        try {
            CloseFile(F);
        } catch (...) {
        }
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    TFile& F;
};

std::string OwnPath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);  // truncated: a long path
    }
}

std::string Refused(TCatalogFault Kind, std::string Fault) {
    CatalogFault = Kind;
    return Fault;
}

void Append(TCatalogEntry* Entry) {
    if (CatalogList.Head == nullptr)
        CatalogList.Head = Entry;
    else
        CatalogList.Tail->Next = Entry;
    CatalogList.Tail = Entry;
}

}  // namespace

std::string ReadCatalogFrom(const std::string& Path) {
    FreeCatalog();
    HaveCheckValues = false;
    CheckValues = {};
    CheckedPayloadFiles.clear();
    CatalogSourcePath = Path;
    CatalogFault = TCatalogFault::None;

    // The trailer is read as the runtime reads any file: three exact reads counted back from
    // the end. The bytes are then judged by the same code that the packaging tool runs.
    TFile file;
    FileCloser closer(file);
    Reset(file, Path);
    const int32_t size = FileSize(file);
    // A file shorter than the positions below would need a seek before its start.
    if (size < static_cast<int32_t>(CatalogTrailerBytes(0))) RaiseInOutError(IoReadBeyondEnd);
    uint8_t tail[5];
    Seek(file, size - 4);
    BlockRead(file, tail + 1, 4);
    Seek(file, size - 5);
    BlockRead(file, tail, 1);
    const size_t count = tail[0];
    const auto trailerBytes = static_cast<int32_t>(CatalogTrailerBytes(count));
    if (size < trailerBytes) RaiseInOutError(IoReadBeyondEnd);
    std::vector<uint8_t> trailer(static_cast<size_t>(trailerBytes));
    Seek(file, size - trailerBytes);
    if (count > 0) BlockRead(file, trailer.data(), static_cast<int32_t>(CatalogRecordBytes * count));
    // The check block, if any, ends where the trailer begins.
    const auto beforeBytes = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(CheckBlockMaxBytes()), static_cast<int64_t>(size) - trailerBytes));
    std::vector<uint8_t> before(static_cast<size_t>(beforeBytes));
    if (beforeBytes > 0) {
        Seek(file, size - trailerBytes - beforeBytes);
        BlockRead(file, before.data(), beforeBytes);
    }
    CloseFile(file);
    std::memcpy(trailer.data() + trailer.size() - 5, tail, 5);

    TCatalog catalog;
    std::string fault = ParseCatalogTrailer(trailer.data(), trailer.size(), catalog);
    TotalUnpackedSize = catalog.TotalUnpackedSize;
    if (!fault.empty()) return Refused(TCatalogFault::Catalog, fault);

    // A setup program copied or downloaded with a bit changed must not install: once the
    // block is there, it has to be whole and made for exactly this catalog.
    TCheckBlock block;
    std::string blockFault;
    const TCheckBlockStatus status = ParseCheckBlock(before.data(), before.size(), block, blockFault);
    switch (status) {
    case TCheckBlockStatus::Absent:
        break;
    case TCheckBlockStatus::Damaged:
        return Refused(TCatalogFault::CheckValues, "The check values cannot be read (" + blockFault + ").");
    case TCheckBlockStatus::Valid:
        if (block.TrailerCrc != Crc32Update(0, trailer.data(), trailer.size()))
            return Refused(TCatalogFault::CheckValues, "The check values are not those of this catalog.");
        break;
    }
    fault = CheckCatalog(catalog, MainExeName, ArchiveName);
    if (!fault.empty()) return Refused(TCatalogFault::Catalog, fault);
    if (status == TCheckBlockStatus::Valid) {
        if (block.FileCrcs.size() != catalog.Records.size() + 1)
            return Refused(TCatalogFault::CheckValues, "The check values are for " + std::to_string(block.FileCrcs.size()) +
                                                           " files, the catalog lists " +
                                                           std::to_string(catalog.Records.size() + 1) + ".");
        CheckedPayloadFiles = CheckedFiles(MainExeName, catalog, block.FileCrcs);
        CheckValues = std::move(block);
        HaveCheckValues = true;
    }

    const uint8_t* record = trailer.data();
    for (const TCatalogRecord& parsed : catalog.Records) {
        auto* entry = new TCatalogEntry;
        std::memcpy(entry->Name, record, sizeof entry->Name);  // length byte and name bytes as read
        entry->Offset = parsed.Offset;
        entry->Size = parsed.Size;
        entry->Next = nullptr;
        Append(entry);
        record += CatalogRecordBytes;
    }
    return "";
}

std::string ReadCatalog() { return ReadCatalogFrom(OwnPath()); }

void FreeCatalog() {
    while (CatalogList.Head != nullptr) {
        TCatalogEntry* next = CatalogList.Head->Next;
        delete CatalogList.Head;
        CatalogList.Head = next;
    }
    CatalogList.Tail = nullptr;
}
