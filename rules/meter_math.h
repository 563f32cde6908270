#pragma once
// The progress meter's arithmetic: bar geometry from the frame's and page's rectangles,
// and the fill edge and percentage, both rounded half to even.
#include <cstdint>

#include "rules/setup_rules.h"

struct TMeterGeometry {
    int32_t BarLeft, BarTop, BarRight, BarBottom;
    int32_t TextX, TextY;
    int32_t ScaleWidth;
};

struct TRect32 {
    int32_t Left, Top, Right, Bottom;
};

// Frame and Page are window rectangles in screen coordinates; the metrics are
// SM_CXBORDER, SM_CYCAPTION and SM_CYBORDER. The text starts 10 pixels left of and 8 above
// the bar's middle, for the 16-pixel text at 96 DPI; both scaled with Dpi, as the text is.
TMeterGeometry MeterGeometry(TRect32 Frame, TRect32 Page, int32_t CxBorder, int32_t CyCaption,
                             int32_t CyBorder, int32_t Dpi = BaseDpi);

// BarLeft + done/total x ScaleWidth, rounded half to even (BarRight + 1 when done = total).
// Both roundings work on the exact quotient, so every true half goes to the even side.
// A Total of 0 or less counts as complete (BarRight + 1, 100); results beyond the 32-bit
// range saturate.
int32_t MeterFillX(const TMeterGeometry& Geometry, int32_t Done, int32_t Total);
// done/total x 100, rounded half to even.
int32_t MeterPercent(int32_t Done, int32_t Total);
