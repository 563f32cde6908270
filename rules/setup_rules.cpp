#include "rules/setup_rules.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>

std::string JoinPath(const std::string& Directory, const std::string& Name) {
    if (Directory.empty()) return Name;
    if (Directory.back() == '\\') return Directory + Name;
    return Directory + "\\" + Name;
}

int32_t CentreOrigin(int32_t Screen, int32_t Extent) { return Screen / 2 - Extent / 2; }

int32_t LayoutDpi(int32_t Dpi) { return std::max(Dpi, BaseDpi); }

int32_t ScaleForDpi(int32_t Value, int32_t Dpi) {
    return static_cast<int32_t>(static_cast<int64_t>(Value) * LayoutDpi(Dpi) / BaseDpi);
}

namespace {

// One unit towards the end value, never leaving 0..255.
uint8_t StepChannel(uint8_t Value, uint8_t End) {
    if (Value < End && Value < 255) return static_cast<uint8_t>(Value + 1);
    if (Value > End && Value > 0) return static_cast<uint8_t>(Value - 1);
    return Value;
}

}  // namespace

std::vector<TRgb> GradientRows(TRgb Start, TRgb End, int32_t Rows) {
    std::vector<TRgb> rows;
    if (Rows <= 0) return rows;
    rows.reserve(static_cast<size_t>(Rows));
    int distance = std::max({std::abs(Start.Red - End.Red), std::abs(Start.Blue - End.Blue),
                             std::abs(Start.Green - End.Green)});
    if (distance == 0) {
        rows.assign(static_cast<size_t>(Rows), Start);
        return rows;
    }
    // The counter is compared after the increment, so a band of 0 steps after every row,
    // exactly like a band of 1.
    const int32_t band = Rows / distance;
    int32_t counter = 0;
    TRgb colour = Start;
    for (int32_t y = 0; y < Rows; ++y) {
        rows.push_back(colour);
        if (++counter >= band) {
            counter = 0;
            colour.Red = StepChannel(colour.Red, End.Red);
            colour.Green = StepChannel(colour.Green, End.Green);
            colour.Blue = StepChannel(colour.Blue, End.Blue);
        }
    }
    return rows;
}

int64_t RoundHalfEven(long double Value) {
    long double lower = std::floor(Value);
    long double fraction = Value - lower;
    auto result = static_cast<int64_t>(lower);
    if (fraction > 0.5L || (fraction == 0.5L && (result % 2 != 0))) ++result;
    return result;
}

#if defined(__i386__) || defined(__x86_64__)
namespace {

// Windows starts x87 code with a 53-bit significand on some runtimes; the rule is defined
// on the full 64-bit one, so the precision is set for the computation and restored after.
class ExtendedPrecision {
public:
    ExtendedPrecision() {
        __asm__ volatile("fnstcw %0" : "=m"(Saved));
        unsigned short wanted = static_cast<unsigned short>(Saved | 0x0300);
        __asm__ volatile("fldcw %0" : : "m"(wanted));
    }
    ~ExtendedPrecision() { __asm__ volatile("fldcw %0" : : "m"(Saved)); }

private:
    unsigned short Saved = 0;
};

}  // namespace
#endif

int64_t TitleLuminance(TRgb Title) {
#if defined(__i386__) || defined(__x86_64__)
    ExtendedPrecision precision;
#endif
    // volatile keeps every partial result in memory as an 80-bit value, rounded once per
    // operation, in the order the rule gives.
    volatile long double sum = 0.3L * static_cast<long double>(Title.Red);
    sum = sum + 0.59L * static_cast<long double>(Title.Green);
    sum = sum + 0.11L * static_cast<long double>(Title.Blue);
    return RoundHalfEven(sum);
}

TRgb ShadowColour(TRgb Title) {
    if (TitleLuminance(Title) >= 128) return TRgb{0, 0, 0};
    return TRgb{255, 255, 255};
}
