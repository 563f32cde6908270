#include "runtime/run_log.h"

#include <windows.h>

#include "runtime/held_folder.h"
#include "runtime/log_text.h"
#include "runtime/system_error.h"

namespace {

HANDLE Log = INVALID_HANDLE_VALUE;
std::string LogPath;

TLogTime Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

std::string TempFolder() {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return "";
    std::string folder(temp, length);
    char longer[MAX_PATH + 1] = {};
    const DWORD full = GetLongPathNameA(folder.c_str(), longer, sizeof longer);
    if (full != 0 && full < sizeof longer) folder = longer;
    if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

// Shared for reading: the one who deploys may follow the log while the run goes on.
constexpr ACCESS_MASK LogAccess = GENERIC_WRITE;
constexpr DWORD LogShare = FILE_SHARE_READ;

HANDLE OpenGiven(const std::string& Path, std::string& Fault) {
    DWORD error = 0;
    std::string why;
    HANDLE file = CreateNewHeldFile(Path, LogAccess, LogShare, error, why);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (why.empty() && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
        TFileState state;
        file = OpenHeldFile(Path, LogAccess, LogShare, state, why, error);
        // Emptied only now, through the handle that was checked.
        if (file != INVALID_HANDLE_VALUE && (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                                             !SetEndOfFile(file))) {
            error = GetLastError();
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
        if (file != INVALID_HANDLE_VALUE) return file;
    }
    Fault = "The log " + Path + " cannot be written: " +
            (why.empty() ? SystemErrorText(error) : why) + ".";
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool OpenRunLog(const std::string& Path, const std::string& Program, std::string& Fault) {
    Fault.clear();
    CloseRunLog();
    if (!Path.empty()) {
        // A name without its folder is taken in the current folder, as a command line means it.
        char full[MAX_PATH + 1] = {};
        const DWORD length = GetFullPathNameA(Path.c_str(), sizeof full, full, nullptr);
        const std::string path = length != 0 && length < sizeof full ? std::string(full, length) : Path;
        Log = OpenGiven(path, Fault);
        if (Log != INVALID_HANDLE_VALUE) LogPath = path;
        return Log != INVALID_HANDLE_VALUE;
    }
    const std::string folder = TempFolder();
    if (folder.empty()) {
        Fault = "The log cannot be written: the TEMP folder is not known.";
        return false;
    }
    const TLogTime start = Now();
    // A new name only: never one that is there, whatever it is.
    for (int serial = 1; serial <= 99; ++serial) {
        const std::string path = folder + "\\" + LogFileName(Program, start, serial);
        DWORD error = 0;
        std::string why;
        Log = CreateNewHeldFile(path, LogAccess, LogShare, error, why);
        if (Log != INVALID_HANDLE_VALUE) {
            LogPath = path;
            return true;
        }
        if (!why.empty() || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) {
            Fault = "The log " + path + " cannot be written: " + (why.empty() ? SystemErrorText(error) : why) + ".";
            return false;
        }
    }
    Fault = "The log cannot be written: every name for it in " + folder + " is taken.";
    return false;
}

bool RunLogOpen() noexcept { return Log != INVALID_HANDLE_VALUE; }

const std::string& RunLogPath() noexcept { return LogPath; }

void LogLine(const std::string& Text) noexcept {
    if (Log == INVALID_HANDLE_VALUE) return;
    try {
        const std::string line = LogLineText(Now(), Text);
        DWORD written = 0;
        // Straight to the system, no buffer of ours: what a crash cuts off is only what
        // had not happened yet.
        WriteFile(Log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // Out of memory for one line: the run goes on without it.
    }
}

void CloseRunLog() noexcept {
    if (Log != INVALID_HANDLE_VALUE) CloseHandle(Log);
    Log = INVALID_HANDLE_VALUE;
    LogPath.clear();
}

void LogRunStart(const std::string& Program, const char* CommandLine) {
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, sizeof own);
    LogLine(Program + " started: " + own);
    LogLine(std::string("Command line: ") + (CommandLine != nullptr ? CommandLine : ""));
}

int LogRunEnd(int Code) noexcept {
    try {
        LogLine("The run ends with exit code " + std::to_string(Code) + ".");
    } catch (...) {
        // Out of memory for the line: the code is still the code.
    }
    CloseRunLog();
    return Code;
}
