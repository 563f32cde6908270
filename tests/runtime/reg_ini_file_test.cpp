// The registry class on the registry of the Wine prefix, below Software\QuorbelTest of both
// roots, which each test removes before and after it runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/reg_ini_file.h"

namespace {

// Every key the tests touch lies below this path in both HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE,
// so one DeleteTree per root clears them all.
constexpr const char* TestKey = "Software\\QuorbelTest";

// A key can only be deleted once it has no subkeys, so each child is removed depth first before
// the key itself. A key that cannot be opened is treated as already gone.
void DeleteTree(HKEY Parent, const std::string& Path) {
    HKEY key;
    if (RegOpenKeyExA(Parent, Path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    char name[256];
    for (;;) {
        DWORD length = sizeof name;
        // Always index 0: the call below deletes that subkey, so the next one moves to index 0,
        // and the loop ends when the enumeration fails.
        if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        DeleteTree(key, name);
    }
    // The handle is closed before the key is deleted through its parent.
    RegCloseKey(key);
    RegDeleteKeyA(Parent, Path.c_str());
}

bool KeyExists(HKEY Root, const std::string& Path) {
    HKEY key;
    // A key exists if it opens for reading; nothing is created.
    if (RegOpenKeyExA(Root, Path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Stores raw bytes of a given type, creating the key.
void SetRaw(HKEY Root, const std::string& Path, const char* Name, DWORD Type, const std::string& Bytes) {
    HKEY key;
    // If the key and any parents are missing, they are created; the test stops if that fails.
    ASSERT_EQ(RegCreateKeyExA(Root, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The bytes are stored exactly as given with no terminator added, so a case can store
    // unterminated text or embedded NULs.
    RegSetValueExA(key, Name, 0, Type, reinterpret_cast<const BYTE*>(Bytes.data()), static_cast<DWORD>(Bytes.size()));
    RegCloseKey(key);
}

// Type and text of a stored value; type 0 when it is missing.
std::pair<DWORD, std::string> GetRaw(HKEY Root, const std::string& Path, const char* Name) {
    HKEY key;
    if (RegOpenKeyExA(Root, Path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {0, ""};
    // The zero fill ends a stored string that lacks its own NUL.
    char data[512] = {};
    DWORD type = 0, size = sizeof data;
    const LONG result = RegQueryValueExA(key, Name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // A missing key or value, or a value too large for the 512 bytes, gives type 0 and empty text.
    if (result != ERROR_SUCCESS) return {0, ""};
    return {type, data};
}

class RegIniFileTest : public testing::Test {
protected:
    void SetUp() override {
        DeleteTree(HKEY_CURRENT_USER, TestKey);
        DeleteTree(HKEY_LOCAL_MACHINE, TestKey);
    }
    // Each test starts and ends with no test key in either root, so no test sees another's
    // leftovers.
    void TearDown() override { SetUp(); }

    // Below("App") gives Software\QuorbelTest\App, relative to whichever root is in use.
    static std::string Below(const std::string& Rest) { return std::string(TestKey) + "\\" + Rest; }
};

TEST_F(RegIniFileTest, ConstructorOpensAndCreatesBelowTheCurrentUser) {
    // The constructor opens the path below HKEY_CURRENT_USER and creates each missing level, here
    // both Made and Deep.
    TRegIniFile registry(Below("Made\\Deep"));
    EXPECT_NE(registry.CurrentKey(), nullptr);
    EXPECT_EQ(registry.RootKey(), HKEY_CURRENT_USER);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Below("Made\\Deep")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Below("Made")));
}

// Sections are subkeys of the open key and names are values in them; an empty section writes on
// the open key itself. The inner block ends the registry object before the raw reads, which then
// check what the registry holds.
TEST_F(RegIniFileTest, WriteCreatesTheSectionAndStoresRegSz) {
    {
        TRegIniFile registry(Below("App"));
        registry.WriteString("Quorbel", "RegDir", "D:\\OLD PLACE");
        registry.WriteString("Quorbel", "Empty", "");
        registry.WriteString("", "AtKey", "on the key itself");
        EXPECT_EQ(registry.ReadString("Quorbel", "RegDir", "default"), "D:\\OLD PLACE");
        EXPECT_EQ(registry.ReadString("Quorbel", "Empty", "default"), "") << "empty is a value, not missing";
        EXPECT_EQ(registry.ReadString("", "AtKey", "default"), "on the key itself");
    }
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, Below("App\\Quorbel"), "RegDir"),
              std::make_pair(DWORD(REG_SZ), std::string("D:\\OLD PLACE")));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, Below("App"), "AtKey").first, DWORD(REG_SZ));
}

// Each case is stored raw and read back through ReadString. REG_EXPAND_SZ comes back unexpanded
// and text stops at the first NUL. An unterminated value is still read whole, and 3000 characters
// are not cut short. Other types and missing values give the default.
TEST_F(RegIniFileTest, ReadGivesStringsUnexpandedAndCutElseTheDefault) {
    const std::string section = Below("Read\\Section");
    const std::string longText(3000, 'L');
    struct Case {
        const char* Name;
        DWORD Type;
        std::string Bytes;  // as stored; absent value when Type is 0
        std::string Expected;
    };
    // The byte counts include the terminator: "C:\Program Files" has 16 characters and is stored
    // as 17 bytes. "first\0second" is stored as 13 bytes, of which only the 5 before the first NUL
    // are read.
    const Case cases[] = {
        {"plain", REG_SZ, std::string("C:\\Program Files", 17), "C:\\Program Files"},
        {"expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\Help", 18), "%SystemRoot%\\Help"},
        {"embedded", REG_SZ, std::string("first\0second", 13), "first"},
        {"unterminated", REG_SZ, "no NUL", "no NUL"},
        {"long", REG_SZ, longText + '\0', longText},
        {"empty", REG_SZ, std::string(1, '\0'), ""},
        {"dword", REG_DWORD, std::string("\x01\x00\x00\x00", 4), "default"},
        {"binary", REG_BINARY, "bytes", "default"},
        {"missing", 0, "", "default"},
    };
    for (const auto& c : cases)
        if (c.Type != 0) SetRaw(HKEY_CURRENT_USER, section, c.Name, c.Type, c.Bytes);
    TRegIniFile registry(Below("Read"));
    for (const auto& c : cases) EXPECT_EQ(registry.ReadString("Section", c.Name, "default"), c.Expected) << c.Name;
    // A section key that does not exist gives the default, and reading it must not create it.
    EXPECT_EQ(registry.ReadString("NoSection", "plain", "default"), "default");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Below("Read\\NoSection"))) << "a read creates nothing";
}

TEST_F(RegIniFileTest, RootSwitchClosesTheKeyAndLaterPathsGoBelowTheNewRoot) {
    TRegIniFile registry(Below("Uninstall"));
    // Switching roots closes the open key but deletes nothing, so the constructor's key below
    // HKEY_CURRENT_USER remains.
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.CurrentKey(), nullptr);
    EXPECT_TRUE(registry.OpenKey(Below("Uninstall"), true));
    registry.WriteString("Quorbel", "DisplayName", "Quorbel");
    EXPECT_EQ(GetRaw(HKEY_LOCAL_MACHINE, Below("Uninstall\\Quorbel"), "DisplayName").second, "Quorbel");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Below("Uninstall\\Quorbel")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Below("Uninstall"))) << "made by the constructor";
    // A leading backslash still means below the root, not below the open key.
    EXPECT_TRUE(registry.OpenKey("\\" + Below("Other"), true));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Below("Other")));
}

TEST_F(RegIniFileTest, AKeyThatCannotBeOpenedLeavesNothingOpen) {
    // A value named v below Open\Section and another directly below the test key's Section show
    // which base a read used. The counts 19 and 15 include the terminators.
    SetRaw(HKEY_CURRENT_USER, Below("Open\\Section"), "v", REG_SZ, std::string("below the open key", 19));
    SetRaw(HKEY_CURRENT_USER, Below("Section"), "v", REG_SZ, std::string("below the root", 15));
    TRegIniFile registry(Below("Open"));
    EXPECT_EQ(registry.ReadString("Section", "v", "default"), "below the open key");
    // False means open without creating, so the missing key fails, and the previously open key is
    // closed rather than kept.
    EXPECT_FALSE(registry.OpenKey(Below("Missing"), false));
    EXPECT_EQ(registry.CurrentKey(), nullptr);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Below("Missing"))) << "opened without creating";
    // With nothing open, sections are taken below the root: the old key is not used.
    EXPECT_EQ(registry.ReadString("Section", "v", "default"), "default");
    EXPECT_EQ(registry.ReadString(Below("Section"), "v", "default"), "below the root");
    EXPECT_TRUE(registry.OpenKey(Below("Open"), false));
    EXPECT_EQ(registry.ReadString("Section", "v", "default"), "below the open key");
}

// Each of the two write steps raises ERegistryException naming what failed: first creating the
// section key, then setting the value.
TEST_F(RegIniFileTest, AFailedWriteRaises) {
    // A persistent section cannot be made below a volatile key. The parent is made persistent
    // first: a volatile create would make the missing parents volatile too.
    SetRaw(HKEY_CURRENT_USER, TestKey, "v", REG_SZ, "");
    HKEY volatileKey;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Below("Volatile").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr),
              ERROR_SUCCESS);
    // The handle is closed at once; the registry object opens the volatile key again by path.
    RegCloseKey(volatileKey);
    {
        TRegIniFile registry(Below("Volatile"));
        try {
            registry.WriteString("Quorbel", "DisplayName", "Quorbel");
            ADD_FAILURE() << "no exception";
        } catch (const ERegistryException& error) {
            EXPECT_EQ(error.Message(), "Failed to create key Quorbel");
            // Address is only checked to be set.
            EXPECT_NE(error.Address, nullptr);
        }
    }
    // A value that cannot be stored: the open key is one that only allows reading.
    HKEY readOnly;
    // The old value is written through a separate writable handle before the read-only handle is
    // opened.
    SetRaw(HKEY_CURRENT_USER, Below("ReadOnly"), "v", REG_SZ, std::string("old", 4));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Below("ReadOnly").c_str(), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    {
        TRegIniFile registry(Below("Ignored"));
        // SetRootKey closes the key the constructor opened, so the empty section writes straight
        // onto the read-only root.
        registry.SetRootKey(readOnly);
        try {
            registry.WriteString("", "v", "new");
            ADD_FAILURE() << "no exception";
        } catch (const ERegistryException& error) {
            EXPECT_EQ(error.Message(), "Failed to set data for 'v'");
        }
    }
    RegCloseKey(readOnly);
    // The failed write left the stored value unchanged.
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, Below("ReadOnly"), "v").second, "old");
}

}  // namespace
