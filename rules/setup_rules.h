#pragma once
// The driver's pure rules: path joining, page centring, lengths scaled with the DPI, the
// backdrop's gradient stepping and the title shadow's luminance rule. No window needed, so they are tested natively.
#include <cstdint>
#include <string>
#include <vector>

// The directory, a "\" unless it already ends with one, the name; an empty directory
// gives the name. Nothing else is normalised.
std::string JoinPath(const std::string& Directory, const std::string& Name);

// The origin that centres Extent on Screen: Screen div 2 - Extent div 2, each half
// truncated toward zero before the subtraction (negative for a page larger than the screen).
int32_t CentreOrigin(int32_t Screen, int32_t Extent);

// Lengths on screens of a higher DPI. Windows counts 96 DPI as 100 %, 144 as 150 %, 192
// as 200 %.
inline constexpr int32_t BaseDpi = 96;

// The DPI a layout is made for: Dpi itself, but 96 for anything below 96 (an unknown DPI
// comes as 0; Windows has no setting below 100 %). A layout never shrinks below its 96-DPI one.
int32_t LayoutDpi(int32_t Dpi);

// Value x LayoutDpi(Dpi) div 96, truncating toward zero (computed in 64 bits), as the
// layout arithmetic rounds: at 96 DPI every length is the one it always was.
int32_t ScaleForDpi(int32_t Value, int32_t Dpi);

struct TRgb {
    uint8_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const TRgb&, const TRgb&) = default;
};

// The colour of every pixel row of the backdrop, top to bottom: one unit per band
// towards the end colour in each channel, band = Rows div D (D the largest channel distance).
// Empty D (equal colours) gives every row the start colour.
std::vector<TRgb> GradientRows(TRgb Start, TRgb End, int32_t Rows);

// Rounds to the nearest integer, an exact half to the even neighbour.
int64_t RoundHalfEven(long double Value);

// The title's luminance 0.3 R + 0.59 G + 0.11 B in x87 extended precision (64-bit
// significand), each operation rounded to nearest, then rounded half to even.
int64_t TitleLuminance(TRgb Title);

// Black for a luminance of 128 or more, else white.
TRgb ShadowColour(TRgb Title);
