#pragma once
// The journal of this run's changes, so that a run is all or nothing, also when it is cut
// off (power cut, the process ended, the session ended). It holds the files the run brings
// into being, the files it moves aside before replacing them, and the earlier values of the
// uninstall entry. Each step is written to the journal file and flushed to the disk before
// it takes effect (docs/run-journal.md), so the next start of setup.exe can finish or undo
// a run that never reached its end.
// The abort path rolls the journal back: what the run created goes, what it moved aside
// comes back, the uninstall entry is as it was. Success commits it: the moved-aside files
// go. A file that was there before the run and is only opened or read (an earlier .LIB, the
// setup's own folder) is never in it, so neither path touches it.
#include <windows.h>

#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "journal/journal_place.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"

// ---- where the journal lives ----
// The journal file of this run: the one chosen by UseJournalFile or StartJournal, else the
// first place (JournalPlaces) whose folder is missing or ours and holds no journal.
const std::string& JournalPath();
// Tests: this file, and only this one, is the journal to write and to look at.
void UseJournalFile(const std::string& Path);

// Starts this run's journal before its first change: makes the folder with its protected
// rights if needed, creates the file where none exists (never over another journal, never
// through a link), and records the run's destination folder. Raises EJournalWrite when it
// cannot; nothing has been changed then. A run whose first change comes without it starts
// the journal there, with the folder of that first file as the destination.
void StartJournal(const std::string& Destination);

// ---- recording ----
// A file the run is about to create (it does not exist). Recorded once per path.
void RecordCreatedFile(const std::string& Path);
// The file the run has just created at Path (RecordCreatedFile before): its identity goes
// into the journal, so that an undo deletes it only while it is still that file.
// FileCreateRecorded and RewriteRecorded do this themselves.
void RecordCreatedIdentity(const std::string& Path);
const std::vector<std::string>& CreatedFiles();

// Rewrite / FileCreate that first move an existing file aside (MoveAsideRecorded) and record
// a file that did not exist as created. Every file is made relative to its folder, held
// (held_folder.h), and only where nothing of its name is: never through a link. A link or
// a file with a second name by that name is neither set aside nor written (RewriteRecorded
// raises IoLinkedName; FileCreateRecorded fails with it as the last error). An existing
// file that cannot be moved aside (in use without delete sharing, no rename right) is
// replaced in place by RewriteRecorded, checked as a plain file of one name, and is in
// neither record: the run cannot give it back; FileCreateRecorded leaves it to the caller
// (OpenForWritingInPlace).
void RewriteRecorded(TFile& File, const std::string& Path);
HANDLE FileCreateRecorded(const std::string& Path);

// FileCreateRecorded for many files at once, for a run that makes them all before it writes
// any: every file that does not exist yet is recorded, then created, then its identity
// recorded, with two flushes of the journal in all (the records before the first file is
// made, the identities before the caller writes a byte) instead of two per file. Element i is the file at Paths[i], open as FileCreate opens it; or
// INVALID_HANDLE_VALUE where it could not be made, or where something by its name exists
// (or it is this run's own file already): the caller takes the one-by-one way for those.
std::vector<HANDLE> FileCreateRecordedAll(const std::vector<std::string>& Paths);

struct TMovedAside {
    std::string Original;  // where the earlier file was
    std::string Aside;     // where it is now, in the same folder
    TFileIdentity Identity;  // the file set aside: only it ever goes back
};
const std::vector<TMovedAside>& MovedAsideFiles();

// The first free name for moving Path aside, in Path's own folder:
// "~" + name + ".QuorbelSetup-" + counter + ".old", counting from 1. It is longer than any
// catalog name can be (19 bytes) and names nothing that exists.
std::string AsideName(const std::string& Path);

// Moves an existing file aside (a rename in its folder, no copy) and records the pair with
// the file's identity, so that only that file is ever renamed back. A rename that fails is
// recorded as failed and is never undone. False when there is no such file or the rename
// fails. A path that this run already created or moved aside is this run's own file and
// is not moved again.
bool MoveAsideRecorded(const std::string& Path);

// Undoes the latest move aside of Path at once: for a replacement that could not be made
// after all, so that the earlier file is where it was.
void PutBackMovedAside(const std::string& Path);

// A file the run is about to write over in place because it could not be set aside (held
// open by another program): it cannot be given back, and a start after a cut-off run says so.
void RecordWrittenInPlace(const std::string& Path);
// Opens the existing file Path for writing over it in place, through a handle checked as a
// plain file of one name in its held folder, and records it as written in place. On
// failure INVALID_HANDLE_VALUE with the runtime's I/O code in Code (IoLinkedName: a link
// or a second name by that name, never written through).
HANDLE OpenForWritingInPlace(const std::string& Path, int& Code);

// Records the values Names of Root\Key as they are now (or that they, or the key, do not
// exist), before the run writes them.
void RecordRegistryValues(HKEY Root, const std::string& Key, const std::vector<std::string>& Names);

// True from the run's first recorded change until its commit or roll-back: a run that
// ends now leaves work for the next start.
bool RunUnfinished();
// Told each time RunUnfinished() turns true or false. The driver sets it, so that the end of
// the Windows session is refused in between; the journal knows nothing of windows. Null: nobody.
extern void (*RunUnfinishedChanged)(bool Unfinished);

// Raised when the journal cannot be written: no step is taken without its record.
class EJournalWrite : public Exception {
public:
    EJournalWrite(const std::string& Path, DWORD Code);
    EJournalWrite(const std::string& Path, const std::string& Why);
    const char* ClassName() const override { return "EJournalWrite"; }
};

// ---- ending the run ----
// Abort: undoes every recorded step, newest first: created files are deleted, moved-aside
// files renamed back over whatever is at their place, registry values written back. Files
// must be closed first (CloseAllOpenFiles) or Windows refuses. Returns one line for each
// change that could not be undone (another program holds the file): the user must be told,
// since the earlier file then waits under its aside name; the journal file then stays, so
// that the next start tries again. Otherwise the journal file is gone afterwards.
// A created file that is no longer the one the run made (replaced since) is kept: see
// KeptByUndo.
std::vector<std::string> RollBack();
// The files the last RollBack or recovery kept although the run had created them, because
// another file has taken their place since: one line each, for the user.
const std::vector<std::string>& KeptByUndo();

// The first step of the commit: every file the run wrote, and the journal, reach the disk.
void FlushRecordedFiles();

// Success, after FlushRecordedFiles and the uninstall entry: records the commit and flushes
// it, deletes the moved-aside files (one that is still in use goes at the next restart),
// then removes the journal file.
void CommitJournal();
// The earlier files that the last commit could neither delete (in use) nor leave to the
// next start of Windows (their folder is one that other users can change): one line each,
// for the user.
const std::vector<std::string>& AsideFilesLeft();
// True when the last commit left an earlier file in use to the next start of Windows to
// delete: the installation is complete, and a restart finishes it.
bool RestartNeeded();
// Leaves the file (or empty folder) Path to the next start of Windows to delete, but only
// where its folder and every folder above it are ones that only administrators can change
// (a restart deletes by name, unchecked). False with Fault otherwise.
bool QueueDeleteAtRestart(const std::string& Path, std::string& Fault);

// ---- the next start ----
enum class TRecoveryOutcome {
    Nothing,      // no journal: no earlier run was cut off
    RolledBack,   // an unfinished run was undone completely
    Finished,     // a committed run's set-aside files were deleted
    Incomplete,   // some steps could not be undone (Left); the journal stays
    Unreadable,   // damaged, of another version, or cannot be opened: nothing touched
    Busy,         // another setup.exe is running and writing it: nothing touched
};

struct TRecovery {
    TRecoveryOutcome Outcome = TRecoveryOutcome::Nothing;
    std::string Path;               // the journal the outcome is about
    std::vector<std::string> Left;  // Incomplete: one line per step not undone
    std::vector<std::string> Lost;  // RolledBack: files written over in place, not kept
    std::vector<std::string> Kept;  // RolledBack: created files replaced since, kept
    std::string Fault;              // Unreadable: why
    bool OtherVersion = false;      // Unreadable: written by another version of the setup
    // One sentence for each journal that another user can have written: not read, not
    // touched; the run goes on with a journal at another place.
    std::vector<std::string> Foreign;
};

// Finishes or undoes the run each journal records (JournalPlaces, or the file of
// UseJournalFile), if there is one and it is ours and within a run's limits. Safe to
// repeat: every step checks what is there before it acts, so a recovery that is itself cut
// off is finished by the next one.
TRecovery RecoverUnfinishedRun();

// A committed journal found by FindJournals: deletes each set-aside file that is still the
// file the run set aside, then the journal and its folder when empty.
void FinishCommittedJournal(const TFoundJournal& Found);

// ---- tests ----
// Called after each step has taken effect; tests end the process there. Null in setup.exe.
enum class TJournalStep { Recorded, MovedAside, BeforeCommit, Committed, AsideDeleted, Undone };
extern void (*JournalStepHook)(TJournalStep Step, const std::string& Path);
