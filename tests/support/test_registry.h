#pragma once
// The registry as a test sees it: plain reads and writes of string values, around the
// code under test rather than through it.
#include <windows.h>

#include <string>

// The REG_SZ value Name of Root\Key, or "<no key>" / "<no value>" when either is missing.
std::string ReadValue(HKEY Root, const char* Key, const char* Name);
// Stores Value as REG_SZ, creating the key when it is missing.
void WriteValue(HKEY Root, const char* Key, const char* Name, const std::string& Value);
// The Start-menu Programs folder that the shortcut goes into, as the shell records it.
std::string ProgramsFolder();
