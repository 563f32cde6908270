#pragma once
// Every message the setup and the uninstaller show goes through here: into the log, with
// the answer taken, and, when messages are suppressed (/SUPPRESSMSGBOXES, or no window at
// all), answered with the answer that loses nothing instead of being shown.
#include <windows.h>

#include <string>

extern bool MessagesSuppressed;

// MessageBoxA's arguments and answer; logged either way.
int ShowMessage(HWND Owner, const std::string& Text, const char* Caption, UINT Flags);
