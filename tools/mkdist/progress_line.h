#pragma once
// A progress line on a terminal: one line, rewritten in place as the percentage moves.
#include <cstddef>
#include <cstdio>
#include <string>

class TProgressLine {
public:
    TProgressLine(std::FILE* Stream, std::string Label);
    ~TProgressLine();  // clears the line
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    void Show(size_t Done, size_t Total);

private:
    std::FILE* Stream;
    std::string Label;
    int Shown = -1;
    size_t Width = 0;
};
