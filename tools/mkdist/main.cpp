/*
 * Hands the arguments after the program name to RunMkdist, with stdout and stderr.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkdist/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return RunMkdist(args, stdout, stderr);
}
