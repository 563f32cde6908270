/*
 * Reads a whole file into a string and writes a string out as a file, both in binary mode so no
 * newline is translated.
 */
#include "tests/support/file_text.h"

#include <fstream>
#include <iterator>

std::string FileText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileText(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }
