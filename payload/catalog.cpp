#include "payload/catalog.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "distribution/catalog_format.h"
#include "distribution/setup_data.h"
#include "distribution/stream_check.h"
#include "payload/check_values.h"
#include "payload/own_file.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/run_log.h"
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

void Forget(const std::string& Path) {
    FreeCatalog();
    HaveCheckValues = false;
    CheckValues = {};
    CheckedPayloadFiles.clear();
    CatalogSourcePath = Path;
    CatalogFault = TCatalogFault::None;
}

// crypt32 is no KnownDLL: imported, a copy planted beside setup.exe would be loaded before
// the program runs a line. Loaded here, from the system folder only, when the log asks.
struct TCrypt {
    decltype(&CryptQueryObject) QueryObject = nullptr;
    decltype(&CryptMsgGetParam) MsgGetParam = nullptr;
    decltype(&CryptMsgClose) MsgClose = nullptr;
    decltype(&CertFindCertificateInStore) FindCertificate = nullptr;
    decltype(&CertGetNameStringA) GetName = nullptr;
    decltype(&CertFreeCertificateContext) FreeCertificate = nullptr;
    decltype(&CertCloseStore) CloseStore = nullptr;
    bool Loaded() const {
        return QueryObject && MsgGetParam && MsgClose && FindCertificate && GetName && FreeCertificate && CloseStore;
    }
};

template <typename T>
void Bind(HMODULE Module, const char* Name, T& Function) {
    Function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}

const TCrypt& Crypt() {
    static const TCrypt crypt = [] {
        TCrypt found;
        const HMODULE module = LoadLibraryExA("crypt32.dll", nullptr, 0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
        if (module == nullptr) return found;
        Bind(module, "CryptQueryObject", found.QueryObject);
        Bind(module, "CryptMsgGetParam", found.MsgGetParam);
        Bind(module, "CryptMsgClose", found.MsgClose);
        Bind(module, "CertFindCertificateInStore", found.FindCertificate);
        Bind(module, "CertGetNameStringA", found.GetName);
        Bind(module, "CertFreeCertificateContext", found.FreeCertificate);
        Bind(module, "CertCloseStore", found.CloseStore);
        return found;
    }();
    return crypt;
}

// The name of the signature's signer, for the log, from the certificate table read through
// the same reader (the handle held since the start): the name Windows showed when it asked
// for consent. The signature itself is Windows' to verify; this only names it.
std::string SignerOf(const TReadAt& Read, const TProgramLayout& Layout) {
    constexpr uint64_t HeaderBytes = 8;  // WIN_CERTIFICATE: length, revision, type
    std::string name = "a signer whose name cannot be read";
    const TCrypt& crypt = Crypt();
    if (!crypt.Loaded() || Layout.CertificateBytes <= HeaderBytes || Layout.CertificateBytes > (1u << 20)) return name;
    std::vector<BYTE> table(static_cast<size_t>(Layout.CertificateBytes));
    Read(Layout.CertificateOffset, table.data(), table.size());
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(table.size() - HeaderBytes), table.data() + HeaderBytes};
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    if (!crypt.QueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                           CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message, nullptr))
        return name;
    DWORD size = 0;
    if (crypt.MsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> info(size);
        if (crypt.MsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, info.data(), &size)) {
            const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(info.data());
            CERT_INFO wanted{};
            wanted.Issuer = signer->Issuer;
            wanted.SerialNumber = signer->SerialNumber;
            if (PCCERT_CONTEXT certificate = crypt.FindCertificate(
                    store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr)) {
                char text[256] = {};
                if (crypt.GetName(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, sizeof text) > 1)
                    name = "\"" + std::string(text) + "\"";
                crypt.FreeCertificate(certificate);
            }
        }
    }
    crypt.MsgClose(message);
    crypt.CloseStore(store, 0);
    return name;
}

// The bytes, however they are read, judged by the same code that the packaging tool runs.
std::string Judge(const TReadAt& Read, uint64_t Size) {
    TSetupData data;
    JudgeSetupProgram(Read, Size, MainExeName, ArchiveName, data);
    TotalUnpackedSize = data.Catalog.TotalUnpackedSize;
    if (data.FaultKind != TCatalogFault::None) return Refused(data.FaultKind, data.Fault);
    LogLine(std::string("setup.exe ") +
            (data.Layout.Signed() ? "is signed by " + SignerOf(Read, data.Layout) + ", which covers its check values"
                                  : std::string("is not signed")) +
            (data.Status == TCheckBlockStatus::Valid ? "; each volume is checked against them."
                                                     : "; it carries no check values, so the volumes are copied unchecked."));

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

}  // namespace

std::string ReadCatalogFrom(const std::string& Path) {
    Forget(Path);
    // The file is read as the runtime reads any file: exact reads at given positions.
    TFile file;
    FileCloser closer(file);
    Reset(file, Path);
    const int32_t size = FileSize(file);
    // Not even room for a trailer's count and total: the runtime's own error, as before.
    if (size < static_cast<int32_t>(CatalogTrailerBytes(0))) RaiseInOutError(IoReadBeyondEnd);
    const std::string fault = Judge(
        [&file](uint64_t At, void* Buffer, size_t Bytes) {
            Seek(file, static_cast<int32_t>(At));
            BlockRead(file, Buffer, static_cast<int32_t>(Bytes));
        },
        static_cast<uint64_t>(size));
    CloseFile(file);
    return fault;
}

std::string ReadCatalog() {
    // Only through the handle the program opened as its first act and has shown to be its
    // running image's file (payload/own_file.h): by name, the file may be another by now.
    Forget(OwnFilePath());
    if (std::string fault = JudgeOwnFile(); !fault.empty()) return Refused(TCatalogFault::CheckValues, fault);
    const HANDLE file = OwnFileHandle();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) RaiseInOutError(static_cast<int>(GetLastError()));
    if (size.QuadPart < static_cast<LONGLONG>(CatalogTrailerBytes(0))) RaiseInOutError(IoReadBeyondEnd);
    return Judge(
        [file](uint64_t At, void* Buffer, size_t Bytes) {
            auto* to = static_cast<uint8_t*>(Buffer);
            while (Bytes > 0) {
                // At a position given with each read: no file pointer is shared with anyone.
                OVERLAPPED at{};
                at.Offset = static_cast<DWORD>(At);
                at.OffsetHigh = static_cast<DWORD>(At >> 32);
                DWORD got = 0;
                const DWORD ask = Bytes > (1u << 20) ? (1u << 20) : static_cast<DWORD>(Bytes);
                if (!ReadFile(file, to, ask, &got, &at)) RaiseInOutError(static_cast<int>(GetLastError()));
                if (got == 0) RaiseInOutError(IoReadBeyondEnd);
                to += got;
                At += got;
                Bytes -= got;
            }
        },
        static_cast<uint64_t>(size.QuadPart));
}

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
