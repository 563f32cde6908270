#pragma once
// Where setup.exe keeps the journal of a run, and where the next start and the uninstaller
// look for it: <all users' application data>\Quorbel Setup\Run.journal (the Windows
// folder on a system without that folder). One place on the machine, since a run changes
// the whole machine (HKEY_LOCAL_MACHINE, the Windows Help folder) and the next start may
// choose another destination or be made by another administrator; a folder of our own,
// named after the product, so that no user file can take the journal's name.
#include <string>

std::string DefaultJournalPath();
