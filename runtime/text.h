#pragma once
// The runtime's string routines on ANSI byte strings.
#include <cstdint>
#include <string>

// The extension: from the last "." that stands after the last "\" and ":"; else empty.
std::string ExtractFileExt(const std::string& Name);
// Replaces the extension (as above) by Ext, which brings its own "."; appends it when none.
std::string ChangeFileExt(const std::string& Name, const std::string& Ext);
// Upper-cases the letters a to z only; every other byte stays.
std::string UpperCase(const std::string& Text);
std::string IntToStr(int32_t Value);
