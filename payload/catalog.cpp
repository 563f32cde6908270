#include "payload/catalog.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "distribution/catalog_format.h"
#include "distribution/setup_data.h"
#include "distribution/stream_check.h"
#include "payload/check_values.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"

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

    // The file is read as the runtime reads any file: exact reads at given positions. The
    // bytes are then judged by the same code that the packaging tool runs.
    TFile file;
    FileCloser closer(file);
    Reset(file, Path);
    const int32_t size = FileSize(file);
    // Not even room for a trailer's count and total: the runtime's own error, as before.
    if (size < static_cast<int32_t>(CatalogTrailerBytes(0))) RaiseInOutError(IoReadBeyondEnd);
    TSetupData data;
    JudgeSetupProgram(
        [&file](uint64_t At, void* Buffer, size_t Bytes) {
            Seek(file, static_cast<int32_t>(At));
            BlockRead(file, Buffer, static_cast<int32_t>(Bytes));
        },
        static_cast<uint64_t>(size), MainExeName, ArchiveName, data);
    CloseFile(file);
    TotalUnpackedSize = data.Catalog.TotalUnpackedSize;
    if (data.FaultKind != TCatalogFault::None) return Refused(data.FaultKind, data.Fault);

    if (data.Status == TCheckBlockStatus::Valid) {
        CheckedPayloadFiles = CheckedFiles(MainExeName, data.Catalog, data.Block.FileCrcs);
        CheckValues = std::move(data.Block);
        HaveCheckValues = true;
    }
    const uint8_t* record = data.Trailer.data();
    for (const TCatalogRecord& parsed : data.Catalog.Records) {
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

TCatalog CatalogRecords() {
    TCatalog catalog;
    catalog.TotalUnpackedSize = TotalUnpackedSize;
    for (const TCatalogEntry* entry = CatalogList.Head; entry != nullptr; entry = entry->Next)
        catalog.Records.push_back({entry->NameText(), entry->Offset, entry->Size});
    return catalog;
}

bool CatalogInStreamOrder() { return InStreamOrder(CatalogRecords()); }
