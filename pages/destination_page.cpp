#include "pages/destination_page.h"

#include <sddl.h>

#include "runtime/error_report.h"
#include "runtime/held_folder.h"
#include "runtime/run_log.h"
#include "runtime/user_messages.h"
#include "runtime/reg_ini_file.h"
#include "state/shared_state.h"

namespace {

constexpr int EntryField = 104;

std::string OwnDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full = path;
    const size_t cut = full.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}

// Everything up to and including the last "\" or ":"; empty when there is neither.
std::string DirectoryPart(const std::string& Path) {
    const size_t cut = Path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : Path.substr(0, cut + 1);
}

// One level, with those rights. A folder that cannot be given them is not made at all: one
// that any user may change is no place for the product.
void CreateProgramFolder(const std::string& Path) {
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(ProgramFolderRights, SDDL_REVISION_1, &rights, nullptr))
        return;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, rights, FALSE};
    CreateDirectoryA(Path.c_str(), &attributes);
    LocalFree(rights);
}

// Unattended nobody can type another folder: a refused one ends the run before anything
// is changed, as a bad command line when the folder came with /DIR.
void EndUnattendedRefusal(HWND Page, const std::string& Why) {
    LogLine("The destination " + DestDir + " cannot be used: " + Why);
    RunEnd = Switches.HasDir ? TRunEnd::BadCommandLine : TRunEnd::Failed;
    EndDialog(Page, 0);
}

void AcceptEntry(HWND Page) {
    char entry[256] = {};
    SendDlgItemMessageA(Page, EntryField, WM_GETTEXT, 255, reinterpret_cast<LPARAM>(entry));
    DestDir = entry;  // also a refused entry stays here; the abort clean-up sees it
    if (!EntryPassesCharacterTests(DestDir)) {
        if (UnattendedRun()) EndUnattendedRefusal(Page, "it does not begin with a drive letter and a colon (C:).");
        return;
    }
    if (!EnsureDestination(DestDir)) {
        if (UnattendedRun()) EndUnattendedRefusal(Page, "the folder cannot be made.");
        return;
    }
    // From here to the run's end the folder is held: nothing can be put in its place. One
    // that is a link, or lies below one, is refused here; one that cannot be held for
    // another reason (a drive without a volume) stops the run before its first change.
    std::string fault;
    bool linked = false;
    if (!HoldFolder(DestDir, fault, &linked) && linked) {
        ShowMessage(Page, DestinationRefusedMessage(DestDir, fault), ProductName, MB_OK | MB_ICONSTOP);
        if (UnattendedRun()) EndUnattendedRefusal(Page, fault + ".");
        return;
    }
    LogLine("Destination: " + DestDir);
    EndDialog(Page, 1);
}

}  // namespace

// Below a drive's root (C:\GAMES) the parent lets every user change what it holds, and an
// administrator later runs the programs installed here: so nothing comes from the parent.
const char* const ProgramFolderRights = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

std::string DestinationRefusedMessage(const std::string& Folder, const std::string& Fault) {
    return "The folder " + Folder + " cannot be used for the installation: " + Fault +
           ".\r\n\r\nChoose another folder.";
}

bool EntryPassesCharacterTests(const std::string& Entry) {
    return Entry.size() >= 2 && Entry[0] >= 'A' && Entry[0] <= 'Z' && Entry[1] == ':';
}

bool NameHasWildcard(const std::string& Text) { return Text.find_first_of("*?") != std::string::npos; }

bool DrivePresent(char Letter) {
    char upper[2] = {Letter, '\0'};
    CharUpperA(upper);
    if (upper[0] < 'A' || upper[0] > 'Z') return false;
    const char root[] = {upper[0], ':', '\\', '\0'};
    // A letter without a volume answers DRIVE_NO_ROOT_DIR (1) and still counts as present.
    return GetDriveTypeA(root) > DRIVE_UNKNOWN;
}

bool FolderPresent(const std::string& Path) {
    std::string path = NameHasWildcard(Path) ? DirectoryPart(Path) : Path;
    if (path.empty()) return false;
    if (path.size() <= 3) return DrivePresent(path[0]);
    if (path.back() == '\\') path.pop_back();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool EnsureDestination(const std::string& Path) {
    if (FolderPresent(Path)) return true;
    CreateProgramFolder(Path);  // one level; a failure shows in the next step
    if (!SetCurrentDirectoryA(Path.c_str())) return false;
    DestDir = Path;
    return true;
}

std::string ProposedDirectory() {
    std::string proposal;
    {
        TRegIniFile settings("Software\\Halderon");
        proposal = settings.ReadString(ProductName, "RegDir", "");
    }
    if (proposal.empty()) {
        TRegIniFile system("Software\\Halderon");
        system.SetRootKey(HKEY_LOCAL_MACHINE);
        system.OpenKey("software\\microsoft\\windows", false);
        proposal = JoinPath(system.ReadString("CurrentVersion", "ProgramFilesDir", "C:\\Program Files"), ProductName);
    }
    return proposal;
}

INT_PTR CALLBACK DestinationPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM) {
    return GuardCallback([&]() -> INT_PTR {
        switch (Message) {
        case WM_INITDIALOG:
            DestDir = OwnDirectory();
            SetWindowTextA(Page, "Destination Directory");
            SuggestedDir = ProposedDirectory();
            SendDlgItemMessageA(Page, EntryField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(SuggestedDir.c_str()));
            CentreOnScreen(Page);
            SetFocus(GetDlgItem(Page, EntryField));
            // The folder of /DIR in place of the proposal; a person may still change it.
            if (Switches.HasDir)
                SendDlgItemMessageA(Page, EntryField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Switches.Dir.c_str()));
            // Unattended, the entry is judged as if typed and confirmed.
            if (UnattendedRun()) PostMessageA(Page, WM_COMMAND, IDOK, 0);
            break;
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            if (LOWORD(WParam) == IDOK) {
                AcceptEntry(Page);
            } else if (LOWORD(WParam) == IDCANCEL) {
                if (ConfirmExit()) EndDialog(Page, 0);
            }
            break;
        case WM_DESTROY:
            EndDialog(Page, 0);
            break;
        }
        return 0;
    });
}
