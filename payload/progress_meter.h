#pragma once
// The bar with a percentage that both progress pages show, drawn straight into the page.
#include <windows.h>

#include <cstdint>

// Prepares drawing on the page, centres it, sets ContinueFlag to 1; draws nothing.
void AttachMeter(HWND Page);
// Recomputes bar and percentage from Done / Total (Total > 0) and draws them when the
// percentage changed (always with ForceRedraw; never above 100 with CapAt100).
void UpdateMeter(int32_t Done, int32_t Total, bool ForceRedraw, bool CapAt100);
// Restores the DC's objects, deletes the meter's objects, releases the DC.
void DetachMeter();
// The percentage drawn last; lives across pages.
int32_t MeterShownPercent();
