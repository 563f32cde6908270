#pragma once
// The registry class that carries every registry access of the program: a key path opened
// below a root key (HKEY_CURRENT_USER unless switched), whose subkeys are read and written
// as sections holding string entries.
#include <windows.h>

#include <string>

class TRegIniFile {
public:
    // Opens KeyPath below HKEY_CURRENT_USER, creating it when missing. A key that cannot be
    // opened leaves nothing open; the object is still usable (sections then lie below the root).
    explicit TRegIniFile(const std::string& KeyPath);
    ~TRegIniFile();  // closes the open key
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    // Closes the open key; later paths are taken below Root.
    void SetRootKey(HKEY Root);
    HKEY RootKey() const { return Root; }

    // Opens Path below the root (a leading "\" is allowed), creating it when CanCreate and
    // missing. Whatever was open is closed first; on failure nothing is open.
    bool OpenKey(const std::string& Path, bool CanCreate);
    void CloseKey();
    HKEY CurrentKey() const { return Current; }  // nullptr when nothing is open

    // The REG_SZ or REG_EXPAND_SZ entry Ident of the subkey Section (of the open key, else of
    // the root; an empty Section is that key itself), unexpanded and cut at its first NUL.
    // Default when the subkey or the entry is missing, cannot be opened with full access, or
    // holds another type.
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
    // Stores Value as REG_SZ, creating the subkey Section when missing. Raises
    // ERegistryException when the subkey cannot be created or the value not stored.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);

private:
    HKEY Base() const { return Current != nullptr ? Current : Root; }

    HKEY Root = HKEY_CURRENT_USER;
    HKEY Current = nullptr;
};
