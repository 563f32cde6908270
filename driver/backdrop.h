#pragma once
// The full-screen window behind every page: gradient, title with shadow, logo, maker notice,
// each scaled with the DPI of the screen (rules/backdrop_layout.h).
#include <windows.h>

LRESULT CALLBACK BackdropWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
// Draws the whole backdrop into BackdropWindow; every paint redraws everything.
void PaintBackdrop();
