#include "rules/backdrop_layout.h"

#include <algorithm>

namespace {

// The lengths of the 96-DPI layout.
constexpr int32_t TitleFont = 44, TitleX = 22, TitleY = 25, ShadowDx = 2, ShadowDy = 3;
constexpr int32_t NoticeFont = 12, NoticeFromRight = 250, NoticeFromBottom = 20;
constexpr int32_t LogoWidth = 204, LogoHeight = 66, LogoFromBottom = 6;

}  // namespace

TBackdropLayout BackdropLayout(int32_t ScreenWidth, int32_t ScreenHeight, int32_t Dpi) {
    TBackdropLayout layout;
    layout.TitleFontHeight = ScaleForDpi(TitleFont, Dpi);
    layout.Title = {ScaleForDpi(TitleX, Dpi), ScaleForDpi(TitleY, Dpi)};
    // The shadow's offset is scaled as an offset, so it keeps its direction and size
    // whatever the rounding does to the title's position.
    layout.TitleShadow = {layout.Title.X + ScaleForDpi(ShadowDx, Dpi), layout.Title.Y + ScaleForDpi(ShadowDy, Dpi)};
    layout.NoticeFontHeight = ScaleForDpi(NoticeFont, Dpi);
    layout.Notice = {ScreenWidth - ScaleForDpi(NoticeFromRight, Dpi), ScreenHeight - ScaleForDpi(NoticeFromBottom, Dpi)};
    layout.LogoWidth = ScaleForDpi(LogoWidth, Dpi);
    layout.LogoHeight = ScaleForDpi(LogoHeight, Dpi);
    layout.Logo = {ScreenWidth / 2 - layout.LogoWidth / 2,
                   ScreenHeight - ScaleForDpi(LogoFromBottom, Dpi) - layout.LogoHeight};
    return layout;
}

int32_t LogoArtScale(int32_t Dpi, int32_t LargestScale) {
    const int32_t wanted = ScaleForDpi(LogoWidth, Dpi);
    for (int32_t scale = 1; scale < LargestScale; ++scale) {
        if (LogoWidth * scale >= wanted) return scale;
    }
    return std::max(LargestScale, 1);
}
