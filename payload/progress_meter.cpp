#include "payload/progress_meter.h"

#include <string>

#include "driver/run_state.h"
#include "driver/setup_config.h"
#include "payload/meter_math.h"

namespace {

constexpr COLORREF FillColour = RGB(255, 0, 0);
constexpr COLORREF EmptyColour = RGB(255, 255, 255);
constexpr COLORREF TextColour = RGB(0, 0, 0);
constexpr int FrameId = 101;

// One meter serves both progress pages in turn; only one page exists at a time.
struct TMeterState {
    HWND Page = nullptr;
    HDC DC = nullptr;
    HPEN FillPen = nullptr, EmptyPen = nullptr;
    HBRUSH FillBrush = nullptr, EmptyBrush = nullptr;
    HFONT TextFont = nullptr;
    HGDIOBJ SavedPen = nullptr, SavedBrush = nullptr, SavedFont = nullptr;
    TMeterGeometry Geometry{};
};

TMeterState Meter;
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
    Meter.Page = Page;
    Meter.DC = GetDC(Page);
    Meter.Geometry = MeterGeometry(WindowRect32(GetDlgItem(Page, FrameId)), WindowRect32(Page),
                                   GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYCAPTION),
                                   GetSystemMetrics(SM_CYBORDER));
    Meter.FillPen = CreatePen(PS_SOLID, 1, FillColour);
    Meter.EmptyPen = CreatePen(PS_SOLID, 1, EmptyColour);
    Meter.SavedPen = SelectObject(Meter.DC, Meter.FillPen);
    Meter.FillBrush = CreateSolidBrush(FillColour);
    Meter.EmptyBrush = CreateSolidBrush(EmptyColour);
    Meter.SavedBrush = SelectObject(Meter.DC, Meter.FillBrush);
    // The rectangles are taken before the move; the bar's client coordinates do not change.
    CentreOnScreen(Page);
    ContinueFlag = 1;
    SetBkMode(Meter.DC, TRANSPARENT);
    Meter.TextFont = CreateFontA(16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    Meter.SavedFont = SelectObject(Meter.DC, Meter.TextFont);
    SetTextColor(Meter.DC, TextColour);
}

void UpdateMeter(int32_t Done, int32_t Total, bool ForceRedraw, bool CapAt100) {
    const TMeterGeometry& g = Meter.Geometry;
    const int32_t fillX = MeterFillX(g, Done, Total);
    const int32_t percent = MeterPercent(Done, Total);
    if (ForceRedraw) ShownPercent = -1;
    if (percent == ShownPercent || (CapAt100 && percent > 100)) return;

    SelectObject(Meter.DC, Meter.FillBrush);
    SelectObject(Meter.DC, Meter.FillPen);
    Rectangle(Meter.DC, g.BarLeft, g.BarTop, fillX, g.BarBottom);
    ShownPercent = percent;
    SelectObject(Meter.DC, Meter.EmptyBrush);
    SelectObject(Meter.DC, Meter.EmptyPen);
    // From 100 % on nothing is left to empty. GDI would turn the reversed rectangle round and
    // paint white over the bar's last column, and over the red that runs past the bar.
    if (fillX < g.BarRight) Rectangle(Meter.DC, fillX, g.BarTop, g.BarRight, g.BarBottom);
    // Transparent background: the text lies on the fresh rectangles, which wiped the last one.
    const std::string text = std::to_string(percent) + "%";
    TextOutA(Meter.DC, g.TextX, g.TextY, text.c_str(), static_cast<int>(text.size()));
}

void DetachMeter() {
    SelectObject(Meter.DC, Meter.SavedFont);
    DeleteObject(Meter.TextFont);
    SelectObject(Meter.DC, Meter.SavedPen);
    SelectObject(Meter.DC, Meter.SavedBrush);
    DeleteObject(Meter.FillPen);
    DeleteObject(Meter.EmptyPen);
    DeleteObject(Meter.FillBrush);
    DeleteObject(Meter.EmptyBrush);
    ReleaseDC(Meter.Page, Meter.DC);
    Meter = TMeterState{};
}

int32_t MeterShownPercent() { return ShownPercent; }
