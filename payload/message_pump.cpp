/*
 * Throttles how often work loops empty the message queue: PumpWhenDue asks DispatchDue, which
 * compares GetTickCount with LastDispatch and honours a one-shot restart flag before pumping.
 */
#include "payload/message_pump.h"

TDispatchPolicy DispatchPolicy = TDispatchPolicy::Clocked;
DWORD DispatchIntervalMs = 10;

namespace {
DWORD LastDispatch = 0;
bool ClockRestarted = false;
}  // namespace

void PumpWaitingMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool DispatchDue(DWORD Now) {
    if (DispatchPolicy == TDispatchPolicy::EveryByte) return true;
    // Unsigned difference: right across the tick counter's wrap after 49.7 days.
    if (!ClockRestarted && Now - LastDispatch < DispatchIntervalMs) return false;
    // The flag is spent on the pass it forces, and the interval restarts from now: a forced pass
    // at 105 makes the next one due at 115.
    ClockRestarted = false;
    LastDispatch = Now;
    return true;
}

void RestartDispatchClock() { ClockRestarted = true; }

void PumpWhenDue() {
    if (DispatchDue(GetTickCount())) PumpWaitingMessages();
}
