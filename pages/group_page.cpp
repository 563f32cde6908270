#include "pages/group_page.h"

#include "rules/group_name.h"
#include "runtime/error_report.h"
#include "runtime/run_log.h"
#include "runtime/user_messages.h"
#include "state/shared_state.h"

namespace {

constexpr int EntryField = 102;

}  // namespace

INT_PTR CALLBACK GroupPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM) {
    return GuardCallback([&]() -> INT_PTR {
        switch (Message) {
        case WM_INITDIALOG:
            SetWindowTextA(Page, "Program Group");
            CentreOnScreen(Page);
            SendDlgItemMessageA(Page, EntryField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(GroupName.c_str()));
            SetFocus(GetDlgItem(Page, IDOK));
            // /NOICONS: no shortcut, and so nothing to ask, in any mode.
            if (Switches.NoIcons) {
                LogLine("No shortcut is made: /NOICONS.");
                EndDialog(Page, 0);
                break;
            }
            // The name of /GROUP in place of the default; a person may still change it.
            if (Switches.HasGroup)
                SendDlgItemMessageA(Page, EntryField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Switches.Group.c_str()));
            if (UnattendedRun()) PostMessageA(Page, WM_COMMAND, IDOK, 0);
            break;
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            if (LOWORD(WParam) == IDCANCEL) {
                EndDialog(Page, 0);  // no exit question on this page: the product is installed
            } else if (LOWORD(WParam) == IDOK) {
                char entry[256] = {};
                SendDlgItemMessageA(Page, EntryField, WM_GETTEXT, 255, reinterpret_cast<LPARAM>(entry));
                // A name that leads out of the Programs folder would have the link written
                // anywhere (the Startup folder of every user): refused, and the page stays.
                if (const TGroupNameFault fault = GroupNameFault(entry); fault != TGroupNameFault::None) {
                    ShowMessage(Page, GroupNameRefusal(entry, fault), ProductName, MB_OK | MB_ICONEXCLAMATION);
                    if (UnattendedRun()) {
                        EndDialog(Page, 0);  // nobody to type another: no shortcut
                        break;
                    }
                    const HWND field = GetDlgItem(Page, EntryField);
                    SetFocus(field);
                    SendMessageA(field, EM_SETSEL, 0, -1);
                    break;
                }
                GroupName = entry;
                EndDialog(Page, 1);
            }
            break;
        case WM_DESTROY:
            EndDialog(Page, 0);
            break;
        }
        return 0;
    });
}
