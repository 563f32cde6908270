#pragma once
// The system's own words for a Win32 error code, for messages that name what went wrong.
#include <windows.h>

#include <string>

// FormatMessage's text without its closing full stop and line break, so that it fits inside
// a sentence; "error N" when the system has no text for the code.
std::string SystemErrorText(DWORD Code);
