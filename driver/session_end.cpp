#include "driver/session_end.h"

#include "journal/run_journal.h"
#include "runtime/file_io.h"
#include "state/shared_state.h"

namespace {

// Windows Vista and later; resolved at run time so that setup.exe still starts on a system
// without them (an import it lacks would stop the program before its first line).
using TReasonCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
using TReasonDestroy = BOOL(WINAPI*)(HWND);

FARPROC User32Function(const char* Name) {
    HMODULE user = GetModuleHandleA("user32.dll");
    return user != nullptr ? GetProcAddress(user, Name) : nullptr;
}

bool ReasonShown = false;

}  // namespace

void SessionEndBlocked(bool Blocked) {
    if (BackdropWindow == nullptr || Blocked == ReasonShown) return;
    if (Blocked) {
        auto create = reinterpret_cast<TReasonCreate>(User32Function("ShutdownBlockReasonCreate"));
        ReasonShown = create != nullptr &&
                      create(BackdropWindow, L"Quorbel is being installed. Cancel the setup first, so that it can put "
                                             L"back the files it has changed.") != FALSE;
    } else {
        if (auto destroy = reinterpret_cast<TReasonDestroy>(User32Function("ShutdownBlockReasonDestroy")))
            destroy(BackdropWindow);
        ReasonShown = false;
    }
}

bool HandleSessionEnd(UINT Message, WPARAM WParam, LRESULT& Result) {
    if (Message == WM_QUERYENDSESSION) {
        // Before the first change and after the commit there is nothing to lose.
        Result = RunUnfinished() ? FALSE : TRUE;
        return true;
    }
    if (Message != WM_ENDSESSION) return false;
    Result = 0;
    if (WParam != FALSE && RunUnfinished()) {
        // The session ends once every window has answered, and the pages' code would go on
        // over closed files: roll back and end here. What cannot be undone now stays in the
        // journal for the next start.
        CloseAllOpenFiles();
        RollBack();
        ExitProcess(0);
    }
    return true;
}
