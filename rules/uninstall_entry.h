#pragma once
// The product's entry in Apps & features: the values of the key UninstallParentKey\ProductName
// below HKEY_LOCAL_MACHINE. setup.exe writes them all at the commit; its journal records the
// earlier state of each first, and a journal's limits take exactly these names back
// (journal/journal_limits.h), so the two lists are one: UninstallEntryNames.
#include <cstdint>
#include <string>
#include <vector>

enum class TEntryValueType { Text, Number };  // REG_SZ, REG_DWORD

struct TEntryValue {
    std::string Name;
    TEntryValueType Type = TEntryValueType::Text;
    std::string Text;     // Text
    uint32_t Number = 0;  // Number
};

// The largest EstimatedSize, in KB (4 GB). A distribution's sizes are signed 32-bit, so an
// installation stays below 2 GB; the bound lets a journal refuse a planted value.
inline constexpr uint32_t MaxEstimatedSizeKb = 4u * 1024 * 1024;

// Every value of the entry, in the order written: DisplayName, UnInstallString (the
// uninstaller's path, quoted), QuietUninstallString (the same and " /VERYSILENT"),
// DisplayVersion, Publisher, DisplayIcon (the main program's path and ",0"), InstallLocation
// (DestDir), EstimatedSize (InstalledBytes in KB rounded up, at most MaxEstimatedSizeKb),
// InstallDate ("yyyymmdd"; each part kept within its range so that the value always has 8
// digits), NoModify = 1, NoRepair = 1.
std::vector<TEntryValue> UninstallEntryValues(const std::string& DestDir, uint64_t InstalledBytes, int Year,
                                              int Month, int Day);

// The names of all these values, in the same order.
const std::vector<std::string>& UninstallEntryNames();
