// The meter's arithmetic: geometry from the window rectangles, the fill edge and the
// percentage with their half-to-even rounding.
#include "rules/meter_math.h"

#include <gtest/gtest.h>

#include <climits>

TEST(MeterGeometryTest, EdgesFromFrameAndPageRectangles) {
    const TMeterGeometry g = MeterGeometry({115, 240, 361, 260}, {100, 200, 400, 320}, 1, 18, 1);
    EXPECT_EQ(g.BarLeft, 14);
    EXPECT_EQ(g.BarTop, 21);
    EXPECT_EQ(g.BarRight, 256);
    EXPECT_EQ(g.BarBottom, 37);
    EXPECT_EQ(g.TextX, 121 + 14 - 10);
    EXPECT_EQ(g.TextY, 8 + 21 - 8);
    EXPECT_EQ(g.ScaleWidth, 243);
}

TEST(MeterGeometryTest, TheTextsOffsetGrowsWithTheDpi) {
    const TRect32 frame{115, 240, 361, 260}, page{100, 200, 400, 320};
    const TMeterGeometry at96 = MeterGeometry(frame, page, 1, 18, 1, 96);
    const TMeterGeometry plain = MeterGeometry(frame, page, 1, 18, 1);
    EXPECT_EQ(at96.TextX, plain.TextX);
    EXPECT_EQ(at96.TextY, plain.TextY);
    const TMeterGeometry at144 = MeterGeometry(frame, page, 1, 18, 1, 144);
    EXPECT_EQ(at144.TextX, 121 + 14 - 15);
    EXPECT_EQ(at144.TextY, 8 + 21 - 12);
    EXPECT_EQ(at144.BarLeft, 14);  // the bar comes from the rectangles alone
    EXPECT_EQ(at144.ScaleWidth, 243);
    const TMeterGeometry at192 = MeterGeometry(frame, page, 1, 18, 1, 192);
    EXPECT_EQ(at192.TextX, 121 + 14 - 20);
    EXPECT_EQ(at192.TextY, 8 + 21 - 16);
}

TEST(MeterGeometryTest, HalvesTruncateTowardZero) {
    // A frame narrower than the margins: the bar runs backwards by 1 pixel (-1 div 2 = 0)
    // and upwards by 3 (-3 div 2 = -1).
    const TMeterGeometry g = MeterGeometry({100, 220, 103, 221}, {100, 200, 300, 300}, 1, 18, 1);
    EXPECT_EQ(g.BarLeft, -1);
    EXPECT_EQ(g.BarRight, -2);
    EXPECT_EQ(g.TextX, 0 - 1 - 10);
    EXPECT_EQ(g.BarTop, 1);
    EXPECT_EQ(g.BarBottom, -2);
    EXPECT_EQ(g.TextY, -1 + 1 - 8);
    EXPECT_EQ(g.ScaleWidth, 0);
}

TEST(MeterFillTest, FillEdgeAndPercentage) {
    TMeterGeometry wide{};  // ScaleWidth 321
    wide.BarLeft = 10;
    wide.BarRight = 330;
    wide.ScaleWidth = 321;
    TMeterGeometry narrow{};  // ScaleWidth 3
    narrow.BarLeft = 0;
    narrow.BarRight = 2;
    narrow.ScaleWidth = 3;

    struct Case {
        const TMeterGeometry* Geometry;
        int32_t Done, Total;
        int32_t FillX, Percent;
    };
    const Case cases[] = {
        {&wide, 0, 3390000, 10, 0},              // nothing yet: FillX = BarLeft
        {&wide, 3390000, 3390000, 331, 100},     // complete: FillX = BarRight + 1
        {&wide, 500, 1000, 170, 50},             // 160.5 goes to the even 160
        {&narrow, 1, 2, 2, 50},                  // 1.5 goes to the even 2
        {&wide, 1, 200, 12, 0},                  // 0.5% -> 0%; 1.605 -> 2
        {&wide, 3, 200, 15, 2},                  // 1.5% -> 2%
        {&wide, 5, 200, 18, 2},                  // 2.5% -> 2%
        {&wide, 59, 200, 105, 30},               // 29.5% -> 30%, a half binary floating point misses
        {&wide, 199, 200, 329, 100},             // 99.5% -> 100%
        {&wide, 202, 200, 334, 101},             // past the end: the bar runs beyond BarRight
        {&wide, 1, 3, 117, 33},
        {&wide, 2, 3, 224, 67},
        {&wide, 4999527, 4999528, 331, 100},
        {&wide, INT32_MAX, INT32_MAX, 331, 100},
        {&wide, INT32_MAX, 1, INT32_MAX, INT32_MAX},  // saturates instead of wrapping
        {&wide, 0, 0, 331, 100},                 // no total: counts as complete
        {&wide, 5, -1, 331, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeterFillX(*c.Geometry, c.Done, c.Total), c.FillX) << c.Done << "/" << c.Total;
        EXPECT_EQ(MeterPercent(c.Done, c.Total), c.Percent) << c.Done << "/" << c.Total;
    }
}

TEST(MeterFillTest, EveryHalfGoesToTheEvenNeighbour) {
    // Every quotient done/200 x 100 that ends in .5, against the rule itself.
    for (int32_t done = 1; done < 400; done += 2) {
        const int32_t below = done / 2;
        const int32_t want = below % 2 == 0 ? below : below + 1;
        EXPECT_EQ(MeterPercent(done, 200), want) << done << "/200";
    }
}
