#pragma once
// The end of the Windows session (shut-down, restart, log-off) while a run has changed
// files and not committed: it is refused with a reason, and when it comes all the same the
// run is rolled back before the backdrop's window answers.
#include <windows.h>

// From the run's first change until its commit or roll-back: the backdrop's window gives
// Windows the reason it refuses (ShutdownBlockReasonCreate, where the system has it).
void SessionEndBlocked(bool Blocked);

// The backdrop's answer to WM_QUERYENDSESSION and WM_ENDSESSION; false for other messages.
bool HandleSessionEnd(UINT Message, WPARAM WParam, LRESULT& Result);
