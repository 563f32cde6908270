/*
 * Turns a palette bitmap into premultiplied pixels, resizes them, and lays them over the gradient.
 * DecodeLogoArt checks the header and palette bounds and unpacks raw or RLE8 indexes, through
 * DecodeRle8, into a top-down grid. It then maps each index through the palette with
 * Premultiplied. ResampleArt resizes in two passes with weights from FilterTaps and rounds once at
 * the end. CompositeOverGradient adds each pixel to its gradient row, scaled by what the pixel
 * leaves uncovered.
 */
#include "rules/logo_art.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

uint32_t Le16(const uint8_t* At) { return static_cast<uint32_t>(At[0] | At[1] << 8); }
uint32_t Le32(const uint8_t* At) {
    return static_cast<uint32_t>(At[0]) | static_cast<uint32_t>(At[1]) << 8 | static_cast<uint32_t>(At[2]) << 16 |
           static_cast<uint32_t>(At[3]) << 24;
}

// Nearest integer to Value / 255 for Value >= 0 (no ties: 255 is odd).
uint8_t Div255(uint32_t Value) { return static_cast<uint8_t>((Value + 127) / 255); }

TArtPixel Premultiplied(const uint8_t* Entry) {
    // RGBQUAD: blue, green, red, then the opacity.
    const uint32_t alpha = Entry[3];
    // Each channel is scaled by alpha / 255 through Div255. Red 200 at alpha 128 gives (25600 +
    // 127) / 255 = 100, the nearest integer to 100.39.
    return TArtPixel{Div255(Entry[2] * alpha), Div255(Entry[1] * alpha), Div255(Entry[0] * alpha),
                     static_cast<uint8_t>(alpha)};
}

constexpr uint32_t InfoHeaderSize = 40, V4HeaderSize = 108, V5HeaderSize = 124;
constexpr uint32_t Uncompressed = 0, Rle8 = 1;

// The RLE8 stream into Indexes (Width x Height, rows top down, 0 where nothing is written,
// Written marking what was); false when it is cut short or writes outside the picture.
bool DecodeRle8(const uint8_t* Data, size_t Size, int32_t Width, int32_t Height, std::vector<uint16_t>& Indexes) {
    size_t at = 0;
    int64_t x = 0, row = 0;  // row counted from the bottom
    // Rows arrive bottom up, so row r lands in line Height - 1 - r of the top-down grid. Every
    // caller checks bounds before it puts.
    auto put = [&](uint8_t Index) { Indexes[static_cast<size_t>(Height - 1 - row) * Width + x++] = Index; };
    for (;;) {
        // A stream that runs out before its end-of-picture code is refused; it is never taken as
        // finished.
        if (Size - at < 2) return false;
        const uint8_t count = Data[at], value = Data[at + 1];
        at += 2;
        if (count > 0) {
            // Checked before writing, because a delta or an end-of-row may have left row at Height
            // or x at Width.
            if (row >= Height || x + count > Width) return false;
            for (int i = 0; i < count; ++i) put(value);
            continue;
        }
        switch (value) {
            case 0:  // end of the row
                x = 0;
                ++row;
                break;
            case 1:  // end of the picture
                return true;
            case 2:  // move right and up
                if (Size - at < 2) return false;
                x += Data[at];
                row += Data[at + 1];
                at += 2;
                // Here x may reach Width and row may reach Height. Only a later write would fall
                // outside, and that write is refused.
                if (x > Width || row > Height) return false;
                break;
            default: {  // value pixels as they are, padded to an even length
                // Counts here are 3 to 255. An odd count carries one pad byte, so 5 pixels take 6
                // bytes.
                const size_t padded = value + (value & 1u);
                if (Size - at < padded || row >= Height || x + value > Width) return false;
                for (int i = 0; i < value; ++i) put(Data[at + i]);
                at += padded;
            }
        }
    }
}

// The source pixels that make one target pixel, with their weights (summing to 1).
struct TTaps {
    int32_t First = 0;
    std::vector<double> Weights;
};

// Shrinking 5 to 2 (scale 2.5): target 0 covers sources 0 to 2.5, with weights 1, 1 and 0.5,
// normalized to 0.4, 0.4 and 0.2. Growing 2 to 4 (scale 0.5): target 1's centre maps to 0.25,
// giving weights 0.75 and 0.25 on sources 0 and 1.
std::vector<TTaps> FilterTaps(int32_t From, int32_t To) {
    std::vector<TTaps> taps(static_cast<size_t>(To));
    const double scale = static_cast<double>(From) / To;
    for (int32_t i = 0; i < To; ++i) {
        TTaps& tap = taps[static_cast<size_t>(i)];
        if (From > To) {
            // Smaller: each source pixel weighs as much of it as the target pixel covers.
            const double left = i * scale, right = (i + 1) * scale;
            tap.First = static_cast<int32_t>(std::floor(left));
            const auto last = std::min<int32_t>(From - 1, static_cast<int32_t>(std::ceil(right)) - 1);
            for (int32_t j = tap.First; j <= last; ++j) {
                tap.Weights.push_back(std::max(0.0, std::min<double>(right, j + 1) - std::max<double>(left, j)));
            }
        } else {
            // Larger (or as large): between the two nearest source pixels' centres.
            const double centre = (i + 0.5) * scale - 0.5;
            const auto below = static_cast<int32_t>(std::floor(centre));
            const double towards = centre - below;
            tap.First = std::clamp<int32_t>(below, 0, From - 1);
            const int32_t next = std::clamp<int32_t>(below + 1, 0, From - 1);
            // At the edges both neighbours clamp to the same pixel, which then takes the whole
            // weight. Target 0 of 2 to 4 has centre -0.25 and copies source 0.
            if (next == tap.First) {
                tap.Weights = {1.0};
            } else {
                tap.Weights = {1.0 - towards, towards};
            }
        }
        // Normalizing makes each tap's weights sum to 1, so a uniform area stays uniform. Before
        // this, shrinking's raw weights sum to the scale.
        double sum = 0;
        for (double weight : tap.Weights) sum += weight;
        for (double& weight : tap.Weights) weight /= sum;
    }
    return taps;
}

using TChannels = std::array<double, 4>;

uint8_t RoundedChannel(double Value) {
    return static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfEven(static_cast<long double>(Value)), 0, 255));
}

}  // namespace

bool DecodeLogoArt(const uint8_t* Data, size_t Size, TLogoArt& Art) {
    Art = TLogoArt{};
    // Art is reset first, so a false return leaves it empty.
    if (Data == nullptr || Size < InfoHeaderSize) return false;
    const uint32_t headerSize = Le32(Data);
    // Only these three header sizes are taken. The palette is read right after the header, as in a
    // packed DIB.
    if (headerSize != InfoHeaderSize && headerSize != V4HeaderSize && headerSize != V5HeaderSize) return false;
    if (Size < headerSize) return false;
    const auto width = static_cast<int32_t>(Le32(Data + 4));
    const auto rawHeight = static_cast<int32_t>(Le32(Data + 8));
    const uint32_t planes = Le16(Data + 12), bits = Le16(Data + 14), compression = Le32(Data + 16);
    // This is biClrUsed; 0 stands for the full 256-entry palette of 8 bits.
    const uint32_t used = Le32(Data + 32);
    if (planes != 1 || bits != 8 || (compression != Uncompressed && compression != Rle8)) return false;
    if (width < 1 || width > MaxArtSide || rawHeight == 0 || rawHeight < -MaxArtSide || rawHeight > MaxArtSide) return false;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (topDown && compression == Rle8) return false;
    const uint32_t colours = used == 0 ? 256 : used;
    if (colours > 256) return false;
    const size_t paletteAt = headerSize, pixelsAt = paletteAt + 4 * static_cast<size_t>(colours);
    // Ensures every palette entry below colours lies inside Data before any entry is read.
    if (Size < pixelsAt) return false;

    std::vector<uint16_t> indexes(static_cast<size_t>(width) * height, 0);
    if (compression == Rle8) {
        if (!DecodeRle8(Data + pixelsAt, Size - pixelsAt, width, height, indexes)) return false;
    } else {
        // Each stored row is padded to a multiple of 4 bytes, so width 5 takes 8.
        const size_t stride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
        // Dividing instead of multiplying stride by height means no product can overflow.
        if ((Size - pixelsAt) / stride < static_cast<size_t>(height)) return false;
        for (int32_t y = 0; y < height; ++y) {
            // Bottom-up row y comes from stored row height - 1 - y, so the grid is always top
            // down.
            const uint8_t* line = Data + pixelsAt + stride * static_cast<size_t>(topDown ? y : height - 1 - y);
            std::copy(line, line + width, indexes.begin() + static_cast<ptrdiff_t>(y) * width);
        }
    }

    Art.Width = width;
    Art.Height = height;
    Art.Pixels.reserve(indexes.size());
    for (uint16_t index : indexes) {
        // An index at or past colours would read beyond the palette. The art is cleared again here
        // because Width and Height are already set.
        if (index >= colours) {
            Art = TLogoArt{};
            return false;
        }
        Art.Pixels.push_back(Premultiplied(Data + paletteAt + 4 * static_cast<size_t>(index)));
    }
    return true;
}

TLogoArt ResampleArt(const TLogoArt& Art, int32_t Width, int32_t Height) {
    // A matching size returns a copy with no filtering. This includes an empty art asked for 0 x
    // 0.
    if (Art.Width == Width && Art.Height == Height) return Art;
    TLogoArt out;
    if (Art.Width < 1 || Art.Height < 1 || Width < 1 || Height < 1) return out;

    // Across first, into Width x Art.Height, then down.
    const std::vector<TTaps> across = FilterTaps(Art.Width, Width);
    const std::vector<TTaps> down = FilterTaps(Art.Height, Height);
    // The intermediate keeps doubles, so rounding happens only once, after the second pass.
    std::vector<TChannels> wide(static_cast<size_t>(Width) * Art.Height, TChannels{});
    for (int32_t y = 0; y < Art.Height; ++y) {
        for (int32_t x = 0; x < Width; ++x) {
            const TTaps& tap = across[static_cast<size_t>(x)];
            TChannels& sum = wide[static_cast<size_t>(y) * Width + x];
            for (size_t k = 0; k < tap.Weights.size(); ++k) {
                const TArtPixel& p = Art.At(tap.First + static_cast<int32_t>(k), y);
                const double w = tap.Weights[k];
                sum[0] += w * p.Red;
                sum[1] += w * p.Green;
                sum[2] += w * p.Blue;
                sum[3] += w * p.Alpha;
            }
        }
    }
    out.Width = Width;
    out.Height = Height;
    out.Pixels.resize(static_cast<size_t>(Width) * Height);
    for (int32_t y = 0; y < Height; ++y) {
        const TTaps& tap = down[static_cast<size_t>(y)];
        for (int32_t x = 0; x < Width; ++x) {
            TChannels sum{};
            for (size_t k = 0; k < tap.Weights.size(); ++k) {
                const TChannels& p = wide[static_cast<size_t>(tap.First + static_cast<int32_t>(k)) * Width + x];
                for (size_t c = 0; c < 4; ++c) sum[c] += tap.Weights[k] * p[c];
            }
            TArtPixel& p = out.Pixels[static_cast<size_t>(y) * Width + x];
            // Alpha is rounded first so that each colour can be capped at it.
            p.Alpha = RoundedChannel(sum[3]);
            // Premultiplied: a colour never exceeds its opacity, so the laying over stays in range.
            p.Red = std::min(RoundedChannel(sum[0]), p.Alpha);
            p.Green = std::min(RoundedChannel(sum[1]), p.Alpha);
            p.Blue = std::min(RoundedChannel(sum[2]), p.Alpha);
        }
    }
    return out;
}

std::vector<TRgb> CompositeOverGradient(const TLogoArt& Art, const std::vector<TRgb>& Rows, int32_t Top) {
    std::vector<TRgb> out;
    out.reserve(Art.Pixels.size());
    for (int32_t y = 0; y < Art.Height; ++y) {
        TRgb under{};
        if (!Rows.empty()) {
            // Rows outside the gradient take its first or last row. 64 bits keep Top + y from
            // overflowing.
            const int64_t row = std::clamp<int64_t>(static_cast<int64_t>(Top) + y, 0, static_cast<int64_t>(Rows.size()) - 1);
            under = Rows[static_cast<size_t>(row)];
        }
        for (int32_t x = 0; x < Art.Width; ++x) {
            const TArtPixel& p = Art.At(x, y);
            // Since a premultiplied colour is at most alpha, colour + gradient x (255 - alpha) /
            // 255 stays within 255. Alpha 0 gives (c x 255 + 127) / 255 = c, which is the gradient
            // exactly.
            const uint32_t rest = 255u - p.Alpha;
            out.push_back(TRgb{static_cast<uint8_t>(p.Red + Div255(under.Red * rest)),
                               static_cast<uint8_t>(p.Green + Div255(under.Green * rest)),
                               static_cast<uint8_t>(p.Blue + Div255(under.Blue * rest))});
        }
    }
    return out;
}
