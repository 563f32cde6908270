#pragma once
// The Unpack page: decodes the archive into the main program file, then splits the
// catalog files out of it and cuts it back to the main program.
#include <windows.h>

#include <string>

INT_PTR CALLBACK UnpackPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);

// Copies each catalog entry's bytes out of the decoded main program file into a file of
// its own, cuts the main program file at the first entry's Offset and frees the catalog.
// Returns "" when every file was written, else the message that stops the installation
// (the main program file ended early, or a file could be created nowhere); the catalog
// is kept then and the main program file is not cut.
std::string SplitPayload();

// The extension as the split judges it: from the last "." with no "\" or ":" after it,
// letters a..z upper-cased only.
std::string SplitExtension(const std::string& Name);

// The message for a stop that the decoder adapters recorded.
std::string AdapterStopMessage();
