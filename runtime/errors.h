#pragma once
// The runtime's error classes: every failure that the program does not handle itself
// travels as one of these to the report of unhandled errors (runtime/error_report.h).
#include <string>

class Exception {
public:
    explicit Exception(std::string Message);
    virtual ~Exception();
    const std::string& Message() const { return Text; }
    // The class name shown in the report ("Exception %s in module ...").
    virtual const char* ClassName() const { return "Exception"; }
    // Code address the error was raised from; shown as %p in the report.
    const void* Address = nullptr;

private:
    std::string Text;
};

// Input/output error with the runtime's numeric code (2, 5, 100, 101, ...).
class EInOutError : public Exception {
public:
    explicit EInOutError(int Code);
    const char* ClassName() const override { return "EInOutError"; }
    int ErrorCode;
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
    const char* ClassName() const override { return "EOutOfMemory"; }
};

class ERegistryException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "ERegistryException"; }
};

// Runtime I/O codes and their texts.
enum : int {
    IoFileNotFound = 2,
    IoPathNotFound = 3,
    IoAccessDenied = 5,
    IoReadBeyondEnd = 100,
    IoDiskFull = 101,
    // The name is a junction or symbolic link, or the file has a second name: the elevated
    // programs never write through it (Windows' ERROR_STOPPED_ON_SYMLINK).
    IoLinkedName = 681,
};

// "File not found", "File access denied", "Disk full", "Read beyond end of file",
// otherwise "I/O error %d".
std::string InOutErrorMessage(int Code);

// The text of the unhandled-error report: "Exception <class> in module <module> at <address>.",
// a line break, then the error's message.
std::string FormatExceptionReport(const char* ClassName, const std::string& ModuleName,
                                  const void* Address, const std::string& Message);

// Raise an EInOutError that records its caller's address.
[[noreturn]] void RaiseInOutError(int Code);
