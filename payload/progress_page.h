#pragma once
// What the two progress pages (the volume assembly and the unpack) share: they answer their
// messages alike and differ only in their work.
#include <windows.h>

// The dialog procedure's body for a progress page whose work is Work. WM_INITDIALOG sets the
// caption "Please Stand By...", attaches the meter, puts the focus on Cancel and posts
// WM_STARTWORK, so that the work starts once the page is on screen; WM_STARTWORK runs Work.
// A confirmed Cancel only clears ContinueFlag: the work notices it at its next step and ends
// the page itself.
INT_PTR ProgressPageMessage(HWND Page, UINT Message, WPARAM WParam, void (*Work)(HWND Page));
