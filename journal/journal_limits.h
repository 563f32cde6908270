#pragma once
// What a run of this setup can have done, so that a journal claiming anything else is not
// acted on. setup.exe and the uninstaller run as an administrator, and a journal's records
// name files to delete and rename and registry values to write: a record outside these
// limits makes the whole journal foreign, whoever wrote it. Pure rules: the Win32 side
// (run_journal.cpp) supplies the folders as the machine has them.
#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "rules/local_path.h"  // CheckLocalPath: the files a record may name

// The places of this machine where a run writes besides its destination (which the journal
// itself names in its first record).
struct TJournalLimits {
    std::string HelpFolder;                    // <Windows folder>\Help: the help files
    std::vector<std::string> ProgramsFolders;  // the Start-menu Programs folders: the link
};

// The registry value data a record may carry back: the entry's texts are paths and names.
inline constexpr size_t MaxRegistryValueBytes = 2048;
// The predefined key HKEY_LOCAL_MACHINE as a record holds it.
inline constexpr uint32_t LocalMachineRoot = 0x80000002u;
inline constexpr uint32_t RegistryStringType = 1;  // REG_SZ
inline constexpr uint32_t RegistryNumberType = 4;  // REG_DWORD (little-endian)

// "" when every record of a read journal (Unfinished or Committed) lies within what a run
// can have done; else the first record outside, for a person. Files: a local absolute path
// whose file name the run writes (the archive, the main program, a catalog name, the link)
// or that name's set-aside form, in the same folder: the destination, the Help folder (help
// files), or a Programs folder (the link). The registry: the uninstall entry below
// HKEY_LOCAL_MACHINE, the values of UninstallEntryNames only (rules/uninstall_entry.h), each
// at most once, each as this setup writes it: DisplayName, UnInstallString,
// QuietUninstallString, DisplayVersion, Publisher, DisplayIcon and InstallLocation REG_SZ of
// at most MaxRegistryValueBytes; InstallDate REG_SZ of 8 decimal digits (and its closing NUL);
// EstimatedSize REG_DWORD of at most MaxEstimatedSizeKb; NoModify and NoRepair REG_DWORD 0 or 1.
// A value absent before the run has no type and no data.
std::string CheckJournalLimits(const TJournalContents& Contents, const TJournalLimits& Limits);

// The file name that Aside sets aside ("~" + name + ".QuorbelSetup-" + number + ".old"),
// or "" when it is no such name.
std::string AsideOriginalName(const std::string& Aside);
