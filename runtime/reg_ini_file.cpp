#include "runtime/reg_ini_file.h"

#include <utility>
#include <vector>

#include "runtime/errors.h"

namespace {

// Paths are taken below the root whether or not they start with "\".
const char* BelowRoot(const std::string& Path) {
    return Path.c_str() + (!Path.empty() && Path[0] == '\\' ? 1 : 0);
}

// Every key is opened with full access, so a key the account may not write is not opened.
HKEY OpenSubkey(HKEY Parent, const std::string& Path, bool CanCreate) {
    HKEY key = nullptr;
    const LONG result = CanCreate ? RegCreateKeyExA(Parent, BelowRoot(Path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                    KEY_ALL_ACCESS, nullptr, &key, nullptr)
                                  : RegOpenKeyExA(Parent, BelowRoot(Path), 0, KEY_ALL_ACCESS, &key);
    return result == ERROR_SUCCESS ? key : nullptr;
}

// The key that holds a section's entries: the base key itself for an empty section.
// Closes a subkey it opened on leaving.
class SectionKey {
public:
    SectionKey(HKEY Base, const std::string& Section, bool CanCreate)
        : Key(Section.empty() ? Base : OpenSubkey(Base, Section, CanCreate)), Owned(!Section.empty()) {}
    ~SectionKey() {
        if (Owned && Key != nullptr) RegCloseKey(Key);
    }
    SectionKey(const SectionKey&) = delete;
    SectionKey& operator=(const SectionKey&) = delete;

    HKEY Key;

private:
    bool Owned;
};

[[noreturn]] void Raise(std::string Message, const void* At) {
    ERegistryException error(std::move(Message));
    error.Address = At;
    throw error;
}

}  // namespace

TRegIniFile::TRegIniFile(const std::string& KeyPath) {
    OpenKey(KeyPath, true);
}

TRegIniFile::~TRegIniFile() {
    CloseKey();
}

void TRegIniFile::SetRootKey(HKEY NewRoot) {
    CloseKey();
    Root = NewRoot;
}

bool TRegIniFile::OpenKey(const std::string& Path, bool CanCreate) {
    CloseKey();
    Current = OpenSubkey(Root, Path, CanCreate);
    return Current != nullptr;
}

void TRegIniFile::CloseKey() {
    if (Current != nullptr) RegCloseKey(Current);
    Current = nullptr;
}

std::string TRegIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) const {
    const SectionKey section(Base(), Section, false);
    if (section.Key == nullptr) return Default;
    std::vector<char> data(256);
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG result =
            RegQueryValueExA(section.Key, Ident.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (result == ERROR_MORE_DATA) {
            // The value may grow between two queries: ask again with the size just reported.
            data.resize(size + 1);
            continue;
        }
        if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return Default;
        const std::string text(data.data(), size < data.size() ? size : data.size());
        return text.substr(0, text.find('\0'));
    }
}

void TRegIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
    const SectionKey section(Base(), Section, true);
    // A section that cannot be made is a failed write too, not a silent no-op.
    if (section.Key == nullptr) Raise("Failed to create key " + Section, __builtin_return_address(0));
    if (RegSetValueExA(section.Key, Ident.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                       static_cast<DWORD>(Value.size() + 1)) != ERROR_SUCCESS)
        Raise("Failed to set data for '" + Ident + "'", __builtin_return_address(0));
}
