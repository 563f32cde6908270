#pragma once
// The backdrop's logo as the painter lays it over the gradient: the drawing read from its
// bitmap resource with the opacity of each pixel, made the size the layout asks for with a
// smoothing filter, and laid over the gradient's rows, so the logo has no box of another
// colour around it at any screen height. No window needed, so tested natively.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/setup_rules.h"

// Colour premultiplied by the opacity: Red, Green and Blue never exceed Alpha.
struct TArtPixel {
    uint8_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
    friend bool operator==(const TArtPixel&, const TArtPixel&) = default;
};

struct TLogoArt {
    int32_t Width = 0, Height = 0;
    std::vector<TArtPixel> Pixels;  // Width x Height, rows top down

    const TArtPixel& At(int32_t X, int32_t Y) const { return Pixels[static_cast<size_t>(Y) * Width + X]; }
};

// The largest drawing read, in either direction.
inline constexpr int32_t MaxArtSide = 4096;

// Reads a packed DIB as a bitmap resource holds it (BITMAPINFOHEADER, palette, pixels):
// 8 bits per pixel, uncompressed (rows bottom up or top down) or RLE8 (bottom up), at most
// 256 palette entries. The fourth byte of each palette entry (rgbReserved, which Windows
// ignores) is that colour's opacity, 0 to 255; pixels an RLE8 stream skips are transparent.
// False, and Art empty, for any other format, a size beyond MaxArtSide, or data that is cut
// short or runs outside the picture.
bool DecodeLogoArt(const uint8_t* Data, size_t Size, TLogoArt& Art);

// The art made Width x Height (each at least 1) with a smoothing filter: made smaller, each
// target pixel is the average of the source area it covers (a box filter); made larger, it
// is interpolated between the four nearest source pixels (bilinear), never copied in
// blocks. Works on the premultiplied values; results rounded to nearest, ties to even. The
// same size gives the art unchanged.
TLogoArt ResampleArt(const TLogoArt& Art, int32_t Width, int32_t Height);

// The logo over the backdrop: pixel (x, y) of the art over the gradient row Top + y (Rows as
// GradientRows gives them; a row above or below them takes the first or last one, black when
// there are none). Each channel is art + gradient x (255 - alpha) / 255, rounded to nearest
// (never a tie: 255 is odd). A transparent pixel shows exactly the gradient's colour.
// Width x Height opaque colours, rows top down.
std::vector<TRgb> CompositeOverGradient(const TLogoArt& Art, const std::vector<TRgb>& Rows, int32_t Top);
