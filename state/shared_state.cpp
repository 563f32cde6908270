/*
 * Defines the program-wide globals declared in shared_state.h, plus helpers that read or set them.
 * UnattendedRun reads Switches, ConfirmExit writes RunEnd, and CentreOnScreen positions a page
 * using ScreenWidth and ScreenHeight, which must be filled in before it is called.
 */
#include "state/shared_state.h"

#include "runtime/run_log.h"
#include "runtime/user_messages.h"

std::string SourceDir;
std::string DestDir;
char WindowsDir[256];
bool AbortFlag = false;
int32_t PageResult = 0;
int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;
HWND BackdropWindow = nullptr;
HBITMAP LogoBitmap = nullptr;
uint8_t* DecoderInBuffer = nullptr;
uint8_t* DecoderOutBuffer = nullptr;
TLzhReadProc DecoderReadProc = nullptr;
TLzhWriteProc DecoderWriteProc = nullptr;
TSetupSwitches Switches;
TRunEnd RunEnd = TRunEnd::Completed;

bool UnattendedRun() { return Unattended(Switches.Mode); }

void CentreOnScreen(HWND Page) {
    RECT rect;
    GetWindowRect(Page, &rect);
    SetWindowPos(Page, HWND_TOP, CentreOrigin(ScreenWidth, rect.right - rect.left),
                 CentreOrigin(ScreenHeight, rect.bottom - rect.top), 0, 0, SWP_NOSIZE);
}

bool ConfirmExit() {
    // Unattended there is no question: Cancel itself ends the run, and RunEnd records it as
    // Cancelled.
    if (UnattendedRun()) {
        LogLine("Cancel was pressed: the run stops.");
        RunEnd = TRunEnd::Cancelled;
        return true;
    }
    const std::string caption = std::string("Exit ") + ProductName;
    // No, or a closed box, returns false and leaves RunEnd as it was, so the page carries on.
    if (ShowMessage(nullptr, ExitMessage, caption.c_str(), MB_YESNO) != IDYES) return false;
    RunEnd = TRunEnd::Cancelled;
    return true;
}

int32_t WindowDpi(HWND Window) {
    // Looked up, not imported, so that the programs still start on Windows before 10.
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    if (HMODULE user32 = GetModuleHandleA("user32.dll")) {
        if (const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
                reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))) {
            // A zero result is not used; it falls through to the screen's vertical DPI.
            if (const UINT dpi = getDpi(Window); dpi != 0) return static_cast<int32_t>(dpi);
        }
    }
    HDC screen = GetDC(nullptr);
    // Gives 0 when no screen DC can be had.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi;
}
