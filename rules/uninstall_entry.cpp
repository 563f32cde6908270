/*
 * Builds the Apps & features entry's values from the destination folder, the installed size and
 * the date, with the product's fixed texts taken from its configuration. UninstallEntryNames runs
 * the same builder once on placeholder arguments and keeps only the names, so the name list cannot
 * drift from the values that are written.
 */
#include "rules/uninstall_entry.h"

#include <algorithm>
#include <utility>

#include "product/setup_config.h"
#include "rules/setup_rules.h"

namespace {

// Value, kept within Low..High, as Count decimal digits.
std::string Digits(int Value, int Low, int High, int Count) {
    Value = std::clamp(Value, Low, High);
    std::string text(static_cast<size_t>(Count), '0');
    // Fills from the last digit backwards, and places left over stay '0', so Digits(7, 1, 12, 2)
    // gives "07"; the clamp keeps each value used here within Count digits.
    for (int i = Count - 1; i >= 0; --i, Value /= 10) text[static_cast<size_t>(i)] = static_cast<char>('0' + Value % 10);
    return text;
}

TEntryValue Text(const char* Name, std::string Value) { return {Name, TEntryValueType::Text, std::move(Value), 0}; }

TEntryValue Number(const char* Name, uint32_t Value) { return {Name, TEntryValueType::Number, "", Value}; }

}  // namespace

std::vector<TEntryValue> UninstallEntryValues(const std::string& DestDir, uint64_t InstalledBytes, int Year,
                                              int Month, int Day) {
    // Quoted: unquoted, a path with spaces below a folder that users can write would let
    // Windows start "C:\Program.exe" or the like in its place.
    const std::string uninstaller = "\"" + JoinPath(DestDir, UninstallerName) + "\"";
    // Rounds up to whole kilobytes: 1024 bytes give 1, 1025 give 2, and 0 gives 0.
    const uint64_t kilobytes = InstalledBytes / 1024 + (InstalledBytes % 1024 != 0 ? 1 : 0);
    return {
        Text("DisplayName", ProductName),
        Text("UnInstallString", uninstaller),
        Text("QuietUninstallString", uninstaller + " /VERYSILENT"),
        Text("DisplayVersion", ProductVersion),
        Text("Publisher", Publisher),
        Text("DisplayIcon", JoinPath(DestDir, MainProgramName) + ",0"),
        Text("InstallLocation", DestDir),
        Number("EstimatedSize", static_cast<uint32_t>(std::min<uint64_t>(kilobytes, MaxEstimatedSizeKb))),
        Text("InstallDate", Digits(Year, 1, 9999, 4) + Digits(Month, 1, 12, 2) + Digits(Day, 1, 31, 2)),
        Number("NoModify", 1),
        Number("NoRepair", 1),
    };
}

const std::vector<std::string>& UninstallEntryNames() {
    // Built once, on the first call; the initialisation of a function-local static is thread-safe.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const TEntryValue& value : UninstallEntryValues("C:\\", 0, 2000, 1, 1)) all.push_back(value.Name);
        return all;
    }();
    return names;
}
