/*
 * Keeps one terminal line that Show rewrites after a carriage return whenever the whole percentage
 * changes. Width tracks the longest line written so that the destructor can blank the line fully.
 */
#include "tools/mkdist/progress_line.h"

TProgressLine::TProgressLine(std::FILE* Stream, std::string Label) : Stream(Stream), Label(std::move(Label)) {}

TProgressLine::~TProgressLine() {
    // If nothing was ever drawn, there is nothing to clear.
    if (Width == 0) return;
    std::fprintf(Stream, "\r%*s\r", static_cast<int>(Width), "");
    std::fflush(Stream);
}

void TProgressLine::Show(size_t Done, size_t Total) {
    // A Total of zero counts as 100 %, which avoids a division by zero.
    const int percent = Total == 0 ? 100 : static_cast<int>(Done * 100 / Total);
    if (percent == Shown) return;
    Shown = percent;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%s %3d %% (%.1f of %.1f MB)", Label.c_str(), percent,
                                     static_cast<double>(Done) / 1e6, static_cast<double>(Total) / 1e6);
    if (length <= 0) return;
    // Width only grows, so a shorter later line still leaves the full old width to blank.
    Width = static_cast<size_t>(length) > Width ? static_cast<size_t>(length) : Width;
    std::fprintf(Stream, "\r%s", line);
    std::fflush(Stream);
}
