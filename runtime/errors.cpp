/*
 * Implements the runtime's error classes, the texts of its I/O codes and the text of the
 * unhandled-error report. RaiseInOutError builds an EInOutError stamped with its caller's address,
 * which the report prints beside the module name.
 */
#include "runtime/errors.h"

#include <cstdint>
#include <cstdio>
#include <utility>

Exception::Exception(std::string Message) : Text(std::move(Message)) {}

Exception::~Exception() = default;

EInOutError::EInOutError(int Code) : Exception(InOutErrorMessage(Code)), ErrorCode(Code) {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

std::string InOutErrorMessage(int Code) {
    switch (Code) {
    case IoFileNotFound: return "File not found";
    case IoAccessDenied: return "File access denied";
    case IoReadBeyondEnd: return "Read beyond end of file";
    case IoDiskFull: return "Disk full";
    case IoLinkedName: return "it is a junction, a symbolic link or a file with a second name, which the setup never writes through";
    default: {
        char text[32];
        // Codes without a text of their own, IoPathNotFound among them, fall back to the number;
        // 32 bytes hold any int.
        std::snprintf(text, sizeof text, "I/O error %d", Code);
        return text;
    }
    }
}

std::string FormatExceptionReport(const char* ClassName, const std::string& ModuleName,
                                  const void* Address, const std::string& Message) {
    // A classic report shows the address as a full-width, upper-case hex word.
    char address[2 * sizeof(void*) + 1];
    // The * width is twice the pointer's byte count, zero-padded: 8 digits on 32-bit, 16 on
    // 64-bit, so a null address prints as all zeros.
    std::snprintf(address, sizeof address, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Address)));
    return std::string("Exception ") + ClassName + " in module " + ModuleName + " at " + address + ".\r\n" +
           Message;
}

// Not inlined, so that the return address is the caller's code and not a frame above it.
[[noreturn]] __attribute__((noinline)) void RaiseInOutError(int Code) {
    EInOutError error(Code);
    error.Address = __builtin_return_address(0);
    throw error;
}
