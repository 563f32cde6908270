/*
 * Asks FormatMessage for the system's text, frees the buffer it allocated, then trims the trailing
 * line break, spaces and full stops.
 */
#include "runtime/system_error.h"

std::string SystemErrorText(DWORD Code) {
    char* buffer = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : "";
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // Trimming can leave nothing, and then "error N" is used.
    return text.empty() ? "error " + std::to_string(Code) : text;
}
