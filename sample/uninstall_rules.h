#pragma once
// What UnInstal.Exe may remove, decided without touching the system: the installation's
// files from the catalog stamped behind the uninstaller, the Start-menu links that point
// at the installed main program, and the uninstall key when it names this uninstaller.
// The Win32 side (uninstaller.cpp) only carries these decisions out.
#include <functional>
#include <string>
#include <vector>

#include "distribution/catalog_format.h"
#include "product/setup_config.h"


struct TUninstallPlan {
    // Deleted now, in this order: the main program, then the catalog's files.
    std::vector<std::string> Files;
    // The running uninstaller itself, which Windows will not let it delete while it runs.
    std::string Self;
    // ".LIB" and ".DTP" files: the setup leaves existing ones alone, so one found here may
    // hold the user's own work from before this installation; they are never deleted.
    std::vector<std::string> Kept;
};

// The plan for an installation in InstallDir whose uninstaller is named SelfName there.
// Help files (".HLP") were written into WindowsDir\Help, or into InstallDir when the
// setup could not create them there; Exists tells which, so that a help file in the
// install folder is removed only when the Help folder's copy is missing.
// The catalog must pass CheckCatalog: a damaged list could name anything.
TUninstallPlan PlanUninstall(const TCatalog& Catalog, const std::string& InstallDir, const std::string& SelfName,
                             const std::string& WindowsDir, const std::function<bool(const std::string&)>& Exists);

// The checked catalog stamped behind the uninstaller, from the last bytes of its file.
// Returns "" or the reason why the uninstaller cannot trust it.
std::string ReadStampedCatalog(const std::vector<uint8_t>& Tail, TCatalog& Catalog);

// A path as Windows compares it: "/" as "\", repeated "\" and "." steps dropped, ".."
// steps applied, a trailing "\" dropped, ASCII letters upper-cased, quotes around it removed.
std::string ComparablePath(const std::string& Path);
bool SamePath(const std::string& A, const std::string& B);

// A Start-menu file the uninstaller looks into: a shell link by its extension ".LNK".
bool IsLinkFileName(const std::string& Name);

// The uninstall key belongs to this installation only when its "UnInstallString" names
// this very uninstaller; a second installation elsewhere keeps its own entry.
bool UninstallEntryIsOurs(const std::string& UninstallString, const std::string& SelfPath);

struct TUninstallOutcome {
    std::vector<std::string> Failed;  // "path: reason"
    std::vector<std::string> Kept;    // paths left on purpose
    std::vector<std::string> Notes;   // things the user should know, one line each
    bool SelfAtRestart = false;       // the uninstaller goes when Windows restarts
};

// A name that setup.exe gave an earlier file it set aside before replacing it:
// "~" + Name + ".QuorbelSetup-" + a number + ".old" (letters compared without case).
bool IsAsideNameOf(const std::string& Candidate, const std::string& Name);

// The message when setup.exe's journal shows a run that has not finished (still running,
// or cut off and not yet put back), or a journal that cannot be used (Fault not empty):
// nothing is removed then.
std::string UnfinishedRunMessage(const std::string& JournalPath, const std::string& Fault);

// The closing message.
std::string FormatUninstallReport(const TUninstallOutcome& Outcome);

// The Yes/No question before anything is removed.
std::string UninstallQuestion(const std::string& InstallDir);

// How a run of the uninstaller ended, and its exit code: interactive as it always was (0
// when everything went or the user said No, 1 when something stayed or nothing could be
// done); unattended (/SILENT, /VERYSILENT) Windows Installer's codes, as setup.exe's.
enum class TUninstallEnd { Done, Declined, Refused, AnotherRunning, BadCommandLine };
int UninstallExitCode(bool Unattended, TUninstallEnd End, const TUninstallOutcome& Outcome);
