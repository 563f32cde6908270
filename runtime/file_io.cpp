#include "runtime/file_io.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "runtime/errors.h"

int FileMode = 2;

namespace {

std::vector<HANDLE> OpenHandles;

// False when the handle could not be remembered (no memory): the caller closes it again.
bool Remember(HANDLE Handle) noexcept {
    try {
        OpenHandles.push_back(Handle);
        return true;
    } catch (...) {
        return false;
    }
}

void Forget(HANDLE Handle) noexcept {
    const auto found = std::find(OpenHandles.rbegin(), OpenHandles.rend(), Handle);
    if (found != OpenHandles.rend()) OpenHandles.erase(std::next(found).base());
}

// Runtime codes beyond those of errors.h, as a classic runtime numbers them.
enum : int {
    IoInvalidAccess = 12,       // open mode other than 0, 1, 2
    IoFileNotOpen = 103,
    IoInvalidParameter = 87,    // a negative count
    IoNegativeSeek = 131,
    IoSizeOverflow = 534,       // a file too large for a signed 32-bit size
};

// The runtime code for the last Win32 failure: the system's own number, except that both
// "disk full" errors become 101 so that the report says "Disk full".
int LastIoCode() {
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return IoDiskFull;
    case ERROR_SUCCESS: return IoAccessDenied;  // a failure without a reason; never seen in practice
    default: return static_cast<int>(error);
    }
}

// The report names the code that called the routine, so each public routine passes its
// own return address down as At.
[[noreturn]] void Raise(int Code, const void* At) {
    EInOutError error(Code);
    error.Address = At;
    throw error;
}

[[noreturn]] void RaiseLastIoError(const void* At) {
    Raise(LastIoCode(), At);
}

void RequireOpen(const TFile& File, const void* At) {
    if (!File.IsOpen()) Raise(IoFileNotOpen, At);
}

void RequireCount(int32_t Count, const void* At) {
    if (Count < 0) Raise(IoInvalidParameter, At);
}

// Record files may be read and written by others meanwhile, as the classic runtime allows.
constexpr DWORD RecordFileShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

void OpenRecordFile(TFile& File, const std::string& Path, DWORD Access, DWORD Disposition, const void* At) {
    // Opening again an open variable first lets go of the old file.
    if (File.IsOpen()) {
        Forget(File.Handle);
        CloseHandle(File.Handle);
        File.Handle = INVALID_HANDLE_VALUE;
    }
    const HANDLE handle =
        CreateFileA(Path.c_str(), Access, RecordFileShare, nullptr, Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) RaiseLastIoError(At);
    if (!Remember(handle)) {
        CloseHandle(handle);
        throw EOutOfMemory();
    }
    File.Handle = handle;
    File.Path = Path;
}

// Reads until Count bytes arrived or the file ends; false on a system failure.
bool ReadFully(HANDLE Handle, void* Buffer, int32_t Count, int32_t& Got) {
    Got = 0;
    auto* bytes = static_cast<char*>(Buffer);
    while (Got < Count) {
        DWORD read = 0;
        if (!ReadFile(Handle, bytes + Got, static_cast<DWORD>(Count - Got), &read, nullptr)) return false;
        if (read == 0) break;
        Got += static_cast<int32_t>(read);
    }
    return true;
}

bool WriteFully(HANDLE Handle, const void* Buffer, int32_t Count, int32_t& Put) {
    Put = 0;
    const auto* bytes = static_cast<const char*>(Buffer);
    while (Put < Count) {
        DWORD written = 0;
        if (!WriteFile(Handle, bytes + Put, static_cast<DWORD>(Count - Put), &written, nullptr)) return false;
        if (written == 0) break;
        Put += static_cast<int32_t>(written);
    }
    return true;
}

int32_t ReadSome(TFile& File, void* Buffer, int32_t Count, const void* At) {
    RequireOpen(File, At);
    RequireCount(Count, At);
    int32_t got = 0;
    if (!ReadFully(File.Handle, Buffer, Count, got)) RaiseLastIoError(At);
    return got;
}

int32_t Position(TFile& File, const void* At) {
    RequireOpen(File, At);
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = SetFilePointer(File.Handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) RaiseLastIoError(At);
    if (high != 0 || low > static_cast<DWORD>(INT32_MAX)) Raise(IoSizeOverflow, At);
    return static_cast<int32_t>(low);
}

int32_t Size(TFile& File, const void* At) {
    RequireOpen(File, At);
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(File.Handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) RaiseLastIoError(At);
    // A size that a signed 32-bit count cannot hold would turn negative and mislead every caller.
    if (high != 0 || low > static_cast<DWORD>(INT32_MAX)) Raise(IoSizeOverflow, At);
    return static_cast<int32_t>(low);
}

// The handle-level routines report failure by result: a handle that cannot be remembered
// is closed again and counts as not opened.
HANDLE Remembered(HANDLE Handle) noexcept {
    if (Handle == INVALID_HANDLE_VALUE || Remember(Handle)) return Handle;
    CloseHandle(Handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
}

#define CALLER __builtin_return_address(0)

}  // namespace

void Reset(TFile& File, const std::string& Path) {
    static constexpr DWORD Access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    const int mode = FileMode & 3;
    if (mode > 2) Raise(IoInvalidAccess, CALLER);
    OpenRecordFile(File, Path, Access[mode], OPEN_EXISTING, CALLER);
}

void Rewrite(TFile& File, const std::string& Path) {
    OpenRecordFile(File, Path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, CALLER);
}

void BlockRead(TFile& File, void* Buffer, int32_t Count) {
    if (ReadSome(File, Buffer, Count, CALLER) != Count) Raise(IoReadBeyondEnd, CALLER);
}

int32_t BlockReadSome(TFile& File, void* Buffer, int32_t Count) {
    return ReadSome(File, Buffer, Count, CALLER);
}

void BlockWrite(TFile& File, const void* Buffer, int32_t Count) {
    RequireOpen(File, CALLER);
    RequireCount(Count, CALLER);
    int32_t put = 0;
    if (!WriteFully(File.Handle, Buffer, Count, put)) RaiseLastIoError(CALLER);
    if (put != Count) Raise(IoDiskFull, CALLER);
}

void Seek(TFile& File, int32_t Position) {
    RequireOpen(File, CALLER);
    if (Position < 0) Raise(IoNegativeSeek, CALLER);
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    if (SetFilePointer(File.Handle, Position, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS)
        RaiseLastIoError(CALLER);
}

int32_t FileSize(TFile& File) {
    return Size(File, CALLER);
}

int32_t FilePos(TFile& File) {
    return Position(File, CALLER);
}

bool Eof(TFile& File) {
    return Position(File, CALLER) >= Size(File, CALLER);
}

void Truncate(TFile& File) {
    RequireOpen(File, CALLER);
    if (!SetEndOfFile(File.Handle)) RaiseLastIoError(CALLER);
}

void CloseFile(TFile& File) {
    RequireOpen(File, CALLER);
    const HANDLE handle = File.Handle;
    // The variable counts as closed even when the system reports a failure.
    File.Handle = INVALID_HANDLE_VALUE;
    Forget(handle);
    if (!CloseHandle(handle)) RaiseLastIoError(CALLER);
}

HANDLE FileOpen(const std::string& Path, uint32_t Mode) {
    static constexpr DWORD Access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    // Sharing by the mode's bits 4 to 6; no sharing bits (the compatibility mode) shares
    // nothing, like fmShareExclusive: a plain open for reading keeps the file to itself.
    static constexpr DWORD Share[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
    const uint32_t access = Mode & 3;
    const uint32_t share = (Mode & 0xF0) >> 4;
    if (access > 2 || share > 4) return INVALID_HANDLE_VALUE;
    return Remembered(CreateFileA(Path.c_str(), Access[access], Share[share], nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

HANDLE FileCreate(const std::string& Path) {
    return Remembered(CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

int32_t FileRead(HANDLE Handle, void* Buffer, int32_t Count) {
    if (Count < 0) return -1;
    DWORD read = 0;
    if (!ReadFile(Handle, Buffer, static_cast<DWORD>(Count), &read, nullptr)) return -1;
    return static_cast<int32_t>(read);
}

int32_t FileWrite(HANDLE Handle, const void* Buffer, int32_t Count) {
    if (Count < 0) return -1;
    DWORD written = 0;
    if (!WriteFile(Handle, Buffer, static_cast<DWORD>(Count), &written, nullptr)) return -1;
    return static_cast<int32_t>(written);
}

void FileClose(HANDLE Handle) {
    Forget(Handle);
    CloseHandle(Handle);
}

HANDLE RememberOpenFile(HANDLE Handle) noexcept { return Remembered(Handle); }

void CloseAllOpenFiles() noexcept {
    for (const HANDLE handle : OpenHandles) CloseHandle(handle);
    OpenHandles.clear();
}

int OpenFileCount() noexcept { return static_cast<int>(OpenHandles.size()); }

bool FileExists(const std::string& Path) {
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
