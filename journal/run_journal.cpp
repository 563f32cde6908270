#include "journal/run_journal.h"

#include <algorithm>

#include "product/setup_config.h"
#include "runtime/held_folder.h"
#include "runtime/run_log.h"
#include "runtime/system_error.h"

void (*JournalStepHook)(TJournalStep Step, const std::string& Path) = nullptr;
void (*RunUnfinishedChanged)(bool Unfinished) = nullptr;

namespace {

std::vector<std::string> Created;
std::vector<TMovedAside> Aside;
std::vector<TJournalRecord> Records;  // every step of this run, in order
std::vector<std::string> Kept;
std::string ChosenPath;     // this run's journal, once chosen
bool ChosenByTest = false;  // UseJournalFile: the one file to write and to look at
HANDLE Journal = INVALID_HANDLE_VALUE;
bool Steps = false;  // a step is recorded: the run is unfinished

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

// Anything at all by that name, a folder or a link too, looked at in its held folder: the
// aside name must not be taken by any of them.
bool NameTaken(const std::string& Path) { return HeldNameTaken(Path); }

// While a batch of records is written (FileCreateRecordedAll), each is written at once and
// the batch is flushed once, before any of the steps it records is taken.
bool FlushDeferred = false;

void WriteAll(const std::vector<uint8_t>& Bytes) {
    DWORD written = 0;
    if (!WriteFile(Journal, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) ||
        written != Bytes.size() || (!FlushDeferred && !FlushFileBuffers(Journal)))
        throw EJournalWrite(JournalPath(), GetLastError());
}

void FlushJournal() {
    if (Journal != INVALID_HANDLE_VALUE && !FlushFileBuffers(Journal)) throw EJournalWrite(JournalPath(), GetLastError());
}

struct TDeferredFlush {
    TDeferredFlush() { FlushDeferred = true; }
    ~TDeferredFlush() { FlushDeferred = false; }
    TDeferredFlush(const TDeferredFlush&) = delete;
    TDeferredFlush& operator=(const TDeferredFlush&) = delete;
};

// What each record says the run does, for the run's log.
std::string LoggedStep(const TJournalRecord& Record) {
    switch (Record.Kind) {
    case TJournalKind::Created: return "Writing " + Record.Path + " (new)";
    case TJournalKind::MovedAside: return "Setting " + Record.Path + " aside as " + Record.Aside;
    case TJournalKind::WrittenInPlace: return "Writing over " + Record.Path + " in place: it is in use";
    case TJournalKind::AsideFailed: return "Kept " + Record.Path + ": it could not be set aside";
    case TJournalKind::RegistryValues: {
        std::string names;
        for (const TRegistryValue& value : Record.Values) names += (names.empty() ? "" : ", ") + value.Name;
        return "Writing HKEY_LOCAL_MACHINE\\" + Record.Path + ": " + names;
    }
    default: return "";
    }
}

// Appends a record and flushes it; a run whose journal is not started yet starts it with
// the folder of its first file as the destination. Returns only once the record is on the
// disk.
void Append(const TJournalRecord& Record) {
    if (Journal == INVALID_HANDLE_VALUE) StartJournal(JournalFolderOf(Record.Path));
    WriteAll(EncodeJournalRecord(Record));
    if (const std::string step = LoggedStep(Record); !step.empty()) LogLine(step);
    Records.push_back(Record);
    if (!Steps) {
        Steps = true;
        TellUnfinished(true);
    }
    if (!FlushDeferred) StepDone(TJournalStep::Recorded, Record.Path);
}

TFileIdentity IdentityOfState(const TFileState& State) {
    TFileIdentity identity;
    identity.Volume = State.Volume;
    identity.Index = State.Index;
    identity.Size = State.Size;
    identity.WriteTime = State.WriteTime;
    return identity;
}

// Every step on a file that was there goes through one handle: opened relative to its held
// folder, the name itself (never what a link leads to), checked as a plain file of one
// name, its identity read from that handle, and the rename or delete made through it.
struct TCheckedFile {
    HANDLE Handle = INVALID_HANDLE_VALUE;
    TFileIdentity Identity;
    std::string Fault;  // something is there, but not a plain file that may be acted on
    DWORD Error = 0;    // ERROR_FILE_NOT_FOUND: nothing is there
    TCheckedFile() = default;
    bool Folder = false;  // Fault: a folder by that name (or a link to one)
    TCheckedFile(const std::string& Path, ACCESS_MASK Access) {
        TFileState state;
        Handle = OpenHeldFile(Path, Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, state, Fault, Error);
        if (Handle != INVALID_HANDLE_VALUE) Identity = IdentityOfState(state);
        Folder = !Fault.empty() && (state.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    ~TCheckedFile() {
        if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    }
    TCheckedFile(const TCheckedFile&) = delete;
    TCheckedFile& operator=(const TCheckedFile&) = delete;
    bool Open() const { return Handle != INVALID_HANDLE_VALUE; }
    bool Missing() const { return !Open() && Fault.empty() && (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND); }
};

// The files a commit could neither delete nor leave to the next restart: one line each.
std::vector<std::string> AsideLeft;
// The last commit left a file to the next start of Windows.
bool RestartPending = false;

// The same file: its number on the same volume. A file the run created is written after
// its identity is taken, so only these two count for it.
bool SameFile(const TFileIdentity& A, const TFileIdentity& B) { return A.Volume == B.Volume && A.Index == B.Index; }
// The same file, unchanged since: for a file set aside, which nothing of the run writes.
bool SameUnchangedFile(const TFileIdentity& A, const TFileIdentity& B) { return A == B; }

void RecordIdentityOfHandle(const std::string& Path, HANDLE Handle) {
    TFileState state;
    if (Handle == INVALID_HANDLE_VALUE || !StateOfHandle(Handle, state)) return;
    TJournalRecord record;
    record.Kind = TJournalKind::CreatedAs;
    record.Path = Path;
    record.Identity = IdentityOfState(state);
    Append(record);
}

void CloseJournal() {
    if (Journal != INVALID_HANDLE_VALUE) CloseHandle(Journal);
    Journal = INVALID_HANDLE_VALUE;
}

void Forget() {
    Created.clear();
    Aside.clear();
    Records.clear();
    if (!ChosenByTest) ChosenPath.clear();  // the next run chooses again
    if (Steps) TellUnfinished(false);
    Steps = false;
    ReleaseHeldFolders();  // the run is over: its folders may be renamed and removed again
}

// The run is over: nothing of it is left for a next start.
void EndJournal() {
    if (Journal != INVALID_HANDLE_VALUE) {
        CloseJournal();
        // DeleteFileA removes a link itself, never what it leads to; the file was created
        // by this run in a folder it checked.
        DeleteFileA(JournalPath().c_str());
        // The folder is ours alone; it goes when empty and stays when another file is in it.
        RemoveDirectoryA(JournalFolderOf(JournalPath()).c_str());
    }
    Forget();
}

// Where the journal stands before a replacement, so a replacement that fails can be undone.
// Refused: a link or a second name is by that name, or its folder cannot be held; nothing
// is written there.
// Ours: the run's own file already (created or moved aside by this run), written anew in
// place. InPlace: an earlier file that could not be set aside (in use).
enum class TPrepared { New, MovedAside, Ours, InPlace, Refused };

enum class TAside { Moved, NoFile, Failed, Refused };

TAside MoveAside(const std::string& Path);
TRecovery RecoverRuns();

TPrepared PrepareReplacement(const std::string& Path) {
    // Ours already (created or moved aside by this run): the earlier file is safe either way.
    if (IsCreated(Path) || IsMovedAside(Path)) return TPrepared::Ours;
    if (!NameTaken(Path)) {
        std::string folder, name, fault;
        if (!SplitFolderAndName(Path, folder, name) || !HoldFolder(folder, fault)) return TPrepared::Refused;
        RecordCreatedFile(Path);  // before the file exists: a cut-off run then deletes it
        return TPrepared::New;
    }
    switch (MoveAside(Path)) {
    case TAside::Moved: return TPrepared::MovedAside;
    case TAside::Refused: return TPrepared::Refused;
    case TAside::NoFile:  // gone since the look: made new
        RecordCreatedFile(Path);
        return TPrepared::New;
    case TAside::Failed: break;
    }
    return TPrepared::InPlace;
}

// The existing file at Path opened for writing over it in place, through its checked
// handle: a link or a second name by that name is refused (IoLinkedName).
HANDLE OpenInPlace(const std::string& Path, int& Code) {
    TFileState state;
    std::string fault;
    DWORD error = 0;
    const HANDLE file = OpenHeldFile(Path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     state, fault, error);
    if (file == INVALID_HANDLE_VALUE) {
        const bool folder = (state.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Code = fault.empty() ? static_cast<int>(error) : folder ? IoAccessDenied : IoLinkedName;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE remembered = RememberOpenFile(file);
    if (remembered == INVALID_HANDLE_VALUE) Code = ERROR_NOT_ENOUGH_MEMORY;
    return remembered;
}

// ---- undoing and finishing, shared by the abort and the next start ----
// Each one looks at what is there first, so that doing it twice is doing it once.

// Made is the identity the run recorded for the file it created at Path, null when the
// run was cut off before it could record one (the file is then as the run created it:
// empty). Only that file is deleted; any other there now is kept and named.
bool UndoCreated(const std::string& Path, const TFileIdentity* Made, std::vector<std::string>& Left) {
    const TCheckedFile file(Path, DELETE);
    // Nothing there: the run never made a file there (its creation failed), or it is gone.
    if (file.Missing()) return true;
    // A folder, a link or a second name there now is not what the run made.
    if (!file.Fault.empty()) {
        Kept.push_back(Path);
        return true;
    }
    if (!file.Open()) {
        Left.push_back(Path + " (new) could not be deleted.");
        return false;
    }
    const bool ours = Made != nullptr ? SameFile(file.Identity, *Made) : file.Identity.Size == 0;
    if (!ours) {
        Kept.push_back(Path);
        return true;
    }
    DWORD error = 0;
    if (DeleteHeldFile(file.Handle, error)) return true;
    Left.push_back(Path + " (new) could not be deleted.");
    return false;
}

bool UndoMovedAside(const TJournalRecord& Record, std::vector<std::string>& Left) {
    // No file by the aside name: it was put back already, or the rename never happened. A
    // file there that is not the one set aside took the name after the rename failed, or
    // since: it is somebody else's, and never put over the original.
    const TCheckedFile aside(Record.Aside, DELETE);
    if (aside.Missing() || !aside.Fault.empty()) return true;  // nothing, or nothing the run set aside
    if (!aside.Open()) {
        // Held by another program: it waits under its aside name, and the user is told.
        Left.push_back(Record.Path + ": the earlier file is kept as " + Record.Aside + ".");
        return false;
    }
    if (!SameUnchangedFile(aside.Identity, Record.Identity)) return true;
    // Over whatever is at the name now (the run's replacement): a rename replaces the name
    // itself, a link there too, and never writes through it.
    DWORD error = 0;
    if (RenameHeldFile(aside.Handle, Record.Path, true, error)) return true;
    Left.push_back(Record.Path + ": the earlier file is kept as " + Record.Aside + ".");
    return false;
}

bool AsideAttemptFailed(const std::vector<TJournalRecord>& Steps, size_t At) {
    for (size_t i = At + 1; i < Steps.size(); ++i)
        if (Steps[i].Kind == TJournalKind::AsideFailed && SamePath(Steps[i].Path, Steps[At].Path) &&
            SamePath(Steps[i].Aside, Steps[At].Aside))
            return true;
    return false;
}

// The identity recorded for the file created at Steps[At], if any.
const TFileIdentity* CreatedIdentity(const std::vector<TJournalRecord>& Steps, size_t At) {
    for (size_t i = At + 1; i < Steps.size(); ++i)
        if (Steps[i].Kind == TJournalKind::CreatedAs && SamePath(Steps[i].Path, Steps[At].Path)) return &Steps[i].Identity;
    return nullptr;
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
    Kept.clear();
    // Newest first: the split's files before the main program, the archive last; the
    // uninstall entry, written last, comes back first.
    for (size_t at = Steps.size(); at-- > 0;) {
        const auto it = Steps.begin() + static_cast<ptrdiff_t>(at);
        bool done = true;
        switch (it->Kind) {
        case TJournalKind::Created:
            done = UndoCreated(it->Path, CreatedIdentity(Steps, at), left);
            break;
        case TJournalKind::MovedAside:
            if (!AsideAttemptFailed(Steps, at)) done = UndoMovedAside(*it, left);
            break;
        case TJournalKind::RegistryValues:
            done = UndoRegistryValues(*it, left);
            break;
        case TJournalKind::Committed:
        case TJournalKind::WrittenInPlace:  // nothing to give back; the caller names it
        case TJournalKind::RunStarted:
        case TJournalKind::CreatedAs:    // read with its Created record
        case TJournalKind::AsideFailed:  // read with its MovedAside record
            break;
        }
        if (done) StepDone(TJournalStep::Undone, it->Path);
    }
    return left;
}

void DeleteAsideFile(const std::string& Path, const TFileIdentity& Identity) {
    // Only the file the run set aside: a file that took its name since is somebody else's.
    const TCheckedFile file(Path, DELETE | FILE_WRITE_ATTRIBUTES);
    bool deleted = false;
    if (file.Open()) {
        if (!SameUnchangedFile(file.Identity, Identity)) return;
        // A read-only earlier file would refuse the deletion now and at the restart alike.
        DWORD error = 0;
        ClearReadOnlyHeld(file.Handle, error);
        deleted = DeleteHeldFile(file.Handle, error);
    } else {
        if (file.Missing() || !file.Fault.empty()) return;
        // Held by a program that does not share its deletion (the earlier program runs):
        // looked at without asking for that right, it may still be the file set aside.
        const TCheckedFile looked(Path, 0);
        if (!looked.Open() || !SameUnchangedFile(looked.Identity, Identity)) return;
    }
    if (!deleted) {
        // In use: a restart deletes it, by name, with no check then; so only where nobody
        // but an administrator can put another file, or a link, on the way to that name.
        std::string fault;
        if (!QueueDeleteAtRestart(Path, fault)) {
            AsideLeft.push_back(Path + " (" + fault + ")");
            LogLine("Left in place: " + Path + " (" + fault + ")");
        } else {
            RestartPending = true;
            LogLine("Deleted at the next start of Windows: " + Path + " (in use now)");
        }
    }
    StepDone(TJournalStep::AsideDeleted, Path);
}

void DeleteAsideFiles(const std::vector<TJournalRecord>& Steps) {
    for (size_t at = 0; at < Steps.size(); ++at)
        if (Steps[at].Kind == TJournalKind::MovedAside && !AsideAttemptFailed(Steps, at))
            DeleteAsideFile(Steps[at].Aside, Steps[at].Identity);
}

// The places a start looks at for journals.
std::vector<std::string> LookedAtPlaces() { return ChosenByTest ? std::vector<std::string>{ChosenPath} : JournalPlaces(); }

// The first place where this run may start its journal: a folder that is missing or ours,
// with no journal in it.
std::string ChoosePlace() {
    const std::vector<std::string> places = JournalPlaces();
    for (const std::string& place : places) {
        std::string fault;
        if (CheckJournalFolder(JournalFolderOf(place), fault) == TTrust::Foreign) continue;
        if (GetFileAttributesA(place.c_str()) == INVALID_FILE_ATTRIBUTES) return place;
    }
    return places.front();  // creating it will fail and say why
}

}  // namespace

EJournalWrite::EJournalWrite(const std::string& Path, DWORD Code) : EJournalWrite(Path, SystemErrorText(Code)) {}
EJournalWrite::EJournalWrite(const std::string& Path, const std::string& Why)
    : Exception("The record of the installation's changes, " + Path + ", could not be written (" + Why + ").") {}

const std::string& JournalPath() {
    static std::string choice;
    if (!ChosenPath.empty()) return ChosenPath;
    choice = ChoosePlace();
    return choice;
}

void UseJournalFile(const std::string& Path) {
    ChosenPath = Path;
    ChosenByTest = !Path.empty();
}

namespace {

// Starts the journal at Path; "" once it is there, else why not. Stop: the failure ends the
// run here (another run's journal appeared in a folder of ours); otherwise the next place
// may still do.
std::string StartJournalAt(const std::string& Path, const std::string& Destination, bool& Stop) {
    Stop = false;
    // Never into a folder another user may change: every place was foreign (an
    // administrator made them so), or one became so since the look.
    std::string fault;
    const TTrust folder = CheckJournalFolder(JournalFolderOf(Path), fault);
    if (folder == TTrust::Foreign) return "its folder cannot be used: " + fault;
    if (JournalPlaceLookedAt != nullptr) JournalPlaceLookedAt(JournalFolderOf(Path));
    if (folder == TTrust::Missing && !MakeJournalFolder(JournalFolderOf(Path), fault)) return fault;
    // CREATE_NEW: never over another run's journal that appeared since the start-up look,
    // and never through a link by the journal's name. Read sharing only: a second
    // setup.exe cannot start a journal of its own over it.
    const HANDLE file = CreateFileA(Path.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            Stop = true;
            return "another file by its name appeared there since the setup started";
        }
        return SystemErrorText(error);
    }
    Journal = file;
    ChosenPath = Path;
    std::vector<uint8_t> bytes = JournalHeader();
    TJournalRecord start;
    start.Kind = TJournalKind::RunStarted;
    start.Path = Destination;
    const std::vector<uint8_t> record = EncodeJournalRecord(start);
    bytes.insert(bytes.end(), record.begin(), record.end());
    try {
        WriteAll(bytes);
    } catch (...) {
        CloseJournal();
        DeleteFileA(Path.c_str());
        RemoveDirectoryA(JournalFolderOf(Path).c_str());
        if (!ChosenByTest) ChosenPath.clear();
        throw;
    }
    return "";
}

}  // namespace

void StartJournal(const std::string& Destination) {
    if (Journal != INVALID_HANDLE_VALUE) return;
    // The place chosen at the look, then each place after it: a folder that another user
    // makes (or makes and removes, in a loop) between the look and the make sends the run
    // on to the next place, where only an administrator can make one, not to a stop.
    std::vector<std::string> places{JournalPath()};
    if (!ChosenByTest) {
        const std::vector<std::string> all = JournalPlaces();
        const auto at = std::find_if(all.begin(), all.end(), [&](const std::string& place) { return SamePath(place, places.front()); });
        if (at != all.end()) places.assign(at, all.end());
    }
    for (size_t i = 0; i < places.size(); ++i) {
        bool stop = false;
        const std::string why = StartJournalAt(places[i], Destination, stop);
        if (why.empty()) return;
        if (stop || i + 1 == places.size()) throw EJournalWrite(places[i], why);
    }
}

void RecordCreatedFile(const std::string& Path) {
    if (IsCreated(Path)) return;
    TJournalRecord record;
    record.Kind = TJournalKind::Created;
    record.Path = Path;
    Append(record);
    Created.push_back(Path);
}

void RecordCreatedIdentity(const std::string& Path) {
    if (!IsCreated(Path)) return;
    // Only a plain file of one name there is the one made: anything else gets no identity,
    // and an undo then deletes nothing but an empty plain file there.
    const TCheckedFile file(Path, 0);
    if (file.Open()) RecordIdentityOfHandle(Path, file.Handle);
}

const std::vector<std::string>& CreatedFiles() { return Created; }
const std::vector<std::string>& AsideFilesLeft() { return AsideLeft; }

bool RestartNeeded() { return RestartPending; }

HANDLE OpenForWritingInPlace(const std::string& Path, int& Code) {
    Code = 0;
    const HANDLE handle = OpenInPlace(Path, Code);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    try {
        RecordWrittenInPlace(Path);
    } catch (...) {
        FileClose(handle);
        throw;
    }
    return handle;
}

bool QueueDeleteAtRestart(const std::string& Path, std::string& Fault) {
    std::string folder, name;
    if (!SplitFolderAndName(Path, folder, name)) {
        Fault = "it is no file name";
        return false;
    }
    // The restart deletes by name, through whatever the path leads to then: so the folder and
    // every folder above it (a drive's root aside, which nobody renames) must be one that
    // only administrators can change. A folder of another user's higher up could be swapped
    // for a junction by then, and the name would lead wherever that user chose.
    const std::vector<std::string> chain = FolderChain(folder);
    if (chain.empty()) {
        Fault = "it is not on a local drive, so it is not left to the next start of Windows to delete";
        return false;
    }
    for (const std::string& step : chain) {
        std::string why;
        if (step.size() > 3 && CheckJournalFolder(step, why) != TTrust::Ours) {
            Fault = "it is in use, and the folder " + step + " is one that other users can change, so it is not left "
                    "to the next start of Windows to delete: " + why;
            return false;
        }
    }
    if (MoveFileExA(Path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
    Fault = "it is in use and cannot be deleted (" + SystemErrorText(GetLastError()) + ")";
    return false;
}
const std::vector<std::string>& KeptByUndo() { return Kept; }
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

namespace {

TAside MoveAside(const std::string& Path) {
    // The file is opened once, relative to its held folder, and checked, renamed and
    // recorded through that one handle: what is renamed is what was checked. A rename never
    // replaces: a name taken between the look and the rename fails and the next free name
    // is tried. Each name is in the journal before the rename; one whose rename failed
    // names no file and is passed over later. The identity goes with the record: only this
    // file is ever renamed back from the aside name, whatever takes that name if the
    // rename fails.
    const TCheckedFile file(Path, DELETE);
    if (file.Missing()) return TAside::NoFile;
    if (file.Folder) return TAside::Failed;  // no file can be made there; the caller says so
    if (!file.Fault.empty()) return TAside::Refused;
    if (!file.Open()) return TAside::Failed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        TJournalRecord record;
        record.Kind = TJournalKind::MovedAside;
        record.Path = Path;
        record.Aside = AsideName(Path);
        record.Identity = file.Identity;
        Append(record);
        DWORD error = 0;
        if (RenameHeldFile(file.Handle, record.Aside, false, error)) {
            Aside.push_back({Path, record.Aside, file.Identity});
            StepDone(TJournalStep::MovedAside, Path);
            return TAside::Moved;
        }
        record.Kind = TJournalKind::AsideFailed;
        Append(record);
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return TAside::Failed;
    }
    return TAside::Failed;
}

}  // namespace

bool MoveAsideRecorded(const std::string& Path) {
    if (IsCreated(Path) || IsMovedAside(Path)) return false;
    return MoveAside(Path) == TAside::Moved;
}

void PutBackMovedAside(const std::string& Path) {
    for (auto it = Aside.rbegin(); it != Aside.rend(); ++it) {
        if (!SamePath(it->Original, Path)) continue;
        // Its record stays: with no file by the aside name it is passed over. Only the file
        // set aside goes back.
        const TCheckedFile aside(it->Aside, DELETE);
        DWORD error = 0;
        if (aside.Open() && SameUnchangedFile(aside.Identity, it->Identity) &&
            RenameHeldFile(aside.Handle, it->Original, true, error))
            Aside.erase(std::next(it).base());
        return;
    }
}

void RewriteRecorded(TFile& File, const std::string& Path) {
    const TPrepared prepared = PrepareReplacement(Path);
    if (prepared == TPrepared::Refused) RaiseInOutError(IoLinkedName);
    if (File.IsOpen()) CloseFile(File);
    HANDLE handle = INVALID_HANDLE_VALUE;
    int code = 0;
    if (prepared == TPrepared::InPlace || prepared == TPrepared::Ours) {
        handle = OpenInPlace(Path, code);
        if (handle != INVALID_HANDLE_VALUE && !SetEndOfFile(handle)) {
            code = static_cast<int>(GetLastError());
            FileClose(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    } else {
        DWORD error = 0;
        std::string fault;
        handle = CreateHeldFile(Path, error, fault);
        code = !fault.empty() ? IoLinkedName : static_cast<int>(error);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (prepared == TPrepared::MovedAside) PutBackMovedAside(Path);
        RaiseInOutError(code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? IoDiskFull
                        : code == 0                                              ? IoAccessDenied
                                                                                 : code);
    }
    File.Handle = handle;
    File.Path = Path;
    if (prepared == TPrepared::New || prepared == TPrepared::MovedAside) RecordIdentityOfHandle(Path, File.Handle);
}

HANDLE FileCreateRecorded(const std::string& Path) {
    const TPrepared prepared = PrepareReplacement(Path);
    if (prepared == TPrepared::Refused) {
        SetLastError(IoLinkedName);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = 0;
    std::string fault;
    // In place (the earlier file could not be set aside): no new file can be made by its
    // name; the caller decides whether it writes over it (OpenForWritingInPlace).
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (prepared == TPrepared::Ours) {
        int code = 0;
        handle = OpenInPlace(Path, code);
        if (handle != INVALID_HANDLE_VALUE && !SetEndOfFile(handle)) {
            FileClose(handle);
            handle = INVALID_HANDLE_VALUE;
        }
        return handle;
    }
    if (prepared != TPrepared::InPlace) handle = CreateHeldFile(Path, error, fault);
    // The caller's fallback (the main program opened in place, a help file in the
    // destination) must find the earlier file where it was.
    if (handle == INVALID_HANDLE_VALUE && prepared == TPrepared::MovedAside) PutBackMovedAside(Path);
    if (handle != INVALID_HANDLE_VALUE && prepared != TPrepared::InPlace) {
        try {
            RecordIdentityOfHandle(Path, handle);
        } catch (...) {
            FileClose(handle);
            throw;
        }
    }
    return handle;
}

std::vector<HANDLE> FileCreateRecordedAll(const std::vector<std::string>& Paths) {
    std::vector<HANDLE> handles(Paths.size(), INVALID_HANDLE_VALUE);
    std::vector<size_t> fresh;  // the paths that name nothing now, and no file of this run
    for (size_t i = 0; i < Paths.size(); ++i) {
        const bool again = std::any_of(fresh.begin(), fresh.end(), [&](size_t j) { return SamePath(Paths[j], Paths[i]); });
        if (!again && !IsCreated(Paths[i]) && !IsMovedAside(Paths[i]) && !NameTaken(Paths[i])) fresh.push_back(i);
    }
    if (fresh.empty()) return handles;
    const auto closeAll = [&] {
        for (HANDLE& handle : handles)
            if (handle != INVALID_HANDLE_VALUE) FileClose(handle);
        handles.assign(Paths.size(), INVALID_HANDLE_VALUE);
    };
    {
        TDeferredFlush batch;
        for (size_t i : fresh) RecordCreatedFile(Paths[i]);
        FlushJournal();
    }
    for (size_t i : fresh) StepDone(TJournalStep::Recorded, Paths[i]);
    for (size_t i : fresh) {
        DWORD error = 0;
        std::string fault;
        handles[i] = CreateHeldFile(Paths[i], error, fault);
    }
    try {
        TDeferredFlush batch;
        for (size_t i : fresh) RecordIdentityOfHandle(Paths[i], handles[i]);
        FlushJournal();
    } catch (...) {
        closeAll();
        throw;
    }
    for (size_t i : fresh)
        if (handles[i] != INVALID_HANDLE_VALUE) StepDone(TJournalStep::Recorded, Paths[i]);
    return handles;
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

bool RunUnfinished() { return Steps; }

std::vector<std::string> RollBack() {
    const std::vector<std::string> left = UndoRecords(Records);
    if (left.empty()) {
        EndJournal();
    } else {
        // What is left waits for the next start, which tries again.
        CloseJournal();
        Forget();
    }
    return left;
}

void FlushRecordedFiles() {
    std::vector<std::string> written = Created;
    for (const TMovedAside& moved : Aside) written.push_back(moved.Original);
    for (const std::string& path : written) {
        const TCheckedFile file(path, GENERIC_WRITE);
        if (file.Open()) FlushFileBuffers(file.Handle);  // else gone (the archive) or not ours to open
    }
    if (Journal != INVALID_HANDLE_VALUE) FlushFileBuffers(Journal);
}

void CommitJournal() {
    AsideLeft.clear();
    RestartPending = false;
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

void FinishCommittedJournal(const TFoundJournal& Found) {
    if (Found.State != TFoundJournal::TState::Ours || Found.Contents.State != TJournalState::Committed) return;
    const size_t held = HeldFolderCount();
    DeleteAsideFiles(Found.Contents.Records);
    ReleaseHeldFoldersAfter(held);
    DeleteFileA(Found.Path.c_str());
    RemoveDirectoryA(JournalFolderOf(Found.Path).c_str());
}

TRecovery RecoverUnfinishedRun() {
    // The folders the recovery acts in are held while it acts, and only then.
    struct TReleaseAfter {
        size_t Count = HeldFolderCount();
        ~TReleaseAfter() { ReleaseHeldFoldersAfter(Count); }
    } release;
    return RecoverRuns();
}

namespace {

TRecovery RecoverRuns() {
    TRecovery recovery;
    Kept.clear();
    for (const TFoundJournal& found : FindJournals(LookedAtPlaces(), FILE_SHARE_READ)) {
        switch (found.State) {
        case TFoundJournal::TState::Foreign:
            recovery.Foreign.push_back(ForeignJournalMessage(found));
            continue;  // never read further, changed or deleted
        case TFoundJournal::TState::Busy:
            // The run that writes it holds it open without write sharing: it is not cut off.
            recovery.Outcome = TRecoveryOutcome::Busy;
            recovery.Path = found.Path;
            return recovery;
        case TFoundJournal::TState::Unreadable:
            recovery.Outcome = TRecoveryOutcome::Unreadable;
            recovery.Path = found.Path;
            recovery.Fault = found.Fault;
            recovery.OtherVersion = found.OtherVersion;
            return recovery;
        case TFoundJournal::TState::Ours:
            break;
        }
        const TJournalContents& contents = found.Contents;
        recovery.Path = found.Path;
        switch (contents.State) {
        case TJournalState::Damaged:
        case TJournalState::UnknownVersion:
        case TJournalState::Empty:
            break;  // cut off before its first step took effect
        case TJournalState::Committed:
            DeleteAsideFiles(contents.Records);
            if (recovery.Outcome == TRecoveryOutcome::Nothing) recovery.Outcome = TRecoveryOutcome::Finished;
            break;
        case TJournalState::Unfinished:
            recovery.Left = UndoRecords(contents.Records);
            if (!recovery.Left.empty()) {
                recovery.Outcome = TRecoveryOutcome::Incomplete;
                return recovery;  // the journal stays for the next start
            }
            recovery.Outcome = TRecoveryOutcome::RolledBack;
            recovery.Kept = Kept;
            for (const TJournalRecord& record : contents.Records)
                if (record.Kind == TJournalKind::WrittenInPlace) recovery.Lost.push_back(record.Path);
            break;
        }
        DeleteFileA(found.Path.c_str());
        RemoveDirectoryA(JournalFolderOf(found.Path).c_str());
    }
    return recovery;
}

}  // namespace
