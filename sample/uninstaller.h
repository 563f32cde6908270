#pragma once
// UnInstal.Exe's work on the system: asks, removes what the plan of uninstall_rules.h
// names, and says what it could not remove.
#include <string>
#include <vector>

struct TUninstallSetting {
    std::string SelfPath;        // the uninstaller's own file, with the catalog behind it
    std::string WindowsDir;      // the Help folder below it holds the help files
    std::string ProgramsFolder;  // the Start-menu Programs folder; "" when unknown
    std::vector<std::string> JournalPaths;  // where setup.exe keeps the journal of a run
    bool Unattended = false;  // /SILENT, /VERYSILENT: the switch is the answer to the question
};

// The running program's file, the Windows folder and the current user's Programs folder.
TUninstallSetting SystemUninstallSetting();

// Reads the catalog behind SelfPath, refuses while a run of setup.exe is unfinished, asks
// the user, and only after Yes finishes what a committed run left (its set-aside files) and
// removes the installation that lives in SelfPath's folder with the files setup.exe set
// aside there. A journal is acted on only after the checks setup.exe makes (a foreign one
// is named and left alone). Every message goes through ShowMessage (logged, and only
// logged where messages are suppressed). Exit code: UninstallExitCode (uninstall_rules.h).
int RunUninstall(const TUninstallSetting& Setting);

inline constexpr const char* UninstallCaption = "Quorbel Uninstall";
