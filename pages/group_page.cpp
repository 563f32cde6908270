#include "pages/group_page.h"

#include "rules/group_name.h"
#include "runtime/error_report.h"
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
                    MessageBoxA(Page, GroupNameRefusal(entry, fault).c_str(), ProductName, MB_OK | MB_ICONEXCLAMATION);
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
