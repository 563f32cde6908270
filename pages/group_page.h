#pragma once
// The last page: the program group name, which names the Start-menu shortcut.
#include <windows.h>

INT_PTR CALLBACK GroupPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);
