#pragma once
// The journal of this run's file changes, so that a run is all or nothing. It holds the
// files the run brought into being and the files it moved aside before replacing them.
// The abort path rolls the journal back: what the run created goes, what it moved aside
// comes back. Success commits it: the moved-aside files go. A file that was there before
// the run and is only opened or read (an earlier .LIB, the setup's own folder) is never in
// it, so neither path touches it.
#include <windows.h>

#include <string>
#include <vector>

#include "runtime/file_io.h"

// A file the run created (it did not exist before). Recorded once per path.
void RecordCreatedFile(const std::string& Path);
const std::vector<std::string>& CreatedFiles();

// Rewrite / FileCreate that first move an existing file aside (MoveAsideRecorded) and record
// a file that did not exist as created. An existing file that cannot be moved aside (in use
// without delete sharing, no rename right) is replaced in place as before and is in neither
// record: the run cannot give it back.
void RewriteRecorded(TFile& File, const std::string& Path);
HANDLE FileCreateRecorded(const std::string& Path);

struct TMovedAside {
    std::string Original;  // where the earlier file was
    std::string Aside;     // where it is now, in the same folder
};
const std::vector<TMovedAside>& MovedAsideFiles();

// The first free name for moving Path aside, in Path's own folder:
// "~" + name + ".QuorbelSetup-" + counter + ".old", counting from 1. It is longer than any
// catalog name can be (19 bytes) and names nothing that exists.
std::string AsideName(const std::string& Path);

// Moves an existing file aside (a rename in its folder, no copy) and records the pair.
// False, with nothing recorded, when there is no such file or the rename fails. A path that
// this run already created or moved aside is this run's own file and is not moved again.
bool MoveAsideRecorded(const std::string& Path);

// Undoes the latest move aside of Path at once: for a replacement that could not be made
// after all, so that the earlier file is where it was and nothing is recorded for it.
void PutBackMovedAside(const std::string& Path);

// Abort: deletes the created files (newest first), then moves the moved-aside files back
// over whatever is at their place (newest first). The journal is empty afterwards. Files
// must be closed first (CloseAllOpenFiles) or Windows refuses. Returns one line for each
// change that could not be undone (another program holds the file): the user must be told,
// since the earlier file then waits under its aside name.
std::vector<std::string> RollBack();

// Success: deletes the moved-aside files; one that is still in use goes at the next
// restart. The journal is empty afterwards.
void CommitJournal();
