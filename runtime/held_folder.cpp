/*
 * Holds folders open so their names cannot be renamed or replaced during a run, and opens,
 * creates, renames and deletes files by name relative to those held handles. HoldFolder checks
 * each step of the folder's chain for reparse points, opens the folder without delete sharing,
 * judges the handle with JudgeOpenedFolder and adds it to the shared Held list. The file routines
 * call FolderOfFile, which holds the file's folder on demand, then pass the bare name to
 * NtCreateFile with the held handle as root, so nothing above it is looked up by name again. The
 * ntdll and kernel32 entry points are looked up once, on first use, and every routine checks its
 * own entry for null. Held folders are released newest first, either all at once or back to an
 * earlier count.
 */
#include "runtime/held_folder.h"

#include <winternl.h>

#include <cstddef>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/system_error.h"

// Called with the normalized folder only after it passes judgment and before it joins Held; null
// means no call.
void (*HeldFolderHook)(const std::string& Folder) = nullptr;

namespace {

// ntdll's routines and values that the Windows headers of old systems lack: resolved at
// run time, as every system since NT has them.
constexpr ULONG NtFileOpen = 1, NtFileCreate = 2;
// Synchronous I/O needs the SYNCHRONIZE access that OpenRelative always adds; the reparse-point
// option opens a link of the given name itself instead of what it leads to, so a planted link is
// never followed.
constexpr ULONG NtSynchronousIo = 0x20, NtNonDirectoryFile = 0x40, NtOpenReparsePoint = 0x00200000;
// Both "not found" statuses mean the name is free in HeldNameTaken, and ErrorOf turns both into
// ERROR_FILE_NOT_FOUND so callers test a single code.
constexpr NTSTATUS NtObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS NtObjectPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
constexpr NTSTATUS NtFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
// The system's information class numbers for basic, standard, internal (file index), rename and
// disposition records, and for the volume record below.
enum : int { InfoBasic = 4, InfoStandard = 5, InfoInternal = 6, InfoRename = 10, InfoDisposition = 13 };
enum : int { VolumeInfo = 1 };

struct TBasicInfo {
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
    ULONG FileAttributes;
};
// NumberOfLinks becomes TOpenedFacts::Links, which JudgeOpenedFile requires to be 1.
struct TStandardInfo {
    LARGE_INTEGER AllocationSize, EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending, Directory;
};
// Label has room for 64 characters; a longer label yields a buffer-overflow status, which
// StateOfHandle accepts because SerialNumber comes before it.
struct TVolumeInfo {
    LARGE_INTEGER CreationTime;
    ULONG SerialNumber;
    ULONG LabelLength;
    BOOLEAN SupportsObjects;
    WCHAR Label[64];
};
// FileName runs past its declared single element: RenameHeldFile allocates offsetof(FileName) plus
// the name and a terminating zero.
struct TRenameInfo {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};

using TNtCreateFile = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                       ULONG, ULONG, ULONG, PVOID, ULONG);
using TNtSetInformation = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
using TNtQueryInformation = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
using TStatusToError = ULONG(NTAPI*)(NTSTATUS);
using TFinalPath = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// A null member means the system lacks that routine; each caller checks the members it uses and
// fails instead of calling through null.
struct TNt {
    TNtCreateFile Create = nullptr;
    TNtSetInformation SetInformation = nullptr;
    TNtQueryInformation QueryInformation = nullptr;
    TNtQueryInformation QueryVolume = nullptr;
    TStatusToError ToError = nullptr;
    TFinalPath FinalPath = nullptr;
};

// Null when the module handle is null or the name is not exported; the cast goes through void* to
// turn the FARPROC into T.
template <typename T>
T Resolve(HMODULE Module, const char* Name) {
    return Module == nullptr ? nullptr : reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}

// Initialized once by the first caller (a function-local static); both modules are taken with
// GetModuleHandleA, without loading anything.
const TNt& Nt() {
    static const TNt nt = [] {
        TNt found;
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        found.Create = Resolve<TNtCreateFile>(ntdll, "NtCreateFile");
        found.SetInformation = Resolve<TNtSetInformation>(ntdll, "NtSetInformationFile");
        found.QueryInformation = Resolve<TNtQueryInformation>(ntdll, "NtQueryInformationFile");
        found.QueryVolume = Resolve<TNtQueryInformation>(ntdll, "NtQueryVolumeInformationFile");
        found.ToError = Resolve<TStatusToError>(ntdll, "RtlNtStatusToDosError");
        found.FinalPath = Resolve<TFinalPath>(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA");
        return found;
    }();
    return nt;
}

// Without RtlNtStatusToDosError every other status becomes ERROR_GEN_FAILURE.
DWORD ErrorOf(NTSTATUS Status) {
    if (Status == NtObjectNameNotFound || Status == NtObjectPathNotFound) return ERROR_FILE_NOT_FOUND;
    return Nt().ToError != nullptr ? Nt().ToError(Status) : ERROR_GEN_FAILURE;
}

// Uses the ANSI code page, the same one CreateFileA and GetFileAttributesA apply to the same
// paths; an empty text or a failed conversion gives an empty string.
std::wstring Wide(const std::string& Text) {
    if (Text.empty()) return {};
    const int units = MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), wide.data(), units);
    return wide;
}

struct THeld {
    std::string Path;
    HANDLE Handle = INVALID_HANDLE_VALUE;
};
// Kept in the order folders were taken, which ReleaseHeldFoldersAfter relies on to close the
// newest first.
std::vector<THeld> Held;

// "C:" becomes "C:\", "C:\A\" becomes "C:\A", and "C:\" (three characters) stays as it is, so Held
// never holds two spellings of one folder.
std::string Normal(const std::string& Folder) {
    // "C:" as a destination is the drive's root: every path is joined to it with a "\".
    if (Folder.size() == 2 && Folder[1] == ':') return Folder + "\\";
    if (Folder.size() > 3 && (Folder.back() == '\\' || Folder.back() == '/')) return Folder.substr(0, Folder.size() - 1);
    return Folder;
}

// A linear search using SamePathText, so case and a trailing separator do not matter;
// INVALID_HANDLE_VALUE when the folder is not held.
HANDLE HeldHandle(const std::string& Folder) {
    for (const THeld& held : Held)
        if (SamePathText(held.Path, Folder)) return held.Handle;
    return INVALID_HANDLE_VALUE;
}

// Where the handle leads, as a user types it; "" when the system cannot say.
TOpenedFacts FinalFacts(HANDLE Handle) {
    // FinalPathKnown reports only that the routine exists. A zero length (failure) or a length of
    // at least the buffer size (the size it would need) leaves FinalPath empty.
    TOpenedFacts facts;
    facts.FinalPathKnown = Nt().FinalPath != nullptr;
    if (!facts.FinalPathKnown) return facts;
    char path[1024] = {};
    const DWORD length = Nt().FinalPath(Handle, path, sizeof path, 0 /* FILE_NAME_NORMALIZED, VOLUME_NAME_DOS */);
    if (length != 0 && length < sizeof path) facts.FinalPath = PlainFinalPath(path);
    return facts;
}

// The held folder of Path and its last name; false with Fault when there is none.
bool FolderOfFile(const std::string& Path, HANDLE& Folder, std::wstring& Name, std::string& Fault) {
    // HoldFolder returns at once for a folder already held, so this holds the file's folder on
    // first use and is cheap afterwards; its Fault is wrapped to name the folder.
    std::string folder, name;
    if (!SplitFolderAndName(Path, folder, name)) {
        Fault = "it is no file name";
        return false;
    }
    if (!HoldFolder(folder, Fault)) {
        Fault = "its folder " + folder + " cannot be used: " + Fault;
        return false;
    }
    Folder = HeldHandle(folder);
    // The bare last name, for OpenRelative or the rename record, which both resolve it against the
    // held folder handle.
    Name = Wide(name);
    return true;
}

// RootDirectory makes the name resolve inside the held folder's handle. SYNCHRONIZE and
// FILE_READ_ATTRIBUTES are always added to Access, and File stays INVALID_HANDLE_VALUE unless the
// status is a success (zero or positive).
NTSTATUS OpenRelative(HANDLE Folder, const std::wstring& Name, ACCESS_MASK Access, ULONG Share, ULONG Disposition,
                      ULONG Options, HANDLE& File) {
    File = INVALID_HANDLE_VALUE;
    if (Nt().Create == nullptr) return static_cast<NTSTATUS>(0xC0000002L);  // not implemented
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(Name.c_str());
    // UNICODE_STRING lengths count bytes, without a terminating zero.
    name.Length = static_cast<USHORT>(Name.size() * sizeof(WCHAR));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = Folder;
    attributes.ObjectName = &name;
    // Matches names without regard to case, as Win32 paths do.
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = Nt().Create(&handle, Access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                                        FILE_ATTRIBUTE_NORMAL, Share, Disposition,
                                        Options | NtSynchronousIo | NtOpenReparsePoint, nullptr, 0);
    if (status >= 0) File = handle;
    return status;
}

}  // namespace

// Linked becomes true when a step of the chain is a reparse point, and also for any fault from
// JudgeOpenedFolder. A folder already held succeeds without any check.
bool HoldFolder(const std::string& Folder, std::string& Fault, bool* Linked) {
    Fault.clear();
    if (Linked != nullptr) *Linked = false;
    const std::string folder = Normal(Folder);
    if (HeldHandle(folder) != INVALID_HANDLE_VALUE) return true;
    // A link above the folder leads every name below it elsewhere: each step is looked at
    // by name, as Windows reports a link there that a handle opened through it does not show.
    const std::vector<std::string> chain = FolderChain(folder);
    // FolderChain gives nothing for a path that is not local and absolute.
    if (chain.empty()) {
        Fault = "it is not a full path on a drive, such as C:\\Program Files\\Quorbel";
        return false;
    }
    for (const std::string& step : chain) {
        const DWORD attributes = GetFileAttributesA(step.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            Fault = step + " cannot be examined (" + SystemErrorText(GetLastError()) + ")";
            return false;
        }
        // The drive root (three characters, "C:\") is exempt from this test. For "C:\A\B" where
        // C:\A is a junction, Fault reads "it lies in C:\A, which is a junction or a symbolic
        // link".
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && step.size() > 3) {
            if (Linked != nullptr) *Linked = true;
            Fault = step == folder ? "it is a junction or a symbolic link"
                                   : "it lies in " + step + ", which is a junction or a symbolic link";
            return false;
        }
    }
    // Not shared for deletion: while the run holds it, nobody renames it or puts another in its place.
    const HANDLE handle = CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Backup semantics are needed to open a folder at all, and opening the reparse point itself
    // means a link swapped in after the chain check is seen by the judgment below instead of being
    // followed.
    if (handle == INVALID_HANDLE_VALUE) {
        Fault = "it cannot be opened (" + SystemErrorText(GetLastError()) + ")";
        return false;
    }
    TOpenedFacts facts = FinalFacts(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        Fault = "it cannot be examined (" + SystemErrorText(GetLastError()) + ")";
        CloseHandle(handle);
        return false;
    }
    facts.Attributes = info.dwFileAttributes;
    char longPath[MAX_PATH * 2] = {};
    // Expands short 8.3 names so the comparison with the final path, which is in long form,
    // matches; if that fails or does not fit, the path as given is used.
    const DWORD length = GetLongPathNameA(folder.c_str(), longPath, sizeof longPath);
    const std::string confirmed = length != 0 && length < sizeof longPath ? std::string(longPath) : folder;
    Fault = JudgeOpenedFolder(facts, confirmed);
    if (!Fault.empty() && Linked != nullptr) *Linked = true;
    // The hook sees only folders that passed judgment, before they join Held.
    if (Fault.empty() && HeldFolderHook != nullptr) HeldFolderHook(folder);
    if (!Fault.empty()) {
        CloseHandle(handle);
        return false;
    }
    // If push_back cannot allocate, the handle is closed before the exception goes on, so nothing
    // leaks.
    try {
        Held.push_back({folder, handle});
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
    return true;
}

// Only looks the folder up; unlike HoldFolder it never opens it.
bool FolderHeld(const std::string& Folder) { return HeldHandle(Normal(Folder)) != INVALID_HANDLE_VALUE; }

void ReleaseHeldFolders() noexcept { ReleaseHeldFoldersAfter(0); }

size_t HeldFolderCount() noexcept { return Held.size(); }

// Closes from the back until Count remain; a Count of HeldFolderCount() or more leaves everything
// held.
void ReleaseHeldFoldersAfter(size_t Count) noexcept {
    while (Held.size() > Count) {
        CloseHandle(Held.back().Handle);
        Held.pop_back();
    }
}

// The new handle is not added to file_io's list; the caller closes it. Fault carries name and
// folder problems, and Error carries a system failure, which is also set as the last error.
HANDLE CreateNewHeldFile(const std::string& Path, ACCESS_MASK Access, DWORD Share, DWORD& Error, std::string& Fault) {
    Error = 0;
    Fault.clear();
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring name;
    if (!FolderOfFile(Path, folder, name, Fault)) return INVALID_HANDLE_VALUE;
    // FILE_CREATE makes a new file or nothing: never over a file, and never through a link
    // of that name, whatever it leads to.
    HANDLE file = INVALID_HANDLE_VALUE;
    // The non-directory option makes the call fail rather than create a folder.
    const NTSTATUS status = OpenRelative(folder, name, Access, Share, NtFileCreate, NtNonDirectoryFile, file);
    if (status < 0) {
        Error = ErrorOf(status);
        SetLastError(Error);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

HANDLE CreateHeldFile(const std::string& Path, DWORD& Error, std::string& Fault) {
    // Read, write and DELETE access, with no sharing, so no one else can open the file while the
    // handle lives; DELETE is what RenameHeldFile and DeleteHeldFile need.
    const HANDLE file = CreateNewHeldFile(Path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, Error, Fault);
    if (file == INVALID_HANDLE_VALUE) return file;
    // Remembered so that CloseAllOpenFiles closes it; if that fails, the handle is already closed
    // and Error reports the lack of memory.
    const HANDLE remembered = RememberOpenFile(file);
    if (remembered == INVALID_HANDLE_VALUE) Error = ERROR_NOT_ENOUGH_MEMORY;
    return remembered;
}

// State is written only after all four queries succeed. Volume serial and file index identify the
// file, and WriteTime keeps the system's 100-nanosecond count.
bool StateOfHandle(HANDLE File, TFileState& State) {
    const TNt& nt = Nt();
    if (nt.QueryInformation == nullptr || nt.QueryVolume == nullptr) return false;
    IO_STATUS_BLOCK io{};
    TBasicInfo basic{};
    TStandardInfo standard{};
    LARGE_INTEGER index{};
    TVolumeInfo volume{};
    if (nt.QueryInformation(File, &io, &basic, sizeof basic, InfoBasic) < 0 ||
        nt.QueryInformation(File, &io, &standard, sizeof standard, InfoStandard) < 0 ||
        nt.QueryInformation(File, &io, &index, sizeof index, InfoInternal) < 0)
        return false;
    const NTSTATUS volumeStatus = nt.QueryVolume(File, &io, &volume, sizeof volume, VolumeInfo);
    if (volumeStatus < 0 && volumeStatus != static_cast<NTSTATUS>(0x80000005L) /* buffer overflow: the label */)
        return false;
    State.Attributes = basic.FileAttributes;
    State.Links = standard.NumberOfLinks;
    State.Volume = volume.SerialNumber;
    State.Index = static_cast<uint64_t>(index.QuadPart);
    State.Size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    State.WriteTime = static_cast<uint64_t>(basic.LastWriteTime.QuadPart);
    return true;
}

HANDLE OpenHeldFile(const std::string& Path, ACCESS_MASK Access, DWORD Share, TFileState& State, std::string& Fault,
                    DWORD& Error) {
    Error = 0;
    Fault.clear();
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring name;
    if (!FolderOfFile(Path, folder, name, Fault)) return INVALID_HANDLE_VALUE;
    HANDLE file = INVALID_HANDLE_VALUE;
    const NTSTATUS status = OpenRelative(folder, name, Access, Share, NtFileOpen, 0, file);
    // A folder that this status refuses is reported as a Fault with a directory attribute; a
    // folder that opens anyway is caught by JudgeOpenedFile through its attributes.
    if (status == NtFileIsADirectory) {
        State.Attributes = FILE_ATTRIBUTE_DIRECTORY;
        Fault = "it is a folder, not a file";
        return INVALID_HANDLE_VALUE;
    }
    if (status < 0) {
        Error = ErrorOf(status);
        SetLastError(Error);
        return INVALID_HANDLE_VALUE;
    }
    TOpenedFacts facts = FinalFacts(file);
    if (!StateOfHandle(file, State)) {
        Fault = "it cannot be examined (" + SystemErrorText(GetLastError()) + ")";
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    facts.Attributes = State.Attributes;
    facts.Links = State.Links;
    // The held folder's own final path and the name: the path the user confirmed was
    // checked against it when the folder was taken.
    std::string folderPath = FinalFacts(folder).FinalPath;
    // Expected is the held folder's final path plus the leaf. If C:\Prog~1 leads to "C:\Program
    // Files", then "C:\Prog~1\a.exe" is checked against "C:\Program Files\a.exe"; a root such as
    // "C:\" gets no second separator.
    std::string expected = Path;
    if (!folderPath.empty()) {
        std::string unusedFolder, leaf;
        SplitFolderAndName(Path, unusedFolder, leaf);
        expected = folderPath + (folderPath.back() == '\\' ? "" : "\\") + leaf;
    }
    // Any fault closes the handle, so the caller receives a handle only for a file that passed.
    Fault = JudgeOpenedFile(facts, expected);
    if (Fault.empty()) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

// Probes with no access and full sharing. Any failure other than the two "not found" statuses,
// such as access denied, counts as taken, and so does a folder that cannot be held.
bool HeldNameTaken(const std::string& Path) {
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring name;
    std::string fault;
    if (!FolderOfFile(Path, folder, name, fault)) return true;  // nothing is made there either
    HANDLE file = INVALID_HANDLE_VALUE;
    const NTSTATUS status = OpenRelative(folder, name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         NtFileOpen, 0, file);
    if (status >= 0) {
        CloseHandle(file);
        return true;
    }
    return status != NtObjectNameNotFound && status != NtObjectPathNotFound;
}

// The new name is resolved against the held folder of NewPath. Error is ERROR_ACCESS_DENIED when
// that folder cannot be held or the routine is missing; if Replace is false, a name already in use
// fails.
bool RenameHeldFile(HANDLE File, const std::string& NewPath, bool Replace, DWORD& Error) {
    Error = 0;
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring name;
    std::string fault;
    if (!FolderOfFile(NewPath, folder, name, fault) || Nt().SetInformation == nullptr) {
        Error = ERROR_ACCESS_DENIED;
        return false;
    }
    // One extra zero-filled WCHAR after the name; FileNameLength below counts the name's bytes
    // only.
    std::vector<unsigned char> buffer(offsetof(TRenameInfo, FileName) + (name.size() + 1) * sizeof(WCHAR), 0);
    auto* rename = reinterpret_cast<TRenameInfo*>(buffer.data());
    rename->ReplaceIfExists = Replace ? TRUE : FALSE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), rename->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        Nt().SetInformation(File, &io, rename, static_cast<ULONG>(buffer.size()), InfoRename);
    if (status >= 0) return true;
    Error = ErrorOf(status);
    return false;
}

// Marks the file for deletion through the handle. The handle needs DELETE access, as
// CreateHeldFile grants, and ClearReadOnlyHeld can drop a read-only bit before this is called.
bool DeleteHeldFile(HANDLE File, DWORD& Error) {
    Error = 0;
    if (Nt().SetInformation == nullptr) {
        Error = ERROR_ACCESS_DENIED;
        return false;
    }
    BOOLEAN dispose = TRUE;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = Nt().SetInformation(File, &io, &dispose, sizeof dispose, InfoDisposition);
    if (status >= 0) return true;
    Error = ErrorOf(status);
    return false;
}

bool ClearReadOnlyHeld(HANDLE File, DWORD& Error) {
    Error = 0;
    const TNt& nt = Nt();
    IO_STATUS_BLOCK io{};
    TBasicInfo basic{};
    if (nt.QueryInformation == nullptr || nt.SetInformation == nullptr ||
        nt.QueryInformation(File, &io, &basic, sizeof basic, InfoBasic) < 0) {
        Error = ERROR_ACCESS_DENIED;
        return false;
    }
    // Nothing to change: true without a write.
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    TBasicInfo change{};  // zero times: left as they are
    change.FileAttributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    // Zero attributes would mean "leave them as they are" to the system. For example, 0x1
    // (read-only alone) becomes 0 and is sent as FILE_ATTRIBUTE_NORMAL.
    if (change.FileAttributes == 0) change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    const NTSTATUS status = nt.SetInformation(File, &io, &change, sizeof change, InfoBasic);
    if (status >= 0) return true;
    Error = ErrorOf(status);
    return false;
}

// Looks SetProcessMitigationPolicy up at run time; false where it is missing or the system refuses
// the policy, and the process then runs without it.
bool EnableRedirectionGuard() noexcept {
    using TSetPolicy = BOOL(WINAPI*)(int, PVOID, SIZE_T);
    const auto setPolicy = Resolve<TSetPolicy>(GetModuleHandleA("kernel32.dll"), "SetProcessMitigationPolicy");
    if (setPolicy == nullptr) return false;
    constexpr int RedirectionTrustPolicy = 16;  // ProcessRedirectionTrustPolicy
    DWORD flags = 1;                            // EnforceRedirectionTrust
    return setPolicy(RedirectionTrustPolicy, &flags, sizeof flags) != FALSE;
}
