#include "sample/uninstaller.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "distribution/program_layout.h"
#include "journal/journal_format.h"
#include "journal/journal_place.h"
#include "journal/run_journal.h"
#include "rules/setup_rules.h"
#include "runtime/held_folder.h"
#include "runtime/run_log.h"
#include "runtime/system_error.h"
#include "runtime/user_messages.h"
#include "sample/uninstall_rules.h"

namespace {

std::string DirectoryOf(const std::string& Path) {
    const size_t at = Path.find_last_of("\\:");
    if (at == std::string::npos) return "";
    // "C:\" keeps its backslash: "C:" alone would mean the current folder of drive C.
    if (at == 2 && Path[1] == ':') return Path.substr(0, 3);
    return Path.substr(0, at);
}

std::string BaseNameOf(const std::string& Path) {
    const size_t at = Path.find_last_of("\\:");
    return at == std::string::npos ? Path : Path.substr(at + 1);
}

// The last bytes of a file in front of its signature, if it is signed, enough for the
// largest catalog trailer.
bool ReadTail(const std::string& Path, std::vector<uint8_t>& Tail, std::string& Fault) {
    // Through a checked handle in the held folder: the list read is this file's own.
    TFileState state;
    DWORD error = 0;
    const HANDLE file = OpenHeldFile(Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, state, Fault, error);
    if (file == INVALID_HANDLE_VALUE) {
        Fault = Path + ": " + (Fault.empty() ? SystemErrorText(error) : Fault);
        return false;
    }
    bool ok = true;
    auto readAt = [&](uint64_t At, void* Buffer, size_t Bytes) {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(At);
        DWORD read = 0;
        ok = ok && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
             ReadFile(file, Buffer, static_cast<DWORD>(Bytes), &read, nullptr) && read == Bytes;
    };
    LARGE_INTEGER size{};
    ok = GetFileSizeEx(file, &size) != 0;
    uint64_t end = ok ? static_cast<uint64_t>(size.QuadPart) : 0;
    TProgramLayout layout;
    if (ok && ReadProgramLayout(readAt, end, layout).empty() && ok) end = layout.DataEnd;
    const uint64_t want = std::min<uint64_t>(end, CatalogTrailerBytes(CatalogMaxEntries));
    Tail.assign(static_cast<size_t>(ok ? want : 0), 0);
    if (ok && want > 0) readAt(end - want, Tail.data(), Tail.size());
    if (!ok) Fault = Path + ": " + SystemErrorText(GetLastError());
    CloseHandle(file);
    return ok;
}

// Deletes one file through a handle opened relative to its held folder and checked there:
// a link, a junction or a second name by that name is named and left alone, as is a file
// in a folder that lies below one. A file that is already gone counts as removed.
// Returns false when the file is still there.
bool RemoveFile(const std::string& Path, TUninstallOutcome& Outcome) {
    TFileState state;
    std::string fault;
    DWORD error = 0;
    const HANDLE file = OpenHeldFile(Path, DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     state, fault, error);
    if (file == INVALID_HANDLE_VALUE) {
        if (!fault.empty()) {
            Outcome.Failed.push_back(Path + ": " + fault + "; it was left alone");
            return false;
        }
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        Outcome.Failed.push_back(Path + ": " + SystemErrorText(error));
        return false;
    }
    ClearReadOnlyHeld(file, error);
    const bool deleted = DeleteHeldFile(file, error);
    CloseHandle(file);
    if (!deleted) Outcome.Failed.push_back(Path + ": " + SystemErrorText(error));
    else LogLine("Removed: " + Path);
    return deleted;
}

std::string LinkTarget(const std::string& LinkPath) {
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))) ||
        link == nullptr)
        return "";
    std::string target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file != nullptr) {
        std::vector<wchar_t> name(LinkPath.size() + 1, L'\0');
        const int units = MultiByteToWideChar(CP_ACP, 0, LinkPath.c_str(), -1, name.data(), static_cast<int>(name.size()));
        char path[MAX_PATH] = {};
        // The target as stored: nothing is resolved or searched for.
        if (units > 0 && SUCCEEDED(file->Load(name.data(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
            target = path;
        file->Release();
    }
    link->Release();
    return target;
}

// The link files below Folder (its subfolders too: a program group may be one) whose
// target is Program.
void FindLinksTo(const std::string& Folder, const std::string& Program, int Depth, std::vector<std::string>& Links) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(JoinPath(Folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        const std::string path = JoinPath(Folder, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != "." && name != ".." && Depth < 8) FindLinksTo(path, Program, Depth + 1, Links);
        } else if (IsLinkFileName(name) && SamePath(LinkTarget(path), Program)) {
            Links.push_back(path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void RemoveUninstallEntry(const std::string& SelfPath, TUninstallOutcome& Outcome) {
    const std::string keyName = std::string(UninstallParentKey) + "\\" + ProductName;
    const std::string shown = "HKEY_LOCAL_MACHINE\\" + keyName;
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND) return;
    if (result != ERROR_SUCCESS) {
        Outcome.Failed.push_back(shown + ": " + SystemErrorText(static_cast<DWORD>(result)));
        return;
    }
    char value[1024] = {};
    DWORD type = 0, bytes = sizeof value - 1;
    result = RegQueryValueExA(key, "UnInstallString", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    const std::string uninstallString = result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) ? value : "";
    if (!UninstallEntryIsOurs(uninstallString, SelfPath)) {
        Outcome.Notes.push_back("The uninstall entry " + shown + " belongs to another installation (" +
                                (uninstallString.empty() ? std::string("it names no uninstall program") : uninstallString) +
                                ") and was left in place.");
        return;
    }
    HKEY parent = nullptr;
    result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallParentKey, 0, KEY_ALL_ACCESS, &parent);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteKeyA(parent, ProductName);
        RegCloseKey(parent);
    }
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        Outcome.Failed.push_back(shown + ": " + SystemErrorText(static_cast<DWORD>(result)));
}

// Windows refuses to delete the file of a running program; what cannot go now is
// handed to Windows to delete at its next start, where only administrators can change the
// folder (a restart deletes by name, unchecked).
void RemoveSelf(const std::string& Path, TUninstallOutcome& Outcome) {
    TFileState state;
    std::string fault;
    DWORD error = 0;
    const HANDLE file = OpenHeldFile(Path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, state, fault, error);
    if (file == INVALID_HANDLE_VALUE && fault.empty() && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        return;
    if (file != INVALID_HANDLE_VALUE) {
        const bool deleted = DeleteHeldFile(file, error);
        CloseHandle(file);
        if (deleted) return;
    }
    if (!fault.empty()) {
        Outcome.Failed.push_back(Path + ": " + fault + "; it was left alone");
        return;
    }
    if (QueueDeleteAtRestart(Path, fault))
        Outcome.SelfAtRestart = true;
    else
        Outcome.Failed.push_back(Path + ": " + fault);
}

// The install folder goes only when nothing is left in it: Windows removes no folder
// that holds a file, so the user's own files keep it. While the uninstaller's file waits
// for the restart, the folder is queued behind it, by the same rule as the file (its
// folders already passed it for the file, which lies below). Removed now, it goes by name:
// RemoveDirectoryA takes only an empty folder, and a link by that name itself, never what
// it leads to.
void RemoveFolderIfEmpty(const std::string& Folder, bool AfterRestart) {
    if (Folder.size() <= 3) return;  // a drive's root
    std::string fault;
    if (AfterRestart)
        QueueDeleteAtRestart(Folder, fault);  // refused: the empty folder stays
    else
        RemoveDirectoryA(Folder.c_str());
}

// The journals of setup.exe, judged before anything is done. True to go on: none, one
// whose run never changed anything, or a committed run, whose set-aside files are deleted
// only after the user's Yes (Committed). False, after telling the user, while a run is
// unfinished or its journal cannot be used: removing files then would mix the two
// installations beyond repair. A journal that another user can have written is named and
// left alone: it decides nothing.
bool JudgeEarlierRuns(const std::vector<std::string>& Paths, std::vector<TFoundJournal>& Committed) {
    std::string foreign;
    // Shares writing: a running setup.exe holds its journal open for writing, and the
    // uninstaller then reads that its run is unfinished.
    for (const TFoundJournal& found : FindJournals(Paths, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        std::string fault;
        switch (found.State) {
        case TFoundJournal::TState::Foreign:
            foreign += (foreign.empty() ? "" : "\r\n\r\n") + ForeignJournalMessage(found);
            continue;
        case TFoundJournal::TState::Busy:
            fault = SystemErrorText(ERROR_SHARING_VIOLATION);
            break;
        case TFoundJournal::TState::Unreadable:
            fault = found.OtherVersion ? "another version of the setup wrote it" : found.Fault;
            break;
        case TFoundJournal::TState::Ours:
            if (found.Contents.State == TJournalState::Empty) continue;
            if (found.Contents.State == TJournalState::Committed) {
                Committed.push_back(found);
                continue;
            }
            break;  // unfinished
        }
        ShowMessage(nullptr, UnfinishedRunMessage(found.Path, fault), UninstallCaption, MB_OK | MB_ICONSTOP);
        return false;
    }
    if (!foreign.empty()) ShowMessage(nullptr, foreign, UninstallCaption, MB_OK | MB_ICONWARNING);
    return true;
}

// What is still in a folder, for the report: at most a few names.
std::string FolderContents(const std::string& Folder) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(JoinPath(Folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return "";
    std::string names;
    int count = 0;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (++count <= 5) names += (names.empty() ? "" : ", ") + name;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    if (count > 5) names += " and " + std::to_string(count - 5) + " more";
    return names;
}

}  // namespace

TUninstallSetting SystemUninstallSetting() {
    TUninstallSetting setting;
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    setting.SelfPath = path;
    char windows[MAX_PATH + 1] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    setting.WindowsDir = windows;
    setting.JournalPaths = JournalPlaces();
    // Read only: the uninstaller creates nothing in the registry.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\microsoft\\windows\\currentversion\\explorer\\Shell Folders", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        char value[MAX_PATH + 1] = {};
        DWORD type = 0, bytes = MAX_PATH;
        if (RegQueryValueExA(key, "programs", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            setting.ProgramsFolder = value;
        RegCloseKey(key);
    }
    return setting;
}

int RunUninstall(const TUninstallSetting& Setting) {
    struct TReleaseAtEnd {
        ~TReleaseAtEnd() { ReleaseHeldFolders(); }
    } release;
    const std::string installDir = DirectoryOf(Setting.SelfPath);
    std::vector<uint8_t> tail;
    std::string fault;
    TCatalog catalog;
    // Its own folder is opened, checked and held before anything is read or asked: while
    // the question is open, nobody can put another folder in its place.
    TUninstallOutcome outcome;
    const auto ended = [&](TUninstallEnd End) { return UninstallExitCode(Setting.Unattended, End, outcome); };
    if (!HoldFolder(installDir, fault)) {
        ShowMessage(nullptr,
                    "The folder of this uninstall program, " + installDir + ", cannot be used: " + fault +
                        ". Nothing was removed.",
                    UninstallCaption, MB_OK | MB_ICONERROR);
        return ended(TUninstallEnd::Refused);
    }
    if (!ReadTail(Setting.SelfPath, tail, fault) || !(fault = ReadStampedCatalog(tail, catalog)).empty()) {
        ShowMessage(nullptr,
                    "The list of installed files that this uninstall program carries cannot be read, so nothing "
                    "was removed.\r\n\r\n" + fault,
                    UninstallCaption, MB_OK | MB_ICONERROR);
        return ended(TUninstallEnd::Refused);
    }
    std::vector<TFoundJournal> committed;
    if (!JudgeEarlierRuns(Setting.JournalPaths, committed)) return ended(TUninstallEnd::Refused);
    if (Setting.Unattended) {
        LogLine("Removing " + installDir + " without asking: an unattended run.");
    } else if (ShowMessage(nullptr, UninstallQuestion(installDir), UninstallCaption, MB_YESNO | MB_ICONQUESTION) !=
               IDYES) {
        return ended(TUninstallEnd::Declined);
    }
    // Nothing is changed before the Yes: a No keeps the set-aside files of a committed run too.
    for (const TFoundJournal& found : committed) FinishCommittedJournal(found);

    const TUninstallPlan plan =
        PlanUninstall(catalog, installDir, BaseNameOf(Setting.SelfPath), Setting.WindowsDir, FileExists);
    // The links are judged by their targets, so they are looked at while the program is there.
    std::vector<std::string> links;
    if (!Setting.ProgramsFolder.empty()) {
        const HRESULT com = CoInitialize(nullptr);
        FindLinksTo(Setting.ProgramsFolder, JoinPath(installDir, MainProgramName), 0, links);
        if (SUCCEEDED(com)) CoUninitialize();
    }
    for (const std::string& file : plan.Files) RemoveFile(file, outcome);
    for (const std::string& link : links) RemoveFile(link, outcome);
    // Earlier files that a run set aside go only as the journal names them, by identity
    // (FinishCommittedJournal above): a file that merely has such a name may be anybody's.
    for (const std::string& kept : plan.Kept)
        if (FileExists(kept)) outcome.Kept.push_back(kept);
    RemoveUninstallEntry(Setting.SelfPath, outcome);
    if (!plan.Self.empty()) RemoveSelf(plan.Self, outcome);
    // The folder itself goes by name, and only when empty: let go of it first.
    ReleaseHeldFolders();
    RemoveFolderIfEmpty(installDir, outcome.SelfAtRestart);
    if (!outcome.SelfAtRestart && GetFileAttributesA(installDir.c_str()) != INVALID_FILE_ATTRIBUTES)
        outcome.Notes.push_back("The folder " + installDir + " stays, because it still holds " +
                                FolderContents(installDir) + ".");

    for (const std::string& kept : outcome.Kept) LogLine("Kept: " + kept);
    for (const std::string& failed : outcome.Failed) LogLine("Not removed: " + failed);
    ShowMessage(nullptr, FormatUninstallReport(outcome), UninstallCaption,
                MB_OK | (outcome.Failed.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
    return ended(TUninstallEnd::Done);
}
