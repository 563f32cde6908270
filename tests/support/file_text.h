#pragma once
// A file's whole content as text, and a file written with a text: what the tests plant and
// compare, byte for byte.
#include <string>

// "" for a file that is not there.
std::string FileText(const std::string& Path);
void WriteFileText(const std::string& Path, const std::string& Text);
