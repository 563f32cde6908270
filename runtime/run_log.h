#pragma once
// The run's log (/LOG): plain text, one entry per event, written to the disk as the run goes
// so that a log cut off by a crash still tells where it stopped. Opened only through a held
// folder and checked on its handle: a link by its name, or above it, is never followed, and
// nothing is created or emptied before the check. Without a log every call is a no-op.
#include <string>

// Opens the log at Path (a relative one in the current folder), or where Path is "" in the
// user's TEMP folder under a new name that says Program ("Quorbel Setup") and the time. An
// existing file at Path is emptied first, once it is known to be a plain file of that name.
// False with Fault (one sentence naming the path) when it cannot be had.
bool OpenRunLog(const std::string& Path, const std::string& Program, std::string& Fault);
bool RunLogOpen() noexcept;
const std::string& RunLogPath() noexcept;
// One entry with the local time; the text may hold several lines.
void LogLine(const std::string& Text) noexcept;
void CloseRunLog() noexcept;
// The log's first lines, enough to tell one run from another: Program with its version
// ("Quorbel Setup 1.0"), the program's file, and the command line.
void LogRunStart(const std::string& Program, const char* CommandLine);
// The last line, with the exit code; closes the log. Returns Code.
int LogRunEnd(int Code) noexcept;
