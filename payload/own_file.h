#pragma once
// setup.exe's own file, opened as the program's first act and held to the end of the
// process, and the evidence that it is the file the running image was mapped from.
// Everything setup.exe reads from its own file (the catalog, the check block, where the
// signature lies) is read through this one handle (ReadCatalog in payload/catalog.h), never
// again by name: a running program may be renamed and another file put in its place.
// The handle lets others read only: while it is held, no one can open the file for
// writing or for deleting, so it cannot be written, renamed, deleted or replaced.
// docs/security.md says what remains possible before the first act.
#include <windows.h>

#include <cstdint>
#include <string>

#include "distribution/image_match.h"

// What the system answered when asked whether two mapped views are of the same file.
enum class TFileIdentity : uint8_t {
    Same,       // the file is the one the image was mapped from
    Different,  // another file, whatever its bytes
    Unknown,    // the system cannot say (no NtAreMappedFilesTheSame, or an answer other than those two)
};

struct TOwnFileEvidence {
    TFileIdentity Identity = TFileIdentity::Unknown;
    TImageComparison Compared;  // the bytes compared with the running image
    std::string Fault;          // "" when the file passed, else one line as CompareFileWithImage words it
};

// Opens the file the process was started from (GetModuleFileNameW) for reading, sharing
// read only, and keeps the handle until the process ends. Never throws and shows nothing:
// call it first in the entry point. A second call changes nothing.
void OpenOwnFile() noexcept;

// "" when the held file is the running image's file; else the one sentence for the user,
// which names the file: one that could not be opened (another program holds it for
// writing or deleting, it was renamed before the first act) or one that is not the image
// that runs. Judged once (the first call), after which the same answer comes back.
std::string JudgeOwnFile();

// The held handle, INVALID_HANDLE_VALUE when none is held (OpenOwnFile not called, or it failed).
HANDLE OwnFileHandle();
// The path it was opened by, in the ANSI code page (for messages).
const std::string& OwnFilePath();

// The evidence for any file held open with read access against the running image: the
// identity where the system can tell it (unless AskIdentity is false), then the bytes.
// The tests' way in.
TOwnFileEvidence CompareWithRunningImage(HANDLE File, bool AskIdentity = true);
// The same against any image mapped in this process (a module loaded at another address).
TOwnFileEvidence CompareWithImage(HANDLE File, HMODULE Image, bool AskIdentity = true);

// JudgeOwnFile's sentence for the file at Path: it could not be opened (OpenError, a Win32
// code, when not 0), or it is not the running program (Fault, as TOwnFileEvidence words it).
std::string OwnFileRefusal(const std::string& Path, DWORD OpenError, const std::string& Fault);
