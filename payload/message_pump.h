#pragma once
// The pump the progress pages run from inside their work: it keeps the page painted and
// lets Cancel in while the work still holds the thread.
#include <windows.h>

#include <cstdint>

// Removes every waiting message of the thread, any window and any kind; each one but
// WM_QUIT goes through TranslateMessage and DispatchMessageA. A WM_QUIT is dropped: the
// page ends through its own result, never by a quit in the middle of its work. No dialog
// keyboard handling is applied.
void PumpWaitingMessages();

// When the work loops serve the message queue. A PeekMessageA pass costs tens of
// microseconds under Wine, far more than decoding a byte or copying a 2048-byte block, so by
// default a loop passes only when the clock has moved on by DispatchIntervalMs since the
// last pass; EveryByte passes after each delivered byte or copied block and is kept for
// comparison.
enum class TDispatchPolicy : uint8_t { EveryByte, Clocked };
extern TDispatchPolicy DispatchPolicy;  // Clocked
extern DWORD DispatchIntervalMs;        // 10: Cancel and painting are served within a few of these
// The whole policy: true when the loop should empty the queue now (Now from GetTickCount).
bool DispatchDue(DWORD Now);
// Makes the next DispatchDue true whatever the clock says: a page's work passes right after
// its first unit, so that a Cancel that came before the work is served at once.
void RestartDispatchClock();
// PumpWaitingMessages when DispatchDue says so.
void PumpWhenDue();
