#pragma once
// Where the backdrop draws its title, maker's notice and logo on a screen of a given DPI,
// and which drawing of the logo it starts from. At 96 DPI (100 %) every value is the one the
// backdrop has always used; at a higher DPI each length is scaled by DPI / 96 with the layout
// arithmetic's rounding (ScaleForDpi, rules/setup_rules.h). No window needed, so
// the rules are tested natively.
#include <cstdint>

#include "rules/setup_rules.h"

struct TPoint32 {
    int32_t X = 0, Y = 0;
    friend bool operator==(const TPoint32&, const TPoint32&) = default;
};

struct TBackdropLayout {
    int32_t TitleFontHeight = 0;   // 44 at 96 DPI
    TPoint32 Title;                // (22, 25)
    TPoint32 TitleShadow;          // the title moved by (2, 3): (24, 28)
    int32_t NoticeFontHeight = 0;  // 12
    TPoint32 Notice;               // (ScreenWidth - 250, ScreenHeight - 20)
    int32_t LogoWidth = 0;         // 204
    int32_t LogoHeight = 0;        // 66
    TPoint32 Logo;                 // (ScreenWidth div 2 - 102, ScreenHeight - 72)
};

// The whole layout for a screen of ScreenWidth x ScreenHeight pixels at Dpi:
// - the title's font height, its position and its shadow's offset, scaled;
// - the notice's font height, and its distances from the right and bottom edges, scaled;
// - the logo's size, scaled; it stays centred (ScreenWidth div 2 - LogoWidth div 2) with its
//   lower edge a scaled 6 pixels above the bottom of the screen.
TBackdropLayout BackdropLayout(int32_t ScreenWidth, int32_t ScreenHeight, int32_t Dpi);

// The logo is drawn at 1, 2 and 3 times 204 x 66 (scripts/make-art). The scale of the
// drawing to start from at Dpi: the smallest one at least as wide as the logo's size there
// (so it is drawn as it is or made smaller), or the largest when every one is narrower.
// At 96, 192 and 288 DPI that drawing has exactly the logo's size.
int32_t LogoArtScale(int32_t Dpi, int32_t LargestScale = 3);
