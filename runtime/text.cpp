#include "runtime/text.h"

namespace {

// Index of the "." that starts the extension, or npos: a "." counts only when no "\" or ":"
// stands after it, so "C:\DIR.X\NAME" has none.
std::string::size_type ExtensionStart(const std::string& Name) {
    const auto dot = Name.find_last_of(".\\:");
    return dot != std::string::npos && Name[dot] == '.' ? dot : std::string::npos;
}

}  // namespace

std::string ExtractFileExt(const std::string& Name) {
    const auto dot = ExtensionStart(Name);
    return dot == std::string::npos ? std::string() : Name.substr(dot);
}

std::string ChangeFileExt(const std::string& Name, const std::string& Ext) {
    return Name.substr(0, ExtensionStart(Name)) + Ext;
}

std::string UpperCase(const std::string& Text) {
    std::string result = Text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string IntToStr(int32_t Value) {
    return std::to_string(Value);
}
