#include "integration/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "journal/run_journal.h"
#include "rules/group_name.h"
#include "runtime/file_io.h"
#include "runtime/held_folder.h"
#include "runtime/reg_ini_file.h"
#include "state/shared_state.h"

namespace {

// An earlier installation's link goes aside first, so that a failure before the run's end
// (the uninstall entry) can put it back; the new one is made where nothing of its name is,
// recorded before it exists and its identity after, so that an undo deletes this link and
// no other. A link, a junction or a second name by that name is left alone: no shortcut.
bool WriteLinkFile(const std::string& LinkPath, const std::vector<uint8_t>& Bytes) {
    const HANDLE file = FileCreateRecorded(LinkPath);
    if (file == INVALID_HANDLE_VALUE) return false;  // the driver goes on without a shortcut
    const bool written = FileWrite(file, Bytes.data(), static_cast<int32_t>(Bytes.size())) ==
                         static_cast<int32_t>(Bytes.size());
    // A link cut short would not start the product: it goes, through its own handle, and
    // the earlier one comes back instead.
    DWORD error = 0;
    if (!written) DeleteHeldFile(file, error);
    FileClose(file);
    if (!written) PutBackMovedAside(LinkPath);
    return written;
}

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
    // The link is made in memory and written through a file made relative to the held
    // Programs folder: saved by name, the shell would write through whatever a link by that
    // name leads to.
    std::vector<uint8_t> bytes;
    IPersistStream* persist = nullptr;
    IStream* stream = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist != nullptr &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && stream != nullptr &&
        SUCCEEDED(persist->Save(stream, TRUE))) {
        HGLOBAL memory = nullptr;
        STATSTG stat{};
        if (SUCCEEDED(GetHGlobalFromStream(stream, &memory)) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
            const auto* data = static_cast<const uint8_t*>(GlobalLock(memory));
            if (data != nullptr) {
                bytes.assign(data, data + static_cast<size_t>(stat.cbSize.QuadPart));
                GlobalUnlock(memory);
            }
        }
    }
    if (stream != nullptr) stream->Release();
    if (persist != nullptr) persist->Release();
    const bool saved = !bytes.empty() && WriteLinkFile(JoinPath(ProgramsFolder, GroupName + ".LNK"), bytes);
    link->Release();
    return saved;
}
