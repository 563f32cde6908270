#include "rules/meter_math.h"

#include <cstdlib>
#include <limits>

namespace {

// Numerator / Denominator (Denominator > 0) rounded to the nearest integer, an exact half
// to the even neighbour. Done / Total is a rational number, so the rounding is done on it
// exactly: a binary floating quotient misses some halves (59 / 200 x 100 = 29.5 comes out
// as 29.4999... in extended precision, 29.5 in double; other pairs miss in double), so the
// shown figure would depend on the precision the compiler and the x87 control word choose.
int64_t RoundQuotientHalfEven(int64_t Numerator, int64_t Denominator) {
    const std::lldiv_t parts = std::lldiv(Numerator, Denominator);
    int64_t quotient = parts.quot;
    int64_t remainder = parts.rem;  // same sign as Numerator, |remainder| < Denominator
    if (remainder < 0) {  // floor division: 0 <= remainder < Denominator
        --quotient;
        remainder += Denominator;
    }
    const int64_t twice = 2 * remainder;
    if (twice > Denominator || (twice == Denominator && quotient % 2 != 0)) ++quotient;
    return quotient;
}

int32_t Saturated(int64_t Value) {
    if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(Value);
}

}  // namespace

TMeterGeometry MeterGeometry(TRect32 Frame, TRect32 Page, int32_t CxBorder, int32_t CyCaption,
                             int32_t CyBorder, int32_t Dpi) {
    TMeterGeometry g{};
    g.BarLeft = Frame.Left - Page.Left - CxBorder;
    g.BarTop = Frame.Top - Page.Top - CyCaption - CyBorder;
    g.BarRight = Frame.Right - Page.Left - CxBorder - 4;
    g.BarBottom = Frame.Bottom - Page.Top - CyCaption - CyBorder - 4;
    // C++ division truncates toward zero, as the layout rules want.
    g.TextX = (g.BarRight - g.BarLeft) / 2 + g.BarLeft - ScaleForDpi(10, Dpi);
    g.TextY = (g.BarBottom - g.BarTop) / 2 + g.BarTop - ScaleForDpi(8, Dpi);
    g.ScaleWidth = g.BarRight - g.BarLeft + 1;
    return g;
}

// A total of 0 or less has no meaningful fraction; it counts as complete, so the bar is
// full and reads 100% instead of dividing by zero.
int32_t MeterFillX(const TMeterGeometry& Geometry, int32_t Done, int32_t Total) {
    if (Total <= 0) return Saturated(int64_t{Geometry.BarLeft} + Geometry.ScaleWidth);
    // |Done x ScaleWidth| < 2^62: no overflow in 64 bits.
    return Saturated(Geometry.BarLeft + RoundQuotientHalfEven(int64_t{Done} * Geometry.ScaleWidth, Total));
}

int32_t MeterPercent(int32_t Done, int32_t Total) {
    if (Total <= 0) return 100;
    return Saturated(RoundQuotientHalfEven(int64_t{Done} * 100, Total));
}
