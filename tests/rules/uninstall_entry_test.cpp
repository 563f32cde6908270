// The Apps & features entry: what it shows and what it starts. Its commands run as the
// administrator who removes the product, so the uninstaller's path is quoted whatever folder
// it lies in.
#include "rules/uninstall_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct TWantValue {
    const char* Name;
    const char* Text;  // nullptr: a number
    uint32_t Number;
};

void ExpectEntry(const std::vector<TEntryValue>& Got, const std::vector<TWantValue>& Want) {
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t i = 0; i < Want.size(); ++i) {
        EXPECT_EQ(Got[i].Name, Want[i].Name) << "value " << i;
        if (Want[i].Text != nullptr) {
            EXPECT_EQ(Got[i].Type, TEntryValueType::Text) << Want[i].Name;
            EXPECT_EQ(Got[i].Text, Want[i].Text) << Want[i].Name;
        } else {
            EXPECT_EQ(Got[i].Type, TEntryValueType::Number) << Want[i].Name;
            EXPECT_EQ(Got[i].Number, Want[i].Number) << Want[i].Name;
        }
    }
}

TEST(UninstallEntry, EveryValueInTheOrderWritten) {
    ExpectEntry(UninstallEntryValues("C:\\Program Files\\Quorbel", 5 * 1024 * 1024 + 1, 2024, 3, 9),
                {{"DisplayName", "Quorbel", 0},
                 {"UnInstallString", "\"C:\\Program Files\\Quorbel\\UnInstal.Exe\"", 0},
                 {"QuietUninstallString", "\"C:\\Program Files\\Quorbel\\UnInstal.Exe\" /VERYSILENT", 0},
                 {"DisplayVersion", "1.0", 0},
                 {"Publisher", "Halderon Software Ltd.", 0},
                 {"DisplayIcon", "C:\\Program Files\\Quorbel\\Tamrisk.Exe,0", 0},
                 {"InstallLocation", "C:\\Program Files\\Quorbel", 0},
                 {"EstimatedSize", nullptr, 5 * 1024 + 1},
                 {"InstallDate", "20240309", 0},
                 {"NoModify", nullptr, 1},
                 {"NoRepair", nullptr, 1}});
    // A drive's root, or a folder named with its closing separator: one backslash before the name.
    for (const char* root : {"D:\\", "D:\\Games\\"}) {
        const std::vector<TEntryValue> entry = UninstallEntryValues(root, 0, 2024, 12, 31);
        const std::string folder = root;
        EXPECT_EQ(entry[1].Text, "\"" + folder + "UnInstal.Exe\"");
        EXPECT_EQ(entry[5].Text, folder + "Tamrisk.Exe,0");
        EXPECT_EQ(entry[6].Text, folder);
    }
}

TEST(UninstallEntry, NamesAreThoseOfTheValues) {
    const std::vector<TEntryValue> values = UninstallEntryValues("C:\\Quorbel", 1, 1999, 1, 1);
    const std::vector<std::string>& names = UninstallEntryNames();
    ASSERT_EQ(names.size(), values.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], values[i].Name);
}

// EstimatedSize: kilobytes rounded up, never beyond what a journal takes back.
TEST(UninstallEntry, EstimatedSizeRoundsUpAndIsCapped) {
    const uint64_t cap = MaxEstimatedSizeKb;
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 0},
        {1, 1},
        {1024, 1},
        {1025, 2},
        {cap * 1024, MaxEstimatedSizeKb},
        {cap * 1024 + 1, MaxEstimatedSizeKb},
        {uint64_t{1} << 42, MaxEstimatedSizeKb},  // beyond 32 bits of kilobytes
        {std::numeric_limits<uint64_t>::max(), MaxEstimatedSizeKb},
    };
    for (const auto& [bytes, kilobytes] : cases)
        EXPECT_EQ(UninstallEntryValues("C:\\Q", bytes, 2024, 1, 1)[7].Number, kilobytes) << bytes;
}

TEST(UninstallEntry, InstallDateHasEightDigits) {
    const struct {
        int Year, Month, Day;
        const char* Want;
    } cases[] = {
        {2024, 3, 9, "20240309"},
        {1999, 12, 31, "19991231"},
        {12, 1, 1, "00120101"},
        {10000, 13, 32, "99991231"},  // no date of the clock, but never a ninth digit
        {-1, 0, -5, "00010101"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UninstallEntryValues("C:\\Q", 0, c.Year, c.Month, c.Day)[8].Text, c.Want) << c.Want;
}

}  // namespace
