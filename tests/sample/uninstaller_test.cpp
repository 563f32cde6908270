// UnInstal.Exe's work under Wine, in-process: an installation laid out in a temporary
// folder (install folder, Windows Help folder, Programs folder with links), the uninstall
// key in the prefix's registry, and the robot answering the real message boxes.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/setup_rules.h"
#include "sample/uninstall_rules.h"
#include "sample/uninstaller.h"
#include "tests/support/program_fixture.h"
#include "tests/support/robot.h"

namespace {

const std::string KeyPath = std::string(UninstallParentKey) + "\\Quorbel";

bool Exists(const std::string& Path) { return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Write(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

void Write(const std::string& Path, const std::string& Text) { Write(Path, std::vector<uint8_t>(Text.begin(), Text.end())); }

void MakeLink(const std::string& LinkPath, const std::string& Target) {
    IShellLinkA* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                           reinterpret_cast<void**>(&link))));
    link->SetPath(Target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    wchar_t name[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, LinkPath.c_str(), -1, name, MAX_PATH);
    EXPECT_TRUE(SUCCEEDED(file->Save(name, FALSE))) << LinkPath;
    file->Release();
    link->Release();
}

void SetUninstallString(const std::string& Value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>("Quorbel"), 8);
    RegSetValueExA(key, "UnInstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                   static_cast<DWORD>(Value.size() + 1));
    RegCloseKey(key);
}

bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Takes this test's files off the list of files Windows deletes at its next start.
void ForgetPendingDeletes(const std::string& Marker) {
    const char* const path = "System\\CurrentControlSet\\Control\\Session Manager";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    std::vector<char> data(65536, '\0');
    DWORD type = 0, bytes = static_cast<DWORD>(data.size() - 2);
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        // Pairs of strings: the file, then its new name ("" to delete it).
        std::vector<std::string> items;
        for (size_t at = 0; at < bytes && data[at] != '\0';) {
            std::string from = data.data() + at;
            at += from.size() + 1;
            std::string to = at < bytes ? data.data() + at : "";
            at += to.size() + 1;
            if (ComparablePath(from).find(ComparablePath(Marker)) == std::string::npos) {
                items.push_back(from);
                items.push_back(to);
            }
        }
        std::string kept;
        for (const std::string& item : items) kept += item + '\0';
        kept += '\0';
        if (items.empty())
            RegDeleteValueA(key, "PendingFileRenameOperations");
        else
            RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(kept.data()), static_cast<DWORD>(kept.size()));
    }
    RegCloseKey(key);
}

void RemoveTree(const std::string& Folder) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(JoinPath(Folder, "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName, path = JoinPath(Folder, name);
            if (name == "." || name == "..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(Folder.c_str());
}

class UninstallerTest : public testing::Test {
protected:
    std::string Root, Install, Windows, Help, Programs, Elsewhere;
    TUninstallSetting Setting;

    void SetUp() override {
        CoInitialize(nullptr);
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        Root = JoinPath(temp, "quorbel-uninstall-" + std::to_string(GetCurrentProcessId()));
        RemoveTree(Root);
        Install = JoinPath(Root, "Quorbel");
        Windows = JoinPath(Root, "Windows");
        Help = JoinPath(Windows, "Help");
        Programs = JoinPath(Root, "Programs");
        Elsewhere = JoinPath(Root, "Elsewhere");
        for (const std::string& folder : {Root, Install, Windows, Help, Programs, JoinPath(Programs, "Tools"), Elsewhere})
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;

        // What an installation put there: the program, the stamped uninstaller, the files
        // of its catalog (help file in the Help folder), two links and the uninstall key.
        TCatalog catalog;
        int32_t offset = 846848;
        for (const char* name : {"UnInstal.Exe", "Readme.Txt", "Tamrisk.HLP", "Symbols.LIB", "Projects.DTP", "Terrain1.Dat"}) {
            catalog.Records.push_back({name, offset, 100});
            offset += 100;
        }
        catalog.TotalUnpackedSize = offset;
        std::vector<uint8_t> uninstaller(4096, 0x90);
        const std::vector<uint8_t> trailer = WriteCatalogTrailer(catalog);
        uninstaller.insert(uninstaller.end(), trailer.begin(), trailer.end());
        Setting.SelfPath = JoinPath(Install, "UnInstal.Exe");
        Write(Setting.SelfPath, uninstaller);
        for (const char* name : {"Tamrisk.Exe", "Readme.Txt", "Symbols.LIB", "Projects.DTP", "Terrain1.Dat"})
            Write(JoinPath(Install, name), std::string(100, 'x'));
        Write(JoinPath(Help, "Tamrisk.HLP"), "help");
        MakeLink(JoinPath(Programs, "Quorbel.LNK"), JoinPath(Install, "Tamrisk.Exe"));
        MakeLink(JoinPath(Programs, "Tools\\Tamrisk.lnk"), JoinPath(Install, "Tamrisk.Exe"));
        SetUninstallString(Setting.SelfPath);

        // What was there before or belongs to someone else.
        Write(JoinPath(Install, "Notes.Txt"), "the user's own notes");
        Write(JoinPath(Help, "Other.HLP"), "another product's help");
        Write(JoinPath(Elsewhere, "Tamrisk.Exe"), "another copy");
        MakeLink(JoinPath(Programs, "Other.LNK"), JoinPath(Elsewhere, "Tamrisk.Exe"));
        Write(JoinPath(Programs, "Quorbel.Txt"), "not a link");

        Setting.WindowsDir = Windows;
        Setting.ProgramsFolder = Programs;
    }

    void TearDown() override {
        RemoveTree(Root);
        ForgetPendingDeletes("quorbel-uninstall-" + std::to_string(GetCurrentProcessId()));
        HKEY parent = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallParentKey, 0, KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS) {
            RegDeleteKeyA(parent, "Quorbel");
            RegCloseKey(parent);
        }
        CoUninitialize();
    }

    std::vector<std::string> Untouched() const {
        return {JoinPath(Install, "Notes.Txt"), JoinPath(Help, "Other.HLP"), JoinPath(Elsewhere, "Tamrisk.Exe"),
                JoinPath(Programs, "Other.LNK"), JoinPath(Programs, "Quorbel.Txt"), JoinPath(Install, "Symbols.LIB"),
                JoinPath(Install, "Projects.DTP")};
    }
};

TEST_F(UninstallerTest, RemovesWhatTheInstallationPutThereAndNothingElse) {
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "has been removed from this computer");
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const std::vector<std::string> seen = robot.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].find("left in place:\r\n    " + JoinPath(Install, "Symbols.LIB")), std::string::npos) << seen[1];

    for (const std::string& gone :
         {JoinPath(Install, "Tamrisk.Exe"), JoinPath(Install, "Readme.Txt"), JoinPath(Install, "Terrain1.Dat"),
          JoinPath(Help, "Tamrisk.HLP"), JoinPath(Programs, "Quorbel.LNK"), JoinPath(Programs, "Tools\\Tamrisk.lnk"),
          Setting.SelfPath})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const std::string& stays : Untouched()) EXPECT_TRUE(Exists(stays)) << stays;
    EXPECT_FALSE(KeyExists());
}

TEST_F(UninstallerTest, InstallFolderGoesWhenNothingIsLeftInIt) {
    for (const char* name : {"Notes.Txt", "Symbols.LIB", "Projects.DTP"}) DeleteFileA(JoinPath(Install, name).c_str());
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel").Press(UninstallCaption, IDOK, "has been removed");
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(Exists(Install));
    EXPECT_TRUE(Exists(Root));
}

TEST_F(UninstallerTest, NoRemovesNothing) {
    Robot robot;
    robot.Press(UninstallCaption, IDNO, "Do you want to remove Quorbel");
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    for (const std::string& stays : {JoinPath(Install, "Tamrisk.Exe"), JoinPath(Help, "Tamrisk.HLP"),
                                     JoinPath(Programs, "Quorbel.LNK"), Setting.SelfPath})
        EXPECT_TRUE(Exists(stays)) << stays;
    EXPECT_TRUE(KeyExists());
}

// The running uninstaller's file cannot be deleted; it goes at the next start of Windows.
// The uninstall key of an installation in another folder stays.
TEST_F(UninstallerTest, FileInUseGoesAtRestartAndAnotherInstallationsKeyStays) {
    SetUninstallString(JoinPath(Elsewhere, "UnInstal.Exe"));
    const HANDLE running = CreateFileA(Setting.SelfPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "when Windows restarts");
    EXPECT_EQ(RunUninstall(Setting), 0);
    CloseHandle(running);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const std::vector<std::string> seen = robot.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].find("belongs to another installation"), std::string::npos) << seen[1];
    EXPECT_TRUE(KeyExists());
    EXPECT_FALSE(Exists(JoinPath(Install, "Tamrisk.Exe")));
}

// Signed by pack: its list of files lies in front of the certificate table, not at the end.
TEST_F(UninstallerTest, SignedItFindsItsListInFrontOfTheSignature) {
    std::ifstream in(Setting.SelfPath, std::ios::binary);
    const std::vector<uint8_t> stamped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t trailerBytes = CatalogTrailerBytes(stamped[stamped.size() - 5]);
    std::vector<uint8_t> signedSelf = program_fixture::MinimalProgram(4096);
    signedSelf.insert(signedSelf.end(), stamped.end() - static_cast<std::ptrdiff_t>(trailerBytes), stamped.end());
    program_fixture::AttachCertificate(signedSelf, 1536);
    Write(Setting.SelfPath, signedSelf);
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "has been removed from this computer");
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(Exists(JoinPath(Install, "Terrain1.Dat")));
    EXPECT_FALSE(Exists(JoinPath(Help, "Tamrisk.HLP")));
    for (const std::string& stays : Untouched()) EXPECT_TRUE(Exists(stays)) << stays;
}

TEST_F(UninstallerTest, WithoutItsListOfFilesItRemovesNothing) {
    Write(Setting.SelfPath, std::vector<uint8_t>(4096, 0x90));
    Robot robot;
    robot.Press(UninstallCaption, IDOK, "nothing was removed");
    EXPECT_EQ(RunUninstall(Setting), 1);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_TRUE(Exists(JoinPath(Install, "Tamrisk.Exe")));
    EXPECT_TRUE(KeyExists());
}

}  // namespace
