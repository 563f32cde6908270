#pragma once
// The command line of mkdist: parses the arguments, runs one subcommand and turns every
// failure into one line on Err and a non-zero exit code.
#include <cstdio>
#include <string>
#include <vector>

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // bad input, an I/O failure, or verify found faults
inline constexpr int ExitUsage = 2;   // the command line itself is wrong

// Args without the program name, e.g. {"pack", "--setup", ...}.
int RunMkdist(const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err);

extern const char* const MkdistUsage;
