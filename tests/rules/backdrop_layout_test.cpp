/*
 * Checks how the backdrop's title, shadow, notice and logo positions and sizes scale with the
 * screen's DPI. Every length is the 96-DPI value multiplied by dpi/96 and truncated toward zero.
 * LayoutDpi makes any DPI at or below 96 count as 96. LogoArtScale chooses which of the three logo
 * drawings to scale from.
 */
#include "rules/backdrop_layout.h"

#include <gtest/gtest.h>

#include <tuple>

TEST(BackdropLayoutTest, At96DpiEveryValueIsTheOriginalOne) {
    // 1023 checks that an odd width halves by truncation, and 200 by 100 checks that the notice is
    // placed even when that gives a negative x (200 - 250 = -50).
    const std::tuple<int, int> screens[] = {{640, 480}, {800, 600}, {1024, 768}, {1023, 768}, {1920, 1080}, {200, 100}};
    for (const auto& [width, height] : screens) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const TBackdropLayout layout = BackdropLayout(width, height, 96);
        EXPECT_EQ(layout.TitleFontHeight, 44);
        EXPECT_EQ(layout.Title, (TPoint32{22, 25}));
        EXPECT_EQ(layout.TitleShadow, (TPoint32{24, 28}));
        EXPECT_EQ(layout.NoticeFontHeight, 12);
        EXPECT_EQ(layout.Notice, (TPoint32{width - 250, height - 20}));
        EXPECT_EQ(layout.LogoWidth, 204);
        EXPECT_EQ(layout.LogoHeight, 66);
        // At 96 DPI the logo sits half its width left of centre, and 66 + 6 = 72 above the bottom
        // edge: its height plus a 6-pixel margin.
        EXPECT_EQ(layout.Logo, (TPoint32{width / 2 - 102, height - 72}));
    }
    // A screen 1023 pixels wide puts the logo's left edge at 511 - 102.
    EXPECT_EQ(BackdropLayout(1023, 768, 96).Logo.X, 409);
}

TEST(BackdropLayoutTest, BelowOrWithout96DpiTheLayoutIsThe96One) {
    // Zero and negative values stand for an unknown DPI; they take the same path as values below
    // 96.
    for (int dpi : {0, -5, 72, 95}) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(LayoutDpi(dpi), 96);
        const TBackdropLayout got = BackdropLayout(1024, 768, dpi), want = BackdropLayout(1024, 768, 96);
        EXPECT_EQ(got.TitleFontHeight, want.TitleFontHeight);
        EXPECT_EQ(got.Title, want.Title);
        EXPECT_EQ(got.TitleShadow, want.TitleShadow);
        EXPECT_EQ(got.Notice, want.Notice);
        EXPECT_EQ(got.Logo, want.Logo);
    }
    EXPECT_EQ(LayoutDpi(97), 97);
}

TEST(BackdropLayoutTest, ScalesTruncateTowardZero) {
    EXPECT_EQ(ScaleForDpi(44, 144), 66);
    EXPECT_EQ(ScaleForDpi(25, 144), 37);   // 37.5
    EXPECT_EQ(ScaleForDpi(3, 144), 4);     // 4.5
    EXPECT_EQ(ScaleForDpi(66, 120), 82);   // 82.5
    EXPECT_EQ(ScaleForDpi(6, 120), 7);     // 7.5
    // 204 * 193 / 96 = 410.125, which truncates to 410.
    EXPECT_EQ(ScaleForDpi(204, 193), 410); // 410.125
    // No overflow on the way.
    EXPECT_EQ(ScaleForDpi(1000000000, 192), 2000000000);  // 192e9 on the way
}

TEST(BackdropLayoutTest, At150PercentOn2560By1440) {
    // 144 DPI scales every length by 1.5: the notice's 250 and 20 become 375 and 30, and the
    // logo's 204 by 66 becomes 306 by 99.
    const TBackdropLayout layout = BackdropLayout(2560, 1440, 144);
    EXPECT_EQ(layout.TitleFontHeight, 66);
    EXPECT_EQ(layout.Title, (TPoint32{33, 37}));
    // The shadow's offset (2, 3) is scaled by itself: (3, 4), not the difference of the
    // scaled positions (36 - 33, 42 - 37).
    EXPECT_EQ(layout.TitleShadow, (TPoint32{36, 41}));
    EXPECT_EQ(layout.NoticeFontHeight, 18);
    EXPECT_EQ(layout.Notice, (TPoint32{2560 - 375, 1440 - 30}));
    EXPECT_EQ(layout.LogoWidth, 306);
    EXPECT_EQ(layout.LogoHeight, 99);
    // The x is centre minus half the scaled width (306 / 2); the 9 is the 6-pixel lower margin
    // times 1.5.
    EXPECT_EQ(layout.Logo, (TPoint32{1280 - 153, 1440 - 9 - 99}));
}

TEST(BackdropLayoutTest, At200PercentOn3840By2160EveryLengthDoubles) {
    const TBackdropLayout layout = BackdropLayout(3840, 2160, 192);
    EXPECT_EQ(layout.TitleFontHeight, 88);
    EXPECT_EQ(layout.Title, (TPoint32{44, 50}));
    EXPECT_EQ(layout.TitleShadow, (TPoint32{48, 56}));
    EXPECT_EQ(layout.NoticeFontHeight, 24);
    EXPECT_EQ(layout.Notice, (TPoint32{3840 - 500, 2160 - 40}));
    EXPECT_EQ(layout.LogoWidth, 408);
    EXPECT_EQ(layout.LogoHeight, 132);
    EXPECT_EQ(layout.Logo, (TPoint32{1920 - 204, 2160 - 144}));
}

TEST(BackdropLayoutTest, At125PercentTheLogoKeepsItsLowerMargin) {
    const TBackdropLayout layout = BackdropLayout(1920, 1080, 120);
    // 120 DPI scales by 1.25: 44 becomes 55, and 255 is 255.0 exactly.
    EXPECT_EQ(layout.TitleFontHeight, 55);
    EXPECT_EQ(layout.Title, (TPoint32{27, 31}));
    EXPECT_EQ(layout.TitleShadow, (TPoint32{29, 34}));
    EXPECT_EQ(layout.NoticeFontHeight, 15);
    EXPECT_EQ(layout.Notice, (TPoint32{1920 - 312, 1080 - 25}));
    EXPECT_EQ(layout.LogoWidth, 255);
    EXPECT_EQ(layout.LogoHeight, 82);
    // 7 pixels (7.5 truncated) below the logo's lower edge.
    EXPECT_EQ(layout.Logo, (TPoint32{960 - 127, 1080 - 7 - 82}));
}

TEST(BackdropLayoutTest, TheLogoIsDrawnFromTheSmallestDrawingThatIsLargeEnough) {
    // The chosen drawing is the smallest whose width reaches the scaled logo. At 97 DPI the logo
    // needs 206 pixels, more than the 1x drawing's 204, so 2x is chosen. At 193 it needs 410, more
    // than 2x's 408, so 3x is chosen.
    const std::tuple<int, int> cases[] = {
        {0, 1}, {96, 1}, {97, 2}, {120, 2}, {144, 2}, {168, 2}, {192, 2},  // 2x: 408 wide
        {193, 3}, {240, 3}, {288, 3}, {384, 3}, {960, 3},                  // 3x: 612; beyond it, enlarged
    };
    for (const auto& [dpi, scale] : cases) EXPECT_EQ(LogoArtScale(dpi), scale) << dpi << " DPI";
    // In these two checks a second argument limits the chosen scale: 192 DPI would otherwise
    // choose 2.
    EXPECT_EQ(LogoArtScale(192, 1), 1);
    EXPECT_EQ(LogoArtScale(144, 2), 2);
}
