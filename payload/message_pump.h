#pragma once
// The pump the progress pages run from inside their work: it keeps the page painted and
// lets Cancel in while the work still holds the thread.

// Removes every waiting message of the thread, any window and any kind; each one but
// WM_QUIT goes through TranslateMessage and DispatchMessageA. A WM_QUIT is dropped: the
// page ends through its own result, never by a quit in the middle of its work. No dialog
// keyboard handling is applied.
void PumpWaitingMessages();
