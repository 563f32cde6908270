#pragma once
// The second page: the licence agreement in a scrolling read-only box; "I Agree" or "Exit".
#include <windows.h>

INT_PTR CALLBACK LicensePageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);
