#pragma once
// The first page: proposes a destination directory, checks the entry, creates one level.
#include <windows.h>

#include <string>

INT_PTR CALLBACK DestinationPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);

// Accepts an entry that passed the character tests: true when the directory exists, or
// was created (one level) and could be made the current directory; then DestDir holds it.
// A folder it creates gets the rights of the program-files folder; one that existed keeps its own.
// At least two characters, an upper-case letter 'A'..'Z' as typed, then ':'.
bool EntryPassesCharacterTests(const std::string& Entry);
bool EnsureDestination(const std::string& Path);
// What the page says when the folder cannot be held for the run (it is, or lies below, a
// junction or symbolic link, or leads elsewhere): one sentence that names it. The page stays.
std::string DestinationRefusedMessage(const std::string& Folder, const std::string& Fault);
// Those rights, as a security descriptor string: Administrators and SYSTEM full control,
// Users read and execute, inherited by everything inside, nothing inherited from the parent.
extern const char* const ProgramFolderRights;
bool FolderPresent(const std::string& Path);
bool DrivePresent(char Letter);
bool NameHasWildcard(const std::string& Text);
// The directory that the page proposes: "RegDir" of an earlier installation, else the
// system's program-files directory joined with the product name.
std::string ProposedDirectory();
