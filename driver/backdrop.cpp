#include "driver/backdrop.h"

#include <cstring>

#include "driver/session_end.h"
#include "runtime/error_report.h"
#include "state/shared_state.h"

namespace {

TRgb ToRgb(COLORREF Colour) { return TRgb{GetRValue(Colour), GetGValue(Colour), GetBValue(Colour)}; }

HFONT MakeFont(int Height, BOOL Italic, const char* Face) {
    return CreateFontA(Height, 0, 0, 0, 900, Italic, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Face);
}

void DrawText(HDC Dc, int X, int Y, const char* Text) { TextOutA(Dc, X, Y, Text, static_cast<int>(std::strlen(Text))); }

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

    SetBkMode(dc, TRANSPARENT);
    HFONT titleFont = MakeFont(44, TRUE, "Times New Roman");
    HGDIOBJ previousFont = SelectObject(dc, titleFont);
    const TRgb shadow = ShadowColour(ToRgb(TitleColor));
    SetTextColor(dc, RGB(shadow.Red, shadow.Green, shadow.Blue));
    DrawText(dc, 24, 28, BackdropTitle);
    SetTextColor(dc, TitleColor);
    DrawText(dc, 22, 25, BackdropTitle);
    SelectObject(dc, previousFont);
    DeleteObject(titleFont);

    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previousBitmap = SelectObject(memory, LogoBitmap);
    BitBlt(dc, ScreenWidth / 2 - 102, ScreenHeight - 72, 204, 66, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previousBitmap);
    DeleteDC(memory);

    HFONT noticeFont = MakeFont(12, FALSE, "Small");
    previousFont = SelectObject(dc, noticeFont);
    DrawText(dc, ScreenWidth - 250, ScreenHeight - 20, MakerNotice);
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
        }
        return DefWindowProcA(Window, Message, WParam, LParam);
    });
}
