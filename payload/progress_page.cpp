/*
 * Routes a progress page's dialog messages through GuardCallback to the shared meter and
 * ContinueFlag, running the page's work only from the message posted after initialisation.
 */
#include "payload/progress_page.h"

#include "payload/progress_meter.h"
#include "runtime/error_report.h"
#include "state/shared_state.h"

INT_PTR ProgressPageMessage(HWND Page, UINT Message, WPARAM WParam, void (*Work)(HWND Page)) {
    return GuardCallback([&]() -> INT_PTR {
        switch (Message) {
        case WM_INITDIALOG:
            SetWindowTextA(Page, "Please Stand By...");
            AttachMeter(Page);
            SetFocus(GetDlgItem(Page, IDCANCEL));
            PostMessageA(Page, WM_STARTWORK, 0, 0);
            break;
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            if (LOWORD(WParam) == IDCANCEL && ConfirmExit()) ContinueFlag = 0;
            break;
        case WM_DESTROY:
            // Destroying the page also stops any work still running, as a confirmed Cancel does.
            ContinueFlag = 0;
            break;
        case WM_STARTWORK:
            Work(Page);
            return 1;
        }
        return 0;
    });
}
