#pragma once
// Where setup.exe keeps the journal of a run, where the next start and the uninstaller look
// for it, and the checks that make a journal found there one that only an administrator can
// have written (docs/run-journal.md, docs/security.md).
//
// Two places, looked at in this order:
//   <all users' application data>\Quorbel Setup\Run.journal (the first choice),
//   <Windows folder>\Quorbel Setup\Run.journal (when the first folder is foreign).
// One place on the machine, since a run changes the whole machine (HKEY_LOCAL_MACHINE, the
// Windows Help folder) and the next start may choose another destination or be made by
// another administrator; a folder of our own, made with rights for SYSTEM and the
// Administrators only. Every user may create a folder in the first place's parent, so one
// there may be another user's; none but an administrator can create one in the Windows
// folder, so a folder there that fails the checks was made so by an administrator.
#include <windows.h>

#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "journal/journal_limits.h"

inline constexpr const char* JournalFileName = "Run.journal";

// The journal file of each place, in the order they are looked at.
std::vector<std::string> JournalPlaces();
// Tests: the places JournalPlaces gives instead of the machine's (empty: the machine's).
extern std::vector<std::string> JournalPlacesOverride;
// Tests: called by StartJournal with a place's folder between its look at the folder and
// the making of the folder and the file, where another user may make or remove it.
extern void (*JournalPlaceLookedAt)(const std::string& Folder);
// The first of them.
std::string DefaultJournalPath();

// The folders where a run writes besides its destination, as this machine has them.
TJournalLimits MachineJournalLimits();

enum class TTrust {
    Missing,  // nothing by that name
    Ours,     // a folder (or file) that only SYSTEM, the Administrators and this user can change
    Foreign,  // anything else: another owner, a right to change it for another, a link
};

// A folder of the journal: a real folder, no reparse point (junction, symbolic link, mount
// point) and no name that leads elsewhere, owned by the Administrators, SYSTEM or the user
// running this program, with no access entry that lets anybody else write in it, delete it
// or change its rights or owner. The user counts only where its token makes its objects
// its own (TokenOwner == TokenUser; journal/owner_rule.h): with a split administrator
// token, what the user owns was made by its unelevated processes. Fault says why it is
// foreign.
TTrust CheckJournalFolder(const std::string& Folder, std::string& Fault);

// Opens a journal file for reading, never through a reparse point, and checks the opened
// file as CheckJournalFolder checks its folder (and that it has no second name). The
// folder must have been checked first. INVALID_HANDLE_VALUE with Error set (the file
// cannot be opened: ERROR_SHARING_VIOLATION while a run writes it) or with Fault set (it
// is foreign; Error is 0 then).
HANDLE OpenJournalForReading(const std::string& Path, DWORD Share, std::string& Fault, DWORD& Error);

// Creates the journal's folder with rights for SYSTEM and the Administrators only, owned
// by the Administrators, inheriting nothing. True when it exists afterwards and is ours.
bool MakeJournalFolder(const std::string& Folder, std::string& Fault);

// The journal found at one place, read and judged; nothing at the place is changed.
struct TFoundJournal {
    enum class TState {
        Ours,        // read; Contents holds it, and its records are within a run's limits
        Foreign,     // another user can have written it: never read, changed or deleted
        Busy,        // a run holds it open for writing right now
        Unreadable,  // ours, but it cannot be read, is damaged or of another version
    };
    std::string Path;
    TState State = TState::Ours;
    std::string Fault;  // Foreign, Unreadable: why
    bool OtherVersion = false;
    TJournalContents Contents;
};

// The journals at Places (JournalPlaces(), or a test's file), none where there is no file.
// Share: how each file is opened (a run writing it shares reading only).
std::vector<TFoundJournal> FindJournals(const std::vector<std::string>& Places, DWORD Share);

// Tests: the limits to judge records by instead of MachineJournalLimits (null: the machine's).
extern const TJournalLimits* JournalLimitsOverride;

// The one sentence a person reads about a foreign journal: which file, and what an
// administrator can do.
std::string ForeignJournalMessage(const TFoundJournal& Found);

// The folder part of a path (without its last separator).
std::string JournalFolderOf(const std::string& Path);
