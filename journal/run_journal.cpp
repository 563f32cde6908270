#include "journal/run_journal.h"

#include <algorithm>

#include "product/setup_config.h"
#include "runtime/system_error.h"

void (*JournalStepHook)(TJournalStep Step, const std::string& Path) = nullptr;
void (*RunUnfinishedChanged)(bool Unfinished) = nullptr;

namespace {

std::vector<std::string> Created;
std::vector<TMovedAside> Aside;
std::vector<TJournalRecord> Records;  // every step of this run, in order
std::string ChosenPath;
HANDLE Journal = INVALID_HANDLE_VALUE;

void StepDone(TJournalStep Step, const std::string& Path) {
    if (JournalStepHook != nullptr) JournalStepHook(Step, Path);
}

void TellUnfinished(bool Unfinished) {
    if (RunUnfinishedChanged != nullptr) RunUnfinishedChanged(Unfinished);
}

bool SamePath(const std::string& A, const std::string& B) { return lstrcmpiA(A.c_str(), B.c_str()) == 0; }

bool IsCreated(const std::string& Path) {
    return std::any_of(Created.begin(), Created.end(), [&](const std::string& known) { return SamePath(known, Path); });
}

bool IsMovedAside(const std::string& Path) {
    return std::any_of(Aside.begin(), Aside.end(), [&](const TMovedAside& known) { return SamePath(known.Original, Path); });
}

// Anything at all by that name, a folder too: the aside name must not be taken by either.
bool NameTaken(const std::string& Path) { return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string FolderOf(const std::string& Path) {
    const size_t cut = Path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : Path.substr(0, cut);
}

void WriteAll(const std::vector<uint8_t>& Bytes) {
    DWORD written = 0;
    if (!WriteFile(Journal, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) ||
        written != Bytes.size() || !FlushFileBuffers(Journal))
        throw EJournalWrite(JournalPath(), GetLastError());
}

// Appends a record and flushes it; the run's first record creates the file behind a header.
// Returns only once the record is on the disk.
void Append(const TJournalRecord& Record) {
    std::vector<uint8_t> bytes;
    if (Journal == INVALID_HANDLE_VALUE) {
        CreateDirectoryA(FolderOf(JournalPath()).c_str(), nullptr);
        // Read sharing only: a second setup.exe cannot start a journal of its own over it.
        Journal = CreateFileA(JournalPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Journal == INVALID_HANDLE_VALUE) throw EJournalWrite(JournalPath(), GetLastError());
        bytes = JournalHeader();
        TellUnfinished(true);
    }
    const std::vector<uint8_t> record = EncodeJournalRecord(Record);
    bytes.insert(bytes.end(), record.begin(), record.end());
    WriteAll(bytes);
    Records.push_back(Record);
    StepDone(TJournalStep::Recorded, Record.Path);
}

void CloseJournal() {
    if (Journal != INVALID_HANDLE_VALUE) CloseHandle(Journal);
    Journal = INVALID_HANDLE_VALUE;
}

// The run is over: nothing of it is left for a next start.
void EndJournal() {
    if (Journal != INVALID_HANDLE_VALUE) {
        CloseJournal();
        DeleteFileA(JournalPath().c_str());
        // The folder is ours alone; it goes when empty and stays when another file is in it.
        RemoveDirectoryA(FolderOf(JournalPath()).c_str());
    }
    Created.clear();
    Aside.clear();
    Records.clear();
    TellUnfinished(false);
}

// Where the journal stands before a replacement, so a replacement that fails can be undone.
enum class TPrepared { New, MovedAside, InPlace };

TPrepared PrepareReplacement(const std::string& Path) {
    if (!FileExists(Path)) {
        RecordCreatedFile(Path);  // before the file exists: a cut-off run then deletes it
        return TPrepared::New;
    }
    // Ours already (created or moved aside by this run): the earlier file is safe either way.
    if (IsCreated(Path) || IsMovedAside(Path)) return TPrepared::InPlace;
    return MoveAsideRecorded(Path) ? TPrepared::MovedAside : TPrepared::InPlace;
}

// ---- undoing and finishing, shared by the abort and the next start ----
// Each one looks at what is there first, so that doing it twice is doing it once.

bool UndoCreated(const std::string& Path, std::vector<std::string>& Left) {
    if (!FileExists(Path) || DeleteFileA(Path.c_str()) || !FileExists(Path)) return true;
    Left.push_back(Path + " (new) could not be deleted.");
    return false;
}

bool UndoMovedAside(const TJournalRecord& Record, std::vector<std::string>& Left) {
    // No file by the aside name: it was put back already, or the rename never happened.
    if (!FileExists(Record.Aside)) return true;
    if (MoveFileExA(Record.Aside.c_str(), Record.Path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    Left.push_back(Record.Path + ": the earlier file is kept as " + Record.Aside + ".");
    return false;
}

HKEY PredefinedKey(uint32_t Root) { return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(Root))); }

std::string RootName(uint32_t Root) {
    return PredefinedKey(Root) == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

bool UndoRegistryValues(const TJournalRecord& Record, std::vector<std::string>& Left) {
    const HKEY root = PredefinedKey(Record.Root);
    const std::string shown = RootName(Record.Root) + "\\" + Record.Path;
    LONG result = ERROR_SUCCESS;
    if (!Record.KeyExisted) {
        // The run made the key: it goes, with the values the run wrote.
        const size_t cut = Record.Path.find_last_of('\\');
        HKEY parent = nullptr;
        result = RegOpenKeyExA(root, Record.Path.substr(0, cut).c_str(), 0, KEY_ALL_ACCESS, &parent);
        if (result == ERROR_SUCCESS) {
            result = RegDeleteKeyA(parent, Record.Path.substr(cut + 1).c_str());
            RegCloseKey(parent);
        }
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
    } else {
        HKEY key = nullptr;
        result = RegCreateKeyExA(root, Record.Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        for (const TRegistryValue& value : Record.Values) {
            if (result != ERROR_SUCCESS) break;
            if (value.Present) {
                result = RegSetValueExA(key, value.Name.c_str(), 0, value.Type, value.Data.data(),
                                        static_cast<DWORD>(value.Data.size()));
            } else {
                result = RegDeleteValueA(key, value.Name.c_str());
                if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
            }
        }
        if (key != nullptr) {
            if (result == ERROR_SUCCESS) RegFlushKey(key);
            RegCloseKey(key);
        }
    }
    if (result == ERROR_SUCCESS) return true;
    Left.push_back(shown + ": the earlier uninstall entry could not be written back (" +
                   SystemErrorText(static_cast<DWORD>(result)) + ").");
    return false;
}

std::vector<std::string> UndoRecords(const std::vector<TJournalRecord>& Steps) {
    std::vector<std::string> left;
    // Newest first: the split's files before the main program, the archive last; the
    // uninstall entry, written last, comes back first.
    for (auto it = Steps.rbegin(); it != Steps.rend(); ++it) {
        bool done = true;
        switch (it->Kind) {
        case TJournalKind::Created:
            done = UndoCreated(it->Path, left);
            break;
        case TJournalKind::MovedAside:
            done = UndoMovedAside(*it, left);
            break;
        case TJournalKind::RegistryValues:
            done = UndoRegistryValues(*it, left);
            break;
        case TJournalKind::Committed:
        case TJournalKind::WrittenInPlace:  // nothing to give back; the caller names it
            break;
        }
        if (done) StepDone(TJournalStep::Undone, it->Path);
    }
    return left;
}

void DeleteAsideFile(const std::string& Path) {
    // A read-only earlier file would refuse the deletion now and at the restart alike.
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(Path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!DeleteFileA(Path.c_str()) && FileExists(Path)) MoveFileExA(Path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    StepDone(TJournalStep::AsideDeleted, Path);
}

void DeleteAsideFiles(const std::vector<TJournalRecord>& Steps) {
    for (const TJournalRecord& step : Steps)
        if (step.Kind == TJournalKind::MovedAside) DeleteAsideFile(step.Aside);
}

// The whole file; false when it cannot be opened or read.
bool ReadWhole(const std::string& Path, std::vector<uint8_t>& Bytes, DWORD& Error) {
    const HANDLE file = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Error = GetLastError();
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart < (64 << 20);
    Bytes.assign(ok ? static_cast<size_t>(size.QuadPart) : 0, 0);
    DWORD read = 0;
    ok = ok && (Bytes.empty() || ReadFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &read, nullptr)) &&
         read == Bytes.size();
    Error = ok ? 0 : GetLastError();
    CloseHandle(file);
    return ok;
}

}  // namespace

EJournalWrite::EJournalWrite(const std::string& Path, DWORD Code)
    : Exception("The record of the installation's changes, " + Path + ", could not be written (" + SystemErrorText(Code) +
                ").") {}

const std::string& JournalPath() {
    if (ChosenPath.empty()) ChosenPath = DefaultJournalPath();
    return ChosenPath;
}

void UseJournalFile(const std::string& Path) { ChosenPath = Path; }

void RecordCreatedFile(const std::string& Path) {
    if (IsCreated(Path)) return;
    TJournalRecord record;
    record.Kind = TJournalKind::Created;
    record.Path = Path;
    Append(record);
    Created.push_back(Path);
}

const std::vector<std::string>& CreatedFiles() { return Created; }
const std::vector<TMovedAside>& MovedAsideFiles() { return Aside; }

std::string AsideName(const std::string& Path) {
    const size_t cut = Path.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : Path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? Path : Path.substr(cut + 1);
    for (unsigned counter = 1;; ++counter) {
        const std::string candidate = folder + "~" + name + ".QuorbelSetup-" + std::to_string(counter) + ".old";
        if (!NameTaken(candidate)) return candidate;
    }
}

bool MoveAsideRecorded(const std::string& Path) {
    if (!FileExists(Path) || IsCreated(Path) || IsMovedAside(Path)) return false;
    // MoveFileA never replaces: a name taken between the test and the rename fails with
    // ERROR_ALREADY_EXISTS and the next free name is tried. Each name is in the journal
    // before the rename; one whose rename failed names no file and is passed over later.
    for (int attempt = 0; attempt < 16; ++attempt) {
        TJournalRecord record;
        record.Kind = TJournalKind::MovedAside;
        record.Path = Path;
        record.Aside = AsideName(Path);
        Append(record);
        if (MoveFileA(Path.c_str(), record.Aside.c_str())) {
            Aside.push_back({Path, record.Aside});
            StepDone(TJournalStep::MovedAside, Path);
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

void PutBackMovedAside(const std::string& Path) {
    for (auto it = Aside.rbegin(); it != Aside.rend(); ++it) {
        if (!SamePath(it->Original, Path)) continue;
        // Its record stays: with no file by the aside name it is passed over.
        if (MoveFileExA(it->Aside.c_str(), it->Original.c_str(), MOVEFILE_REPLACE_EXISTING))
            Aside.erase(std::next(it).base());
        return;
    }
}

void RewriteRecorded(TFile& File, const std::string& Path) {
    const TPrepared prepared = PrepareReplacement(Path);
    try {
        Rewrite(File, Path);
    } catch (...) {
        if (prepared == TPrepared::MovedAside) PutBackMovedAside(Path);
        throw;
    }
}

HANDLE FileCreateRecorded(const std::string& Path) {
    const TPrepared prepared = PrepareReplacement(Path);
    const HANDLE handle = FileCreate(Path);
    // The caller's fallback (the main program opened in place, a help file in the
    // destination) must find the earlier file where it was.
    if (handle == INVALID_HANDLE_VALUE && prepared == TPrepared::MovedAside) PutBackMovedAside(Path);
    return handle;
}

void RecordWrittenInPlace(const std::string& Path) {
    TJournalRecord record;
    record.Kind = TJournalKind::WrittenInPlace;
    record.Path = Path;
    Append(record);
}

void RecordRegistryValues(HKEY Root, const std::string& Key, const std::vector<std::string>& Names) {
    TJournalRecord record;
    record.Kind = TJournalKind::RegistryValues;
    record.Root = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(Root));
    record.Path = Key;
    HKEY key = nullptr;
    record.KeyExisted = RegOpenKeyExA(Root, Key.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
    for (const std::string& name : Names) {
        TRegistryValue value;
        value.Name = name;
        DWORD type = 0, size = 0;
        if (record.KeyExisted && RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            value.Data.assign(size, 0);
            value.Present = RegQueryValueExA(key, name.c_str(), nullptr, &type, value.Data.data(), &size) == ERROR_SUCCESS;
            value.Data.resize(size);
            value.Type = type;
        }
        record.Values.push_back(std::move(value));
    }
    if (key != nullptr) RegCloseKey(key);
    Append(record);
}

bool RunUnfinished() { return Journal != INVALID_HANDLE_VALUE; }

std::vector<std::string> RollBack() {
    const std::vector<std::string> left = UndoRecords(Records);
    if (left.empty()) {
        EndJournal();
    } else {
        // What is left waits for the next start, which tries again.
        CloseJournal();
        Created.clear();
        Aside.clear();
        Records.clear();
        TellUnfinished(false);
    }
    return left;
}

void FlushRecordedFiles() {
    std::vector<std::string> written = Created;
    for (const TMovedAside& moved : Aside) written.push_back(moved.Original);
    for (const std::string& path : written) {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;  // gone (the archive) or not ours to open
        FlushFileBuffers(file);
        CloseHandle(file);
    }
    if (Journal != INVALID_HANDLE_VALUE) FlushFileBuffers(Journal);
}

void CommitJournal() {
    if (Journal != INVALID_HANDLE_VALUE) {
        StepDone(TJournalStep::BeforeCommit, "");
        TJournalRecord commit;
        commit.Kind = TJournalKind::Committed;
        WriteAll(EncodeJournalRecord(commit));
        StepDone(TJournalStep::Committed, "");
    }
    DeleteAsideFiles(Records);
    EndJournal();
}

TRecovery RecoverUnfinishedRun() {
    TRecovery recovery;
    const std::string& path = JournalPath();
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return recovery;
    std::vector<uint8_t> bytes;
    DWORD error = 0;
    if (!ReadWhole(path, bytes, error)) {
        // The run that writes it holds it open without write sharing: it is not cut off.
        if (error == ERROR_SHARING_VIOLATION) {
            recovery.Outcome = TRecoveryOutcome::Busy;
            return recovery;
        }
        recovery.Outcome = TRecoveryOutcome::Unreadable;
        recovery.Fault = "it cannot be read (" + SystemErrorText(error) + ")";
        return recovery;
    }
    const TJournalContents contents = ReadJournal(bytes);
    switch (contents.State) {
    case TJournalState::Damaged:
        recovery.Outcome = TRecoveryOutcome::Unreadable;
        recovery.Fault = "it is damaged: " + contents.Fault;
        return recovery;
    case TJournalState::UnknownVersion:
        recovery.Outcome = TRecoveryOutcome::Unreadable;
        recovery.OtherVersion = true;
        recovery.Fault = "it was written by another version of the setup (journal version " +
                         std::to_string(contents.Version) + ")";
        return recovery;
    case TJournalState::Empty:
        break;  // cut off before its first step took effect
    case TJournalState::Committed:
        DeleteAsideFiles(contents.Records);
        recovery.Outcome = TRecoveryOutcome::Finished;
        break;
    case TJournalState::Unfinished:
        recovery.Left = UndoRecords(contents.Records);
        if (!recovery.Left.empty()) {
            recovery.Outcome = TRecoveryOutcome::Incomplete;
            return recovery;  // the journal stays for the next start
        }
        recovery.Outcome = TRecoveryOutcome::RolledBack;
        for (const TJournalRecord& record : contents.Records)
            if (record.Kind == TJournalKind::WrittenInPlace) recovery.Lost.push_back(record.Path);
        break;
    }
    DeleteFileA(path.c_str());
    RemoveDirectoryA(FolderOf(path).c_str());
    return recovery;
}
