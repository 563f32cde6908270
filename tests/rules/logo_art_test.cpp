/*
 * Builds packed 8-bit DIBs in memory with Dib, decodes them with DecodeLogoArt, and compares the
 * decoded TLogoArt pixels. Those pixels come out top row first and premultiplied by their opacity.
 * The resampling and compositing tests take that art, or art built by hand, through ResampleArt
 * and CompositeOverGradient. The shipped-art tests read the bitmap files from
 * QUORBEL_RESOURCES_DIR and skip the 14-byte file header. They then check the sizes and the
 * transparent border, and resample to the layout that BackdropLayout gives at several DPIs, using
 * the drawing LogoArtScale picks.
 */
#include "rules/logo_art.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "rules/backdrop_layout.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Writes the low 16 bits little-endian, low byte first: 0x1234 gives 0x34 then 0x12.
void Put16(TBytes& Out, uint32_t Value) {
    Out.push_back(static_cast<uint8_t>(Value));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
}
// The low half goes first, so 40 becomes the bytes 28 00 00 00, as the DIB header's little-endian
// fields need.
void Put32(TBytes& Out, uint32_t Value) {
    Put16(Out, Value & 0xFFFF);
    Put16(Out, Value >> 16);
}

// A packed DIB of 8 bits per pixel: header, palette (red, green, blue, opacity), pixel data.
TBytes Dib(int32_t Width, int32_t Height, uint32_t Compression, const std::vector<std::array<uint8_t, 4>>& Palette,
           const TBytes& Pixels, uint32_t Used = 0xFFFFFFFF) {
    // Writes the 40-byte header field by field: size, width, height, planes, bit count (byte
    // offset 14), compression, pixel data size, resolution, colours used and colours important. A
    // negative height is stored in two's complement, so -2 becomes 0xFFFFFFFE. With Used left at
    // its sentinel, the colours-used field is the palette's length.
    TBytes out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(Width));
    Put32(out, static_cast<uint32_t>(Height));
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, Compression);
    Put32(out, static_cast<uint32_t>(Pixels.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, Used == 0xFFFFFFFF ? static_cast<uint32_t>(Palette.size()) : Used);
    Put32(out, 0);
    // Entries are given as red, green, blue, opacity but stored in DIB order: blue, green, red,
    // with the opacity as the fourth byte.
    for (const auto& [r, g, b, a] : Palette) out.insert(out.end(), {b, g, r, a});
    out.insert(out.end(), Pixels.begin(), Pixels.end());
    return out;
}

// Index 3 decodes premultiplied to Faint: 200 x 51 / 255 = 40, 100 x 51 / 255 = 20, 50 x 51 / 255
// = 10.
const std::vector<std::array<uint8_t, 4>> FourColours = {
    {0, 0, 0, 0},        // 0 transparent
    {255, 255, 255, 255},  // 1 white
    {255, 0, 0, 255},    // 2 red
    {200, 100, 50, 51},  // 3 a fifth opaque
};

// Expected decoded pixels, already premultiplied; Faint is palette colour 3 after premultiplying.
constexpr TArtPixel Clear{0, 0, 0, 0}, White{255, 255, 255, 255}, Red{255, 0, 0, 255}, Faint{40, 20, 10, 51};

bool Decode(const TBytes& Bytes, TLogoArt& Art) { return DecodeLogoArt(Bytes.data(), Bytes.size(), Art); }

// A file that cannot be opened yields an empty vector, which the callers' size assertions then
// catch.
TBytes ReadFile(const std::string& Path) {
    TBytes bytes;
    if (FILE* file = std::fopen(Path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
    }
    return bytes;
}

}  // namespace

TEST(DecodeLogoArtTest, Rle8RunsAbsoluteRunsMovesAndRowEnds) {
    // 6 x 3, bottom row first.
    const TBytes rle = {
        3, 1, 0, 3, 2, 3, 1, 0, 0, 0,  // bottom: white x3, absolute (red, faint, white) + pad; end of row
        0, 2, 2, 1,                 // move 2 right, 1 up: the top row from x = 2
        2, 2, 0, 1,                 // red x2; end of picture (the middle row stays transparent)
    };
    TLogoArt art;
    // Compression 1 is RLE8. The absolute run of 3 indices is odd, so one pad byte follows it. The
    // end of row then moves to x = 0 of the middle row before the move of 2 right and 1 up.
    ASSERT_TRUE(Decode(Dib(6, 3, 1, FourColours, rle), art));
    ASSERT_EQ(art.Width, 6);
    ASSERT_EQ(art.Height, 3);
    // Listed top row first even though the RLE data starts at the bottom row.
    const std::vector<TArtPixel> want = {
        Clear, Clear, Red,   Red,   Clear, Clear,  // top
        Clear, Clear, Clear, Clear, Clear, Clear,  // middle
        White, White, White, Red,   Faint, White,  // bottom
    };
    EXPECT_EQ(art.Pixels, want);
}

TEST(DecodeLogoArtTest, UncompressedRowsBottomUpAndTopDown) {
    // 3 x 2: rows of 4 bytes (padded).
    const TBytes pixels = {1, 2, 3, 0, 0, 1, 2, 0};
    TLogoArt up, down;
    ASSERT_TRUE(Decode(Dib(3, 2, 0, FourColours, pixels), up));
    EXPECT_EQ(up.Pixels, (std::vector<TArtPixel>{Clear, White, Red, White, Red, Faint}));
    ASSERT_TRUE(Decode(Dib(3, -2, 0, FourColours, pixels), down));
    EXPECT_EQ(down.Pixels, (std::vector<TArtPixel>{White, Red, Faint, Clear, White, Red}));
}

TEST(DecodeLogoArtTest, PremultipliesByTheOpacity) {
    TLogoArt art;
    // A one-entry palette; the four pixel bytes are index 0 plus padding to the 4-byte row.
    ASSERT_TRUE(Decode(Dib(1, 1, 0, {{255, 128, 1, 128}}, {0, 0, 0, 0}), art));
    // 255 x 128 / 255 = 128; 128 x 128 / 255 = 64.25; 1 x 128 / 255 = 0.5 -> nearest 1 (0.502)
    EXPECT_EQ(art.Pixels[0], (TArtPixel{128, 64, 1, 128}));
}

TEST(DecodeLogoArtTest, RefusesWhatItCannotDrawOrWhatIsCutShort) {
    TLogoArt art;
    const TBytes good = Dib(2, 1, 1, FourColours, {2, 1, 0, 1});
    ASSERT_TRUE(Decode(good, art));
    // Every prefix shorter than the whole buffer is refused, and a refusal leaves the art emptied,
    // with width 0 and no pixels.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(DecodeLogoArt(good.data(), cut, art)) << "cut at " << cut;
        EXPECT_EQ(art.Width, 0);
        EXPECT_TRUE(art.Pixels.empty());
    }
    EXPECT_FALSE(DecodeLogoArt(nullptr, 0, art));
    EXPECT_FALSE(Decode(Dib(2, 1, 1, FourColours, {3, 1, 0, 1}), art)) << "a run past the row's end";
    EXPECT_FALSE(Decode(Dib(2, 1, 1, FourColours, {0, 3, 1, 1, 1, 0, 0, 1}), art)) << "absolute run past the end";
    // The end of row moves to row 1, and a height-1 picture has no row 1.
    EXPECT_FALSE(Decode(Dib(2, 1, 1, FourColours, {0, 0, 2, 1, 0, 1}), art)) << "a row above the picture";
    EXPECT_FALSE(Decode(Dib(2, 1, 1, FourColours, {0, 2, 3, 0, 0, 1}), art)) << "a move past the row";
    EXPECT_FALSE(Decode(Dib(2, 1, 1, FourColours, {2, 7, 0, 1}), art)) << "an index beyond the palette";
    EXPECT_FALSE(Decode(Dib(2, -1, 1, FourColours, {2, 1, 0, 1}), art)) << "RLE8 top down";
    EXPECT_FALSE(Decode(Dib(2, 1, 2, FourColours, {2, 1, 0, 1}), art)) << "RLE4";
    EXPECT_FALSE(Decode(Dib(0, 1, 0, FourColours, {0, 0, 0, 0}), art));
    // The pixel data {0, 1} is only an end of picture; the width alone must cause the refusal.
    EXPECT_FALSE(Decode(Dib(MaxArtSide + 1, 1, 1, FourColours, {0, 1}), art));
    EXPECT_FALSE(Decode(Dib(2, 1, 1, FourColours, {2, 1, 0, 1}, 257), art)) << "more than 256 colours";
    TBytes fourBits = good;
    // Offset 14 is the bit-count field, so this makes the header claim 4 bits per pixel.
    fourBits[14] = 4;
    EXPECT_FALSE(Decode(fourBits, art));
}

TEST(ResampleArtTest, TheSameSizeIsTheArtItself) {
    TLogoArt art;
    ASSERT_TRUE(Decode(Dib(3, 2, 0, FourColours, {1, 2, 3, 0, 0, 1, 2, 0}), art));
    const TLogoArt same = ResampleArt(art, 3, 2);
    EXPECT_EQ(same.Pixels, art.Pixels);
}

TEST(ResampleArtTest, HalvingAveragesEachBlockOfFour) {
    TLogoArt art;
    art.Width = 4;
    art.Height = 2;
    // The left 2 x 2 block is two White and two Clear, giving 127.5 on every channel; the right
    // block is all Red.
    art.Pixels = {White, Clear, Red, Red, White, Clear, Red, Red};
    const TLogoArt half = ResampleArt(art, 2, 1);
    ASSERT_EQ(half.Width, 2);
    ASSERT_EQ(half.Height, 1);
    EXPECT_EQ(half.Pixels[0], (TArtPixel{128, 128, 128, 128}));  // 127.5, a tie: to the even 128
    EXPECT_EQ(half.Pixels[1], Red);
}

TEST(ResampleArtTest, AThirdSmallerSharesTheMiddlePixel) {
    TLogoArt art;
    art.Width = 3;
    art.Height = 1;
    art.Pixels = {White, Faint, Red};
    const TLogoArt out = ResampleArt(art, 2, 1);
    // Each covers 1.5 source pixels: the first all of White and half of Faint.
    EXPECT_EQ(out.Pixels[0], (TArtPixel{183, 177, 173, 187}));  // red (255 + 20) / 1.5, ...
    // Half of Faint plus all of Red: green (10 + 0) / 1.5 = 6.7 -> 7, blue 5 / 1.5 = 3.3 -> 3.
    EXPECT_EQ(out.Pixels[1], (TArtPixel{183, 7, 3, 187}));
}

TEST(ResampleArtTest, AnEvenColourStaysEvenAndTransparencyStaysTransparent) {
    for (const TArtPixel colour : {White, Clear, Faint}) {
        TLogoArt art;
        art.Width = 17;
        art.Height = 5;
        art.Pixels.assign(17 * 5, colour);
        // The targets cover shrinking, enlarging, a single pixel, and a width kept while the
        // height grows.
        for (const auto& [w, h] : {std::pair{8, 2}, std::pair{40, 13}, std::pair{1, 1}, std::pair{17, 9}}) {
            const TLogoArt out = ResampleArt(art, w, h);
            ASSERT_EQ(out.Pixels.size(), static_cast<size_t>(w * h));
            for (const TArtPixel& p : out.Pixels) ASSERT_EQ(p, colour) << w << "x" << h;
        }
    }
}

TEST(ResampleArtTest, EnlargingInterpolatesInsteadOfCopyingBlocks) {
    TLogoArt art;
    art.Width = 2;
    art.Height = 1;
    art.Pixels = {Clear, White};
    const TLogoArt out = ResampleArt(art, 8, 1);
    // Rising from transparent to white through values between, not 4 + 4 copies.
    int between = 0;
    // Opacity must never fall from left to right, and at least 4 of the 8 pixels must be strictly
    // between 0 and 255.
    for (int x = 1; x < 8; ++x) EXPECT_GE(out.Pixels[x].Alpha, out.Pixels[x - 1].Alpha);
    for (const TArtPixel& p : out.Pixels) between += p.Alpha > 0 && p.Alpha < 255;
    EXPECT_GE(between, 4);
}

TEST(CompositeOverGradientTest, TransparentShowsTheRowOpaqueShowsTheArt) {
    TLogoArt art;
    art.Width = 3;
    art.Height = 2;
    art.Pixels = {Clear, White, Faint, Clear, Red, Faint};
    const std::vector<TRgb> rows = {{0, 0, 255}, {0, 0, 100}, {0, 0, 7}, {9, 9, 9}};
    // The offset 1 puts art row 0 over rows[1] and art row 1 over rows[2]. Faint adds the gradient
    // scaled by 255 - 51 = 204.
    const std::vector<TRgb> out = CompositeOverGradient(art, rows, 1);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], (TRgb{0, 0, 100}));
    EXPECT_EQ(out[1], (TRgb{255, 255, 255}));
    EXPECT_EQ(out[2], (TRgb{40, 20, 10 + 80}));  // 100 x 204 / 255 = 80
    EXPECT_EQ(out[3], (TRgb{0, 0, 7}));
    EXPECT_EQ(out[4], (TRgb{255, 0, 0}));
    EXPECT_EQ(out[5], (TRgb{40, 20, 10 + 6}));  // 7 x 204 / 255 = 5.6
    // Rows outside the gradient take its first or last row.
    EXPECT_EQ(CompositeOverGradient(art, rows, -5)[0], (TRgb{0, 0, 255}));
    EXPECT_EQ(CompositeOverGradient(art, rows, 3)[3], (TRgb{9, 9, 9}));
    // With no gradient rows at all, a transparent pixel shows black.
    EXPECT_EQ(CompositeOverGradient(art, {}, 0)[0], (TRgb{0, 0, 0}));
}

// The drawings the setup ships (scripts/make-art): their sizes, a transparent border, so
// no box shows at any screen height, and the art itself in them.
TEST(ShippedLogoArtTest, ThreeSizesOfTheSameArtOnATransparentGround) {
    // Each file holds the same drawing at 204 x 66 times its scale.
    const std::tuple<const char*, int> files[] = {{"logo.bmp", 1}, {"logo-2x.bmp", 2}, {"logo-3x.bmp", 3}};
    for (const auto& [name, scale] : files) {
        SCOPED_TRACE(name);
        const TBytes file = ReadFile(std::string(QUORBEL_RESOURCES_DIR) + "/" + name);
        ASSERT_GT(file.size(), 14u) << "cannot read " << QUORBEL_RESOURCES_DIR << "/" << name;
        // The resource holds the file without its 14-byte file header.
        TLogoArt art;
        ASSERT_TRUE(DecodeLogoArt(file.data() + 14, file.size() - 14, art));
        EXPECT_EQ(art.Width, 204 * scale);
        EXPECT_EQ(art.Height, 66 * scale);
        for (int x = 0; x < art.Width; ++x) {
            ASSERT_EQ(art.At(x, 0), Clear) << "top edge, x " << x;
            ASSERT_EQ(art.At(x, art.Height - 1), Clear) << "bottom edge, x " << x;
        }
        for (int y = 0; y < art.Height; ++y) {
            ASSERT_EQ(art.At(0, y), Clear) << "left edge, y " << y;
            ASSERT_EQ(art.At(art.Width - 1, y), Clear) << "right edge, y " << y;
        }
        // White of the wordmark and gold of the orb, in proportion to the area.
        int white = 0, opaque = 0;
        for (const TArtPixel& p : art.Pixels) {
            opaque += p.Alpha == 255;
            white += p == White;
        }
        // The thresholds grow with the square of the scale, in step with the pixel count.
        EXPECT_GT(opaque, 1500 * scale * scale);
        EXPECT_GT(white, 500 * scale * scale);
        // Over the 1920 x 1080 gradient where the logo lies, the corners are the gradient's.
        const std::vector<TRgb> rows = GradientRows(TRgb{0, 0, 255}, TRgb{0, 0, 0}, 1080);
        // Placed 72 x scale rows from the bottom. At scale 1 the art covers rows 1008 to 1073, so
        // its last row lies on rows[1080 - 6 - 1].
        const std::vector<TRgb> laid = CompositeOverGradient(art, rows, 1080 - 72 * scale);
        EXPECT_EQ(laid.front(), rows[1080 - 72 * scale]);
        EXPECT_EQ(laid.back(), rows[1080 - 6 * scale - 1]);
    }
}

TEST(ShippedLogoArtTest, AtEveryCommonDpiTheLogoComesOutAtItsLayoutSize) {
    TLogoArt drawings[4];
    // Indexed by scale, so drawings[LogoArtScale(dpi)] picks the file directly; index 0 stays
    // unused.
    const char* names[4] = {nullptr, "logo.bmp", "logo-2x.bmp", "logo-3x.bmp"};
    for (int scale = 1; scale <= 3; ++scale) {
        const TBytes file = ReadFile(std::string(QUORBEL_RESOURCES_DIR) + "/" + names[scale]);
        ASSERT_GT(file.size(), 14u);
        ASSERT_TRUE(DecodeLogoArt(file.data() + 14, file.size() - 14, drawings[scale]));
    }
    for (int dpi : {96, 120, 144, 168, 192, 240, 288, 384}) {
        SCOPED_TRACE(dpi);
        // The target logo size comes from a 3840 x 2160 screen at each DPI, so the resampling must
        // hit that size exactly.
        const TBackdropLayout layout = BackdropLayout(3840, 2160, dpi);
        const TLogoArt out = ResampleArt(drawings[LogoArtScale(dpi)], layout.LogoWidth, layout.LogoHeight);
        ASSERT_EQ(out.Width, layout.LogoWidth);
        ASSERT_EQ(out.Height, layout.LogoHeight);
        // Still transparent in the corners after the filter.
        EXPECT_EQ(out.At(0, 0).Alpha, 0);
        EXPECT_EQ(out.At(out.Width - 1, out.Height - 1).Alpha, 0);
    }
}
