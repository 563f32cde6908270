#pragma once
// The runtime's file routines over kernel32: files of 1-byte records with a process-wide
// open mode, and handle-level routines that report failure by result instead of raising.
#include <windows.h>

#include <cstdint>
#include <string>

// How Reset opens an existing file: 0 read only, 1 write only, 2 read and write.
// 2 at start-up; the progress pages set it before they open files and restore it after.
extern int FileMode;

// A file of 1-byte records. Every routine below raises EInOutError on failure.
struct TFile {
    HANDLE Handle = INVALID_HANDLE_VALUE;
    std::string Path;
    bool IsOpen() const { return Handle != INVALID_HANDLE_VALUE; }
};

void Reset(TFile& File, const std::string& Path);    // open existing, mode FileMode
void Rewrite(TFile& File, const std::string& Path);  // create or replace, read and write
// Reads exactly Count bytes; fewer raises "Read beyond end of file" (100).
void BlockRead(TFile& File, void* Buffer, int32_t Count);
// Reads up to Count bytes and returns how many arrived (0 at the end of the file).
int32_t BlockReadSome(TFile& File, void* Buffer, int32_t Count);
// Writes exactly Count bytes; a short write raises "Disk full" (101).
void BlockWrite(TFile& File, const void* Buffer, int32_t Count);
void Seek(TFile& File, int32_t Position);
int32_t FileSize(TFile& File);
int32_t FilePos(TFile& File);
bool Eof(TFile& File);
void Truncate(TFile& File);  // cuts the file at the current position
void CloseFile(TFile& File);

// Handle-level routines: INVALID_HANDLE_VALUE or -1 on failure, never an exception.
// FileOpen's mode is an access (low 2 bits) or'ed with one sharing value; without a sharing
// value (the compatibility mode) the file is not shared, exactly as with fmShareExclusive.
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
};
HANDLE FileOpen(const std::string& Path, uint32_t Mode);
HANDLE FileCreate(const std::string& Path);  // replaces, read and write, not shared
int32_t FileRead(HANDLE Handle, void* Buffer, int32_t Count);         // count, 0 at end, -1
int32_t FileWrite(HANDLE Handle, const void* Buffer, int32_t Count);  // count, -1
void FileClose(HANDLE Handle);
// Adds a handle opened elsewhere (held_folder.h) to those that CloseAllOpenFiles closes;
// INVALID_HANDLE_VALUE (the handle closed again) when it cannot be remembered.
HANDLE RememberOpenFile(HANDLE Handle) noexcept;

// Every handle the routines above opened and that CloseFile / FileClose have not closed yet
// (close them only through those). Windows neither deletes nor renames over a file while a
// handle is open on it, so the fatal-error path closes them all before it puts an earlier
// installation back. The TFile variables and handles are stale afterwards.
void CloseAllOpenFiles() noexcept;
int OpenFileCount() noexcept;

// True for an existing file; false for a directory or nothing.
bool FileExists(const std::string& Path);
