/*
 * Table-driven checks of the setup's pure rules: path joining, centring on a screen, per-row
 * colour gradients, the shadow colour chosen from a title colour's luminance, and
 * round-half-to-even. Each test walks a const array of input and expected rows through one loop,
 * and adds the inputs to any failure message so a broken row can be found. No test shares state
 * with another, and none touches the file system or the screen.
 */
#include "rules/setup_rules.h"

#include <gtest/gtest.h>

#include <tuple>

TEST(JoinPathTest, AddsOneBackslashOnlyWhereNeeded) {
    // A backslash is added only when the folder is non-empty and does not already end in one. A
    // bare drive such as "C:" therefore gains one ("C:\x"). A forward slash does not count, so
    // "C:/dir/" still gets a backslash. An empty name still gets the separator.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "Tamrisk._HD", "Tamrisk._HD"},
        {"C:\\", "Tamrisk._HD", "C:\\Tamrisk._HD"},
        {"C:\\DIR", "Tamrisk._HD", "C:\\DIR\\Tamrisk._HD"},
        {"C:", "x", "C:\\x"},
        {"C:\\APPS\\", "UnInstal.Exe", "C:\\APPS\\UnInstal.Exe"},
        {"C:/dir/", "x", "C:/dir/\\x"},  // only "\" counts as a separator
        {"D:\\A", "", "D:\\A\\"},
    };
    for (const auto& [dir, name, want] : cases) EXPECT_EQ(JoinPath(dir, name), want) << dir << " + " << name;
}

TEST(CentreOriginTest, HalvesAreTruncatedSeparately) {
    // Expected origin is screen/2 minus extent/2, each halved with truncation first. For 1024 and
    // 401 that gives 512 - 200 = 312, whereas (1024 - 401) / 2 would truncate 311.5 to 311. An
    // extent wider than the screen gives a negative origin: 640 and 801 give 320 - 400 = -80.
    const std::tuple<int, int, int> cases[] = {
        {1024, 401, 312},   // 512 - 200
        {1023, 401, 311},   // 511 - 200
        {768, 768, 0},
        {640, 801, 320 - 400},  // larger than the screen: off the left edge
        {480, 1001, 240 - 500},
    };
    for (const auto& [screen, extent, want] : cases) EXPECT_EQ(CentreOrigin(screen, extent), want);
}

namespace {

constexpr TRgb Blue{0, 0, 255};
constexpr TRgb Black{0, 0, 0};

}  // namespace

TEST(GradientTest, BlueToBlackStepsOneUnitPerBand) {
    struct Case {
        int Rows;
        int Row;
        int BlueWanted;
    };
    // The rows imply one step per rows/255 rows, with a quotient of 0 treated as one row per step.
    // 768 rows give 3 rows per step, so blue reaches 0 at row 765. 600 rows give 2, reaching 0 at
    // row 510. 480 rows give 1, reaching 0 at row 255. Once the end colour is reached, it holds
    // for the remaining rows. With 200 rows, row 199 is 255 - 199 = 56.
    const Case cases[] = {
        {768, 0, 255}, {768, 2, 255}, {768, 3, 254}, {768, 5, 254}, {768, 764, 1}, {768, 765, 0}, {768, 767, 0},
        {600, 0, 255}, {600, 1, 255}, {600, 2, 254}, {600, 509, 1}, {600, 510, 0}, {600, 599, 0},
        {480, 0, 255}, {480, 1, 254}, {480, 254, 1}, {480, 255, 0}, {480, 479, 0},
        {200, 0, 255}, {200, 1, 254}, {200, 199, 56},  // band 0 steps after every row
    };
    for (const Case& c : cases) {
        auto rows = GradientRows(Blue, Black, c.Rows);
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.Rows));
        EXPECT_EQ(rows[c.Row], (TRgb{0, 0, static_cast<uint8_t>(c.BlueWanted)})) << c.Rows << " rows, row " << c.Row;
    }
}

TEST(GradientTest, ChannelsMoveAtOneRateAndStopAtTheirEnd) {
    // With 3 rows per step, every channel falls by one per step until it reaches its end. Row 149
    // is step 49: 100-49, 50-49 and 255-49. Green ends at step 50 (row 150), red at step 100 (row
    // 300) and blue at step 255 (row 765).
    auto rows = GradientRows(TRgb{100, 50, 255}, Black, 768);
    EXPECT_EQ(rows[149], (TRgb{51, 1, 206}));
    EXPECT_EQ(rows[150], (TRgb{50, 0, 205}));   // green arrives
    EXPECT_EQ(rows[300], (TRgb{0, 0, 155}));    // red arrives
    EXPECT_EQ(rows[764], (TRgb{0, 0, 1}));
    EXPECT_EQ(rows[765], Black);                // blue arrives
}

TEST(GradientTest, EqualColoursFillEveryRow) {
    // With no distance between the colours, no channel moves, so each of the 10 rows equals the
    // start colour.
    auto rows = GradientRows(TRgb{7, 8, 9}, TRgb{7, 8, 9}, 10);
    for (const TRgb& row : rows) EXPECT_EQ(row, (TRgb{7, 8, 9}));
}

TEST(ShadowTest, LuminanceRuleInExtendedPrecision) {
    struct Case {
        TRgb Title;
        int64_t Luminance;
        TRgb Shadow;
    };
    const TRgb white{255, 255, 255};
    // Luminance is rounded to the nearest integer, and the shadow is black from 128 up and white
    // at 127 and below. The last row is computed just under 127.5 in long double, so it must round
    // to 127 and get a white shadow. Lower precision could land on the tie and flip the result.
    const Case cases[] = {
        {{255, 255, 0}, 227, Black},   // yellow: 226.95
        {white, 255, Black},
        {{0, 0, 128}, 14, white},      // 14.08
        {{128, 128, 128}, 128, Black},  // exactly 128
        {{0, 212, 22}, 127, white},    // just below 127.5 in 64-bit significand
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleLuminance(c.Title), c.Luminance);
        EXPECT_EQ(ShadowColour(c.Title), c.Shadow);
    }
}

TEST(RoundHalfEvenTest, TiesGoToTheEvenNeighbour) {
    // Exact halves go to the even neighbour on both sides of zero: -0.5 goes to 0 and -1.5 to -2.
    // Values that are not halves round to the nearest integer, so 2.4999 gives 2.
    const std::tuple<long double, int64_t> cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {2.4999L, 2},
                                                      {160.5L, 160}, {-0.5L, 0}, {-1.5L, -2}};
    for (const auto& [value, want] : cases) EXPECT_EQ(RoundHalfEven(value), want) << static_cast<double>(value);
}
