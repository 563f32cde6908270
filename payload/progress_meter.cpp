#include "payload/progress_meter.h"

#include <string>

#include "rules/meter_math.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"

namespace {

constexpr COLORREF FillColour = RGB(255, 0, 0);
constexpr COLORREF EmptyColour = RGB(255, 255, 255);
constexpr COLORREF TextColour = RGB(0, 0, 0);
constexpr int FrameId = 101;

// One meter serves both progress pages in turn; only one page exists at a time.
struct TProgressMeter {
    HWND Page = nullptr;
    HDC DC = nullptr;
    HPEN FillPen = nullptr, EmptyPen = nullptr;
    HBRUSH FillBrush = nullptr, EmptyBrush = nullptr;
    HFONT TextFont = nullptr;
    HGDIOBJ SavedPen = nullptr, SavedBrush = nullptr, SavedFont = nullptr;
    TMeterGeometry Geometry{};
};

TProgressMeter ProgressMeter;
// Not part of an attachment: the Unpack page starts from what the Volume assembly page
// drew last.
int32_t ShownPercent = 0;

TRect32 WindowRect32(HWND Window) {
    RECT rect{};
    GetWindowRect(Window, &rect);
    return TRect32{rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace

void AttachMeter(HWND Page) {
    ProgressMeter.Page = Page;
    ProgressMeter.DC = GetDC(Page);
    const int32_t dpi = WindowDpi(Page);  // the text and its offset grow with the page
    ProgressMeter.Geometry = MeterGeometry(WindowRect32(GetDlgItem(Page, FrameId)), WindowRect32(Page),
                                   GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYCAPTION),
                                   GetSystemMetrics(SM_CYBORDER), dpi);
    ProgressMeter.FillPen = CreatePen(PS_SOLID, 1, FillColour);
    ProgressMeter.EmptyPen = CreatePen(PS_SOLID, 1, EmptyColour);
    ProgressMeter.SavedPen = SelectObject(ProgressMeter.DC, ProgressMeter.FillPen);
    ProgressMeter.FillBrush = CreateSolidBrush(FillColour);
    ProgressMeter.EmptyBrush = CreateSolidBrush(EmptyColour);
    ProgressMeter.SavedBrush = SelectObject(ProgressMeter.DC, ProgressMeter.FillBrush);
    // The rectangles are taken before the move; the bar's client coordinates do not change.
    CentreOnScreen(Page);
    ContinueFlag = 1;
    SetBkMode(ProgressMeter.DC, TRANSPARENT);
    ProgressMeter.TextFont = CreateFontA(ScaleForDpi(16, dpi), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    ProgressMeter.SavedFont = SelectObject(ProgressMeter.DC, ProgressMeter.TextFont);
    SetTextColor(ProgressMeter.DC, TextColour);
}

void UpdateMeter(int32_t Done, int32_t Total, bool ForceRedraw, bool CapAt100) {
    const TMeterGeometry& g = ProgressMeter.Geometry;
    const int32_t fillX = MeterFillX(g, Done, Total);
    const int32_t percent = MeterPercent(Done, Total);
    if (ForceRedraw) ShownPercent = -1;
    if (percent == ShownPercent || (CapAt100 && percent > 100)) return;

    SelectObject(ProgressMeter.DC, ProgressMeter.FillBrush);
    SelectObject(ProgressMeter.DC, ProgressMeter.FillPen);
    Rectangle(ProgressMeter.DC, g.BarLeft, g.BarTop, fillX, g.BarBottom);
    ShownPercent = percent;
    SelectObject(ProgressMeter.DC, ProgressMeter.EmptyBrush);
    SelectObject(ProgressMeter.DC, ProgressMeter.EmptyPen);
    // From 100 % on nothing is left to empty. GDI would turn the reversed rectangle round and
    // paint white over the bar's last column, and over the red that runs past the bar.
    if (fillX < g.BarRight) Rectangle(ProgressMeter.DC, fillX, g.BarTop, g.BarRight, g.BarBottom);
    // Transparent background: the text lies on the fresh rectangles, which wiped the last one.
    const std::string text = std::to_string(percent) + "%";
    TextOutA(ProgressMeter.DC, g.TextX, g.TextY, text.c_str(), static_cast<int>(text.size()));
}

void DetachMeter() {
    SelectObject(ProgressMeter.DC, ProgressMeter.SavedFont);
    DeleteObject(ProgressMeter.TextFont);
    SelectObject(ProgressMeter.DC, ProgressMeter.SavedPen);
    SelectObject(ProgressMeter.DC, ProgressMeter.SavedBrush);
    DeleteObject(ProgressMeter.FillPen);
    DeleteObject(ProgressMeter.EmptyPen);
    DeleteObject(ProgressMeter.FillBrush);
    DeleteObject(ProgressMeter.EmptyBrush);
    ReleaseDC(ProgressMeter.Page, ProgressMeter.DC);
    ProgressMeter = TProgressMeter{};
}

int32_t MeterShownPercent() { return ShownPercent; }
