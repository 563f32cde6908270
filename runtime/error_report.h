#pragma once
// The report of an unhandled error, and the guard that every callback entered by a
// system DLL wears. A C++ exception must never unwind through a frame of user32 (the
// dialog procedures run inside DialogBoxParamA, the progress pages' work inside a
// dispatched message), so each callback catches everything at its boundary, shows the
// report there and ends the process with exit code 1.
#include <exception>
#include <utility>

// What the program undoes before an unhandled error ends it (the setup: put an earlier
// installation back). Runs once, after the runtime has closed every file it opened
// (CloseAllOpenFiles); nullptr for nothing, the default.
using TFatalErrorCleanUp = void (*)() noexcept;
void SetFatalErrorCleanUp(TFatalErrorCleanUp CleanUp) noexcept;

// The exit code of a run that such an error ends: 1, unless an unattended run asks for the
// code a deployment tool reads as "failed and rolled back".
void SetFatalExitCode(int Code) noexcept;

// Closes every open file and runs the clean-up set above, then shows a task-modal box
// captioned "Application Error" with FormatExceptionReport's text (through ShowMessage:
// logged, and only logged where messages are suppressed) and calls ExitProcess with the
// code above. Accepts any exception; non-runtime ones are reported as "Exception".
[[noreturn]] void ReportUnhandledException(std::exception_ptr Error) noexcept;

// Runs Body; an escaping exception is reported and ends the process.
template <class Body>
auto GuardCallback(Body&& body) noexcept -> decltype(body()) {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        ReportUnhandledException(std::current_exception());
    }
}
