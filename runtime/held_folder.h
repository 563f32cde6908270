#pragma once
// The one way the elevated programs touch a file in a folder they write in: the folder is
// opened once, checked (no link at it or above it, leading to the path the user confirmed),
// and held without delete sharing until the run ends, so that it can be neither renamed
// nor replaced meanwhile; every file in it is then created, opened, renamed and deleted
// relative to that handle (NtCreateFile with RootDirectory, FileRenameInformation,
// FileDispositionInformation), and checked on the very handle that acts. A name that a
// link or a second name leads through is never written, set aside or deleted.
// The decisions are portable (file_checks.h); this is the Win32 half.
#include <windows.h>

#include <cstdint>
#include <string>

#include "runtime/file_checks.h"

// What a handle says about the file it is open on; the identity a journal records.
struct TFileState {
    uint32_t Attributes = 0;
    uint32_t Links = 0;
    uint32_t Volume = 0;      // the volume's serial number
    uint64_t Index = 0;       // the file's number on that volume
    uint64_t Size = 0;
    uint64_t WriteTime = 0;   // the last write, as a FILETIME
};

// Opens and checks Folder and holds it until ReleaseHeldFolders; a folder held already is
// not opened again. False with Fault (one clause, to follow the folder's name) when it is
// missing, is or lies below a link, or leads elsewhere.
// Linked, when given, tells a folder that is, lies below or leads through a link (the
// fault a user must be told of) from one that cannot be opened at all.
bool HoldFolder(const std::string& Folder, std::string& Fault, bool* Linked = nullptr);
// True when Folder is held (by this path, without a trailing separator, any case).
bool FolderHeld(const std::string& Folder);
// Lets go of every held folder: the run is over.
void ReleaseHeldFolders() noexcept;
// For work that holds folders of its own inside a longer one (the recovery of an earlier
// run): how many are held now, and letting go of those held since.
size_t HeldFolderCount() noexcept;
void ReleaseHeldFoldersAfter(size_t Count) noexcept;

// Creates the file Path (its folder held first, through HoldFolder) where nothing of its
// name exists, never through a link: read, write and delete access, shared with nobody.
// The handle is one of file_io's (CloseAllOpenFiles closes it). INVALID_HANDLE_VALUE with
// the system's Error, or with Fault set (the folder cannot be held; Error is 0 then).
HANDLE CreateHeldFile(const std::string& Path, DWORD& Error, std::string& Fault);
// The same with the access and sharing asked for, and a handle that is not one of
// file_io's (close it with CloseHandle): for files that outlive the run's own, its log.
HANDLE CreateNewHeldFile(const std::string& Path, ACCESS_MASK Access, DWORD Share, DWORD& Error, std::string& Fault);

// Opens the existing file Path itself (a link by that name is not followed where Windows
// can say so, and is refused where it cannot) and checks the handle (JudgeOpenedFile).
// Access gets SYNCHRONIZE and FILE_READ_ATTRIBUTES added. The handle is not one of
// file_io's: close it with CloseHandle. INVALID_HANDLE_VALUE with Error (nothing of that
// name: ERROR_FILE_NOT_FOUND) or with Fault (there is something, but not a plain file that
// may be acted on; Error is 0; State.Attributes tell a folder).
HANDLE OpenHeldFile(const std::string& Path, ACCESS_MASK Access, DWORD Share, TFileState& State, std::string& Fault,
                    DWORD& Error);

// True when anything by the name Path exists (a file, a folder, a link), looked at
// relative to its held folder.
bool HeldNameTaken(const std::string& Path);

// Renames the open file File (opened with DELETE access) to NewPath, in the same held
// folder; an existing file of that name is replaced only when Replace.
bool RenameHeldFile(HANDLE File, const std::string& NewPath, bool Replace, DWORD& Error);
// Deletes the open file File (opened with DELETE access): it goes when its last handle closes.
bool DeleteHeldFile(HANDLE File, DWORD& Error);
// Clears the read-only attribute of the open file File (opened with FILE_WRITE_ATTRIBUTES).
bool ClearReadOnlyHeld(HANDLE File, DWORD& Error);

// The state of an open handle, from the handle alone (no name is looked up again).
bool StateOfHandle(HANDLE File, TFileState& State);

// Windows 11's redirection guard (ProcessRedirectionTrustPolicy), a second line behind the
// checks above: the system then refuses to follow, for this process, a junction that a
// non-administrator made. Switched on where the system has it; true when it is on.
bool EnableRedirectionGuard() noexcept;

// Tests: called with the folder's path after it is opened and checked, before it is kept;
// a test swaps the folder for a link there. Null in the programs.
extern void (*HeldFolderHook)(const std::string& Folder);
