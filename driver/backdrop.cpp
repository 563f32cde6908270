#include "driver/backdrop.h"

#include <cstring>
#include <vector>

#include "driver/session_end.h"
#include "rules/backdrop_layout.h"
#include "rules/logo_art.h"
#include "runtime/error_report.h"
#include "state/shared_state.h"

namespace {

TRgb ToRgb(COLORREF Colour) { return TRgb{GetRValue(Colour), GetGValue(Colour), GetBValue(Colour)}; }

HFONT MakeFont(int Height, BOOL Italic, const char* Face) {
    return CreateFontA(Height, 0, 0, 0, 900, Italic, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Face);
}

// WM_DPICHANGED, which the headers declare only for Windows 7 and later.
constexpr UINT DpiChangedMessage = 0x02E0;

void DrawText(HDC Dc, int X, int Y, const char* Text) { TextOutA(Dc, X, Y, Text, static_cast<int>(std::strlen(Text))); }

// The drawing of the logo at Scale (1, 2 or 3) from the program's bitmap resources; empty
// when it is missing or cannot be read.
TLogoArt LoadLogoArt(int32_t Scale) {
    static const char* const Names[] = {"logo", "logo2x", "logo3x"};
    if (Scale < 1 || Scale > 3) return {};
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, Names[Scale - 1], MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    TLogoArt art;
    if (bytes != nullptr) DecodeLogoArt(static_cast<const uint8_t*>(bytes), SizeofResource(module, found), art);
    return art;
}

// The logo at the layout's place and size, laid over the gradient's rows: its transparent
// pixels show the gradient exactly, so no box of another colour stands around it.
void DrawLogo(HDC Dc, const TBackdropLayout& Layout, const std::vector<TRgb>& Rows, int32_t Dpi) {
    TLogoArt art = LoadLogoArt(LogoArtScale(Dpi));
    if (art.Width == 0) art = LoadLogoArt(1);
    if (art.Width == 0 || Layout.LogoWidth < 1 || Layout.LogoHeight < 1) return;
    art = ResampleArt(art, Layout.LogoWidth, Layout.LogoHeight);
    const std::vector<TRgb> colours = CompositeOverGradient(art, Rows, Layout.Logo.Y);

    std::vector<uint32_t> pixels(colours.size());  // 0x00RRGGBB, rows top down
    for (size_t i = 0; i < colours.size(); ++i)
        pixels[i] = static_cast<uint32_t>(colours[i].Red) << 16 | static_cast<uint32_t>(colours[i].Green) << 8 |
                    colours[i].Blue;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = art.Width;
    info.bmiHeader.biHeight = -art.Height;  // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(Dc, Layout.Logo.X, Layout.Logo.Y, static_cast<DWORD>(art.Width), static_cast<DWORD>(art.Height),
                      0, 0, 0, static_cast<UINT>(art.Height), pixels.data(), &info, DIB_RGB_COLORS);
}

}  // namespace

void PaintBackdrop() {
    HDC dc = GetDC(BackdropWindow);

    // One brush per row, as the stepping rule gives the colours: no off-screen picture.
    const auto rows = GradientRows(ToRgb(GradientStartColor), ToRgb(GradientEndColor), ScreenHeight);
    const bool uniform = GradientStartColor == GradientEndColor;
    if (uniform) {
        RECT all{0, 0, ScreenWidth, ScreenHeight};
        HBRUSH brush = CreateSolidBrush(GradientStartColor);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    } else {
        for (int32_t y = 0; y < ScreenHeight; ++y) {
            const TRgb& c = rows[static_cast<size_t>(y)];
            RECT row{0, y, ScreenWidth, y + 1};
            HBRUSH brush = CreateSolidBrush(RGB(c.Red, c.Green, c.Blue));
            FillRect(dc, &row, brush);
            DeleteObject(brush);
        }
    }

    // Every length scaled by the screen's DPI / 96 (rules/backdrop_layout.h): at 96 DPI
    // the places and sizes are the original ones.
    const int32_t dpi = WindowDpi(BackdropWindow);
    const TBackdropLayout layout = BackdropLayout(ScreenWidth, ScreenHeight, dpi);

    SetBkMode(dc, TRANSPARENT);
    HFONT titleFont = MakeFont(layout.TitleFontHeight, TRUE, "Times New Roman");
    HGDIOBJ previousFont = SelectObject(dc, titleFont);
    const TRgb shadow = ShadowColour(ToRgb(TitleColor));
    SetTextColor(dc, RGB(shadow.Red, shadow.Green, shadow.Blue));
    DrawText(dc, layout.TitleShadow.X, layout.TitleShadow.Y, BackdropTitle);
    SetTextColor(dc, TitleColor);
    DrawText(dc, layout.Title.X, layout.Title.Y, BackdropTitle);
    SelectObject(dc, previousFont);
    DeleteObject(titleFont);

    // Not a plain copy of the bitmap: its own background showed as a box wherever the
    // gradient behind it was not that colour (a mend of a visible fault).
    DrawLogo(dc, layout, rows, dpi);

    HFONT noticeFont = MakeFont(layout.NoticeFontHeight, FALSE, "Small");
    previousFont = SelectObject(dc, noticeFont);
    DrawText(dc, layout.Notice.X, layout.Notice.Y, MakerNotice);
    SelectObject(dc, previousFont);
    DeleteObject(noticeFont);

    ReleaseDC(BackdropWindow, dc);
}

LRESULT CALLBACK BackdropWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    return GuardCallback([&]() -> LRESULT {
        if (LRESULT answer = 0; HandleSessionEnd(Message, WParam, answer)) return answer;
        switch (Message) {
        case WM_DESTROY:
        case WM_CLOSE:
            PostMessageA(Window, WM_QUIT, 0, 0);
            break;
        case WM_PAINT:
            PaintBackdrop();
            break;
        case DpiChangedMessage:
            // The scaling of the screen was changed while the setup runs (per-monitor
            // awareness): the screen keeps its pixels, so the window keeps its place and
            // size and is drawn again at the new DPI.
            InvalidateRect(Window, nullptr, FALSE);
            return 0;
        }
        return DefWindowProcA(Window, Message, WParam, LParam);
    });
}
