/*
 * Wraps the Win32 registry API for REG_SZ values. ReadValue opens the key for reading, queries the
 * value, closes the key, and turns each failure into a marker string; ProgramsFolder uses it to
 * read the shell's recorded Programs folder.
 */
#include "tests/support/test_registry.h"

std::string ReadValue(HKEY Root, const char* Key, const char* Name) {
    // Values of 1024 bytes or more do not fit, so the query fails and the result is "<no value>".
    char buffer[1024] = {};
    DWORD size = sizeof buffer;
    HKEY key;
    if (RegOpenKeyExA(Root, Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    const LONG rc = RegQueryValueExA(key, Name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

void WriteValue(HKEY Root, const char* Key, const char* Name, const std::string& Value) {
    HKEY key;
    RegCreateKeyExA(Root, Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The length counts the terminating zero, which REG_SZ data includes.
    RegSetValueExA(key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                   static_cast<DWORD>(Value.size() + 1));
    RegCloseKey(key);
}

std::string ProgramsFolder() {
    return ReadValue(HKEY_CURRENT_USER, "Software\\microsoft\\windows\\currentversion\\explorer\\Shell Folders",
                     "programs");
}
