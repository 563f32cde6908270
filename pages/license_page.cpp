#include "pages/license_page.h"

#include "resources/license_text.h"
#include "runtime/error_report.h"
#include "runtime/run_log.h"
#include "state/shared_state.h"

namespace {

void CreateLicenceBox(HWND Page) {
    RECT client;
    GetClientRect(Page, &client);
    // The margins are pixels at 96 DPI, scaled with the page's DPI as its template's
    // controls are: at 200 % the box would otherwise cover the labels below it.
    const int32_t dpi = WindowDpi(Page);
    const int32_t margin = ScaleForDpi(10, dpi);
    // No tab stop and no horizontal scrolling: lines wrap at the box's width.
    CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", LicenseText, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                    margin, margin, client.right - ScaleForDpi(20, dpi), client.bottom - ScaleForDpi(90, dpi), Page,
                    nullptr, GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

INT_PTR CALLBACK LicensePageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM) {
    return GuardCallback([&]() -> INT_PTR {
        switch (Message) {
        case WM_INITDIALOG:
            CreateLicenceBox(Page);
            CentreOnScreen(Page);
            SetFocus(GetDlgItem(Page, IDOK));
            if (UnattendedRun()) {
                // The one who deploys accepts the licence for the machine's users.
                LogLine("The licence is taken as accepted: an unattended run.");
                PostMessageA(Page, WM_COMMAND, IDOK, 0);
            }
            break;
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            if (LOWORD(WParam) == IDOK) {
                EndDialog(Page, 1);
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
