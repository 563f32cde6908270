#pragma once
// What another user of the machine, or another program, can do to a file that setup.exe
// or the uninstaller later reads: for the tests of the journal's checks.
#include <string>
#include <vector>

#include "journal/journal_format.h"

// The identity a run records for a file (journal_format.h); all zero when there is none.
TFileIdentity FileIdentityOf(const std::string& Path);

// Runs a Unix command under Wine with the Unix names of Paths appended ("/bin/chmod o+w",
// "/bin/ln -s"): Wine derives a file's access entries from its mode bits and shows a
// symbolic link as a reparse point. A failure of the test when it cannot start it; Wine
// reports no exit code, so the caller checks the effect.
void RunUnix(const std::string& Command, const std::vector<std::string>& Paths);
