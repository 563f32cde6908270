#include "journal/journal_place.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "journal/owner_rule.h"
#include "product/setup_config.h"
#include "rules/setup_rules.h"
#include "runtime/system_error.h"

namespace {

// Resolved at run time: shell32 of systems before Windows 2000 lacks it. Loaded by name
// (from the system folder: the DLL search is limited at start-up), since the uninstaller
// imports nothing of shell32 and must find the same places as setup.exe.
std::string ShellFolder(int Which) {
    using TGetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    char folder[MAX_PATH] = {};
    HMODULE shell = LoadLibraryA("shell32.dll");
    auto getFolderPath =
        shell ? reinterpret_cast<TGetFolderPath>(GetProcAddress(shell, "SHGetFolderPathA")) : nullptr;
    if (getFolderPath == nullptr || FAILED(getFolderPath(nullptr, Which, nullptr, 0, folder))) return "";
    return folder;
}

std::string WindowsFolder() {
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    return folder;
}

bool SameText(const std::string& A, const std::string& B) { return lstrcmpiA(A.c_str(), B.c_str()) == 0; }

// The path Windows resolved for an open handle, without its "\\?\" (Vista on); "" where
// the system cannot say.
std::string FinalPath(HANDLE Handle) {
    using TFinalPath = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
    static const auto finalPath = reinterpret_cast<TFinalPath>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (finalPath == nullptr) return "";
    char path[1024] = {};
    const DWORD length = finalPath(Handle, path, sizeof path, 0 /* FILE_NAME_NORMALIZED, VOLUME_NAME_DOS */);
    if (length == 0 || length >= sizeof path) return "";
    std::string result = path;
    if (result.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + result.substr(8);
    if (result.rfind("\\\\?\\", 0) == 0) return result.substr(4);
    return result;
}

// The final path of a folder, opened without following a reparse point at its end.
std::string FinalFolderPath(const std::string& Folder) {
    // "C:" alone is the current folder of drive C, which is the drive's root only by chance:
    // the folder above C:\Program Files is the root.
    const std::string opened = Folder.size() == 2 && Folder[1] == ':' ? Folder + "\\" : Folder;
    const HANDLE folder = CreateFileA(opened.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return "";
    std::string path = FinalPath(folder);
    CloseHandle(folder);
    return path;
}

bool SidIs(PSID Sid, WELL_KNOWN_SID_TYPE Type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(Type, nullptr, buffer, &size) && EqualSid(Sid, buffer);
}

// The token's facts for UserCountsAsOwner (journal/owner_rule.h), and the user's SID.
struct TRunningUser {
    TOwnerFacts Facts;
    std::vector<BYTE> Sid;  // empty when the token cannot be read
};

TRunningUser ReadRunningUser() {
    TRunningUser user;
    using TWineVersion = const char*(__cdecl*)();
    user.Facts.Wine = reinterpret_cast<TWineVersion>(reinterpret_cast<void*>(
                          GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))) != nullptr;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    BYTE userBuffer[512] = {}, ownerBuffer[512] = {};
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &size) &&
        GetTokenInformation(token, TokenOwner, ownerBuffer, sizeof ownerBuffer, &size)) {
        PSID sid = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
        PSID owner = reinterpret_cast<TOKEN_OWNER*>(ownerBuffer)->Owner;
        user.Facts.TokenRead = IsValidSid(sid) && IsValidSid(owner);
        user.Facts.OwnerIsUser = user.Facts.TokenRead && EqualSid(sid, owner);
        if (user.Facts.TokenRead) user.Sid.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
    }
    CloseHandle(token);
    return user;
}

// SYSTEM, the Administrators, TrustedInstaller, or the user this program runs as where that user's objects
// are its own (UserCountsAsOwner): never the user of a split administrator token, whose
// unelevated processes own what they make.
bool Trusted(PSID Sid) {
    if (Sid == nullptr || !IsValidSid(Sid)) return false;
    if (SidIs(Sid, WinLocalSystemSid) || SidIs(Sid, WinBuiltinAdministratorsSid)) return true;
    // The system's servicing account, which owns C:\Program Files and C:\Windows and may change
    // them: only the system itself runs as it.
    static const std::vector<BYTE> installer = [] {
        std::vector<BYTE> sid;
        PSID converted = nullptr;
        if (ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &converted)) {
            sid.assign(static_cast<BYTE*>(converted), static_cast<BYTE*>(converted) + GetLengthSid(converted));
            LocalFree(converted);
        }
        return sid;
    }();
    if (!installer.empty() && EqualSid(Sid, const_cast<BYTE*>(installer.data()))) return true;
    static const TRunningUser user = ReadRunningUser();
    return !user.Sid.empty() && UserCountsAsOwner(user.Facts) && EqualSid(Sid, const_cast<BYTE*>(user.Sid.data()));
}

std::string SidText(PSID Sid) {
    char* text = nullptr;
    if (Sid == nullptr || !ConvertSidToStringSidA(Sid, &text)) return "an unknown account";
    std::string result = text;
    LocalFree(text);
    return result;
}

// Rights that let their holder change what the journal says or where it leads: write or
// append, extended attributes and attributes, delete it or what is in it, change its rights
// or owner, and the generic forms of these.
constexpr ACCESS_MASK ChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL | MAXIMUM_ALLOWED;

// The owner and access entries of an open file or folder; "" when only the trusted can
// change it.
std::string CheckRights(HANDLE Handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = GetSecurityInfo(Handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS) return "its rights cannot be read (" + SystemErrorText(result) + ")";
    std::string fault;
    if (!Trusted(owner)) fault = "it is owned by " + SidText(owner);
    else if (dacl == nullptr) fault = "it grants every user every right";
    for (DWORD i = 0; fault.empty() && dacl != nullptr && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
            fault = "its rights cannot be read";
            break;
        }
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for what is made in it later
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;   // takes rights away only
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            fault = "it has an access entry of a kind this setup does not judge";
            break;
        }
        const auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if ((ace->Mask & ChangeRights) != 0 && !Trusted(sid)) fault = SidText(sid) + " may change it";
    }
    LocalFree(descriptor);
    return fault;
}

// What an opened handle is: the kind asked for, no reparse point, one name only.
std::string CheckOpened(HANDLE Handle, bool Folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(Handle, &info)) return "it cannot be examined (" + SystemErrorText(GetLastError()) + ")";
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a junction or a symbolic link";
    if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != Folder)
        return Folder ? "it is a file, not a folder" : "it is a folder, not a file";
    if (!Folder && info.nNumberOfLinks != 1) return "it has another name elsewhere (a hard link)";
    return CheckRights(Handle);
}

// The path, looked at by name: Windows reports a link here that a handle may not show.
std::string CheckName(const std::string& Path) {
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "it is a junction or a symbolic link";
    return "";
}

// "" when the handle opened for Path is the file or folder of that name in Parent, not
// one that a link in between leads to.
std::string CheckLeadsNowhereElse(HANDLE Handle, const std::string& Path) {
    const std::string parentFinal = FinalFolderPath(JournalFolderOf(Path));
    const std::string final = FinalPath(Handle);
    if (parentFinal.empty() || final.empty()) return "";  // a system that cannot say: the checks above stand
    const size_t cut = Path.find_last_of('\\');
    if (!SameText(final, JoinPath(parentFinal, Path.substr(cut + 1))))
        return "its name leads to " + final;
    return "";
}

}  // namespace

std::string JournalFolderOf(const std::string& Path) {
    const size_t cut = Path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : Path.substr(0, cut);
}

std::vector<std::string> JournalPlacesOverride;
void (*JournalPlaceLookedAt)(const std::string& Folder) = nullptr;

std::vector<std::string> JournalPlaces() {
    if (!JournalPlacesOverride.empty()) return JournalPlacesOverride;
    const std::string folder = std::string(ProductName) + " Setup";
    std::vector<std::string> places;
    const std::string common = ShellFolder(CSIDL_COMMON_APPDATA);
    if (!common.empty()) places.push_back(JoinPath(JoinPath(common, folder), JournalFileName));
    const std::string windows = JoinPath(JoinPath(WindowsFolder(), folder), JournalFileName);
    if (places.empty() || !SameText(places.front(), windows)) places.push_back(windows);
    return places;
}

std::string DefaultJournalPath() { return JournalPlaces().front(); }

TJournalLimits MachineJournalLimits() {
    TJournalLimits limits;
    limits.HelpFolder = JoinPath(WindowsFolder(), "Help");
    // The link goes where "Shell Folders" of the user running setup.exe names; the common
    // and the user's own Programs folder as the shell knows them besides.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\microsoft\\windows\\currentversion\\explorer\\Shell Folders", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        char value[MAX_PATH + 1] = {};
        DWORD type = 0, bytes = MAX_PATH;
        if (RegQueryValueExA(key, "programs", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            limits.ProgramsFolders.push_back(value);
        RegCloseKey(key);
    }
    for (int which : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS})
        if (std::string folder = ShellFolder(which); !folder.empty()) limits.ProgramsFolders.push_back(folder);
    return limits;
}

TTrust CheckJournalFolder(const std::string& Folder, std::string& Fault) {
    Fault.clear();
    if (GetFileAttributesA(Folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TTrust::Missing;
    }
    Fault = CheckName(Folder);
    if (!Fault.empty()) return TTrust::Foreign;
    const HANDLE folder = CreateFileA(Folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        Fault = "it cannot be examined (" + SystemErrorText(GetLastError()) + ")";
        return TTrust::Foreign;
    }
    Fault = CheckOpened(folder, true);
    if (Fault.empty()) Fault = CheckLeadsNowhereElse(folder, Folder);
    CloseHandle(folder);
    return Fault.empty() ? TTrust::Ours : TTrust::Foreign;
}

HANDLE OpenJournalForReading(const std::string& Path, DWORD Share, std::string& Fault, DWORD& Error) {
    Fault.clear();
    Error = 0;
    Fault = CheckName(Path);
    if (!Fault.empty()) return INVALID_HANDLE_VALUE;
    const HANDLE file = CreateFileA(Path.c_str(), GENERIC_READ | READ_CONTROL, Share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Error = GetLastError();
        return file;
    }
    Fault = CheckOpened(file, false);
    if (Fault.empty()) Fault = CheckLeadsNowhereElse(file, Path);
    if (Fault.empty()) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

bool MakeJournalFolder(const std::string& Folder, std::string& Fault) {
    // Full control for SYSTEM and the Administrators, on the folder and on what is made in
    // it; nothing inherited from the parent, where every user may create folders.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool made = false;
    DWORD error = 0;
    for (const char* rights : {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"}) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(rights, SDDL_REVISION_1, &descriptor, nullptr)) {
            error = GetLastError();
            continue;
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        made = CreateDirectoryA(Folder.c_str(), &attributes) != 0;
        error = made ? 0 : GetLastError();
        LocalFree(descriptor);
        // Only a token that may name the Administrators as owner does (an elevated one);
        // otherwise the owner is this user, which the checks accept as well.
        if (made || error != ERROR_INVALID_OWNER) break;
    }
    if (!made && error != ERROR_ALREADY_EXISTS) {
        Fault = "the folder " + Folder + " cannot be created (" + SystemErrorText(error) + ")";
        return false;
    }
    // Made by us or by somebody just before: it is judged as any folder found there.
    std::string why;
    if (CheckJournalFolder(Folder, why) == TTrust::Ours) return true;
    Fault = "the folder " + Folder + " cannot be used: " + why;
    return false;
}

const TJournalLimits* JournalLimitsOverride = nullptr;

std::vector<TFoundJournal> FindJournals(const std::vector<std::string>& Places, DWORD Share) {
    std::vector<TFoundJournal> found;
    const TJournalLimits limits = JournalLimitsOverride != nullptr ? *JournalLimitsOverride : MachineJournalLimits();
    for (const std::string& path : Places) {
        TFoundJournal journal;
        journal.Path = path;
        std::string fault;
        const TTrust folder = CheckJournalFolder(JournalFolderOf(path), fault);
        if (folder == TTrust::Missing) continue;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // no journal
        if (folder == TTrust::Foreign) {
            journal.State = TFoundJournal::TState::Foreign;
            journal.Fault = "its folder " + JournalFolderOf(path) + ": " + fault;
            found.push_back(journal);
            continue;
        }
        DWORD error = 0;
        const HANDLE file = OpenJournalForReading(path, Share, fault, error);
        if (file == INVALID_HANDLE_VALUE) {
            if (!fault.empty()) {
                journal.State = TFoundJournal::TState::Foreign;
                journal.Fault = fault;
            } else if (error == ERROR_SHARING_VIOLATION) {
                journal.State = TFoundJournal::TState::Busy;
            } else if (error == ERROR_FILE_NOT_FOUND) {
                continue;  // gone since the look above: a run has ended
            } else {
                journal.State = TFoundJournal::TState::Unreadable;
                journal.Fault = "it cannot be read (" + SystemErrorText(error) + ")";
            }
            found.push_back(journal);
            continue;
        }
        LARGE_INTEGER size{};
        std::vector<uint8_t> bytes;
        DWORD read = 0;
        bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart < (64 << 20);
        if (ok) {
            bytes.assign(static_cast<size_t>(size.QuadPart), 0);
            ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                                   read == bytes.size());
        }
        error = ok ? 0 : GetLastError();
        CloseHandle(file);
        if (!ok) {
            journal.State = TFoundJournal::TState::Unreadable;
            journal.Fault = size.QuadPart >= (64 << 20) ? "it is too large to be a journal"
                                                         : "it cannot be read (" + SystemErrorText(error) + ")";
            found.push_back(journal);
            continue;
        }
        journal.Contents = ReadJournal(bytes);
        switch (journal.Contents.State) {
        case TJournalState::Damaged:
            journal.State = TFoundJournal::TState::Unreadable;
            journal.Fault = "it is damaged: " + journal.Contents.Fault;
            break;
        case TJournalState::UnknownVersion:
            journal.State = TFoundJournal::TState::Unreadable;
            journal.OtherVersion = true;
            journal.Fault = "it was written by another version of the setup (journal version " +
                            std::to_string(journal.Contents.Version) + ")";
            break;
        default:
            if (const std::string outside = CheckJournalLimits(journal.Contents, limits); !outside.empty()) {
                journal.State = TFoundJournal::TState::Foreign;
                journal.Fault = "it names what no run of this setup changes (" + outside + ")";
            }
            break;
        }
        found.push_back(journal);
    }
    return found;
}

std::string ForeignJournalMessage(const TFoundJournal& Found) {
    return "The record of an earlier installation, " + Found.Path +
           ", was not used, because it is not certain that only an administrator wrote it (" + Found.Fault +
           "); an administrator who knows where it comes from can delete it, or its folder, to make this "
           "message go.";
}
