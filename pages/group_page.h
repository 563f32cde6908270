#pragma once
// The last page: the program group name, which names the Start-menu shortcut. A name that
// leads out of the Programs folder ("..", a drive, a root, a colon: rules/group_name.h) is
// refused with a message naming it, and the page stays; subfolders are taken.
#include <windows.h>

INT_PTR CALLBACK GroupPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);
