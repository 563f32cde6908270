#include "integration/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "journal/run_journal.h"
#include "rules/group_name.h"
#include "runtime/reg_ini_file.h"
#include "state/shared_state.h"

namespace {

// Room for 254 UTF-16 units and a NUL: a longer path converts to nothing, an empty name.
constexpr int LinkNameUnits = 256;

}  // namespace

bool CreateProgramShortcut() {
    // The page refuses such a name; a second line here, since the name is joined to the
    // Programs folder as it stands.
    if (GroupNameFault(GroupName) != TGroupNameFault::None) return false;
    std::string ProgramsFolder;
    {
        TRegIniFile explorer("Software\\microsoft\\windows\\currentversion\\explorer");
        ProgramsFolder = explorer.ReadString("Shell Folders", "programs", "");
    }
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))) ||
        link == nullptr)
        return false;  // nothing to work on; the driver goes on without a shortcut
    const std::string target = JoinPath(DestDir, MainExeName);
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(DestDir.c_str());
    link->SetShowCmd(SW_SHOWNORMAL);
    bool saved = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file != nullptr) {
        const std::string linkPath = JoinPath(ProgramsFolder, GroupName + ".LNK");
        wchar_t name[LinkNameUnits] = {};
        const int converted = MultiByteToWideChar(CP_ACP, 0, linkPath.data(), static_cast<int>(linkPath.size()),
                                                  name, LinkNameUnits - 2);
        name[converted > 0 ? converted : 0] = L'\0';
        // An earlier installation's link goes aside first, so that a failure before the
        // run's end (the uninstall entry) can put it back; one that cannot be moved aside is
        // saved over as before.
        const bool existed = FileExists(linkPath);
        const bool movedAside = existed && MoveAsideRecorded(linkPath);
        if (!existed) RecordCreatedFile(linkPath);  // in the journal before it exists
        if (FAILED(file->Save(name, FALSE))) {
            if (movedAside) PutBackMovedAside(linkPath);  // no new link: keep the earlier one
        } else {
            saved = true;
            RecordCreatedIdentity(linkPath);  // an undo deletes this link, and no other
        }
        file->Release();
    }
    link->Release();
    return saved;
}
