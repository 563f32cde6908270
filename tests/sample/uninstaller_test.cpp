// UnInstal.Exe's work under Wine, in-process: an installation laid out in a temporary
// folder (install folder, Windows Help folder, Programs folder with links), the uninstall
// key in the prefix's registry, and the robot answering the real message boxes.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "rules/setup_rules.h"
#include "sample/uninstall_rules.h"
#include "sample/uninstaller.h"
#include "tests/support/foreign_files.h"
#include "tests/support/program_fixture.h"
#include "tests/support/robot.h"

namespace {

// Under this key SetUninstallString writes, KeyExists looks and TearDown deletes the "Quorbel"
// subkey, so all three must name the same key.
const std::string KeyPath = std::string(UninstallParentKey) + "\\Quorbel";

// Any attributes count, so a folder answers true as well as a file.
bool Exists(const std::string& Path) { return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Binary mode, so the bytes land as given; an existing file is overwritten.
void Write(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

void Write(const std::string& Path, const std::string& Text) { Write(Path, std::vector<uint8_t>(Text.begin(), Text.end())); }

// A file that cannot be opened reads as "(missing)" rather than "", so a failed comparison shows
// why; the loop appends 256-byte chunks until ReadFile fails or reports zero bytes.
std::string ReadText(const std::string& Path) {
    std::string text;
    const HANDLE file = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    return text;
}

// Needs COM, which SetUp initializes; an ASSERT here returns only from this helper, and the test
// goes on.
void MakeLink(const std::string& LinkPath, const std::string& Target) {
    IShellLinkA* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                           reinterpret_cast<void**>(&link))));
    link->SetPath(Target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    wchar_t name[MAX_PATH] = {};
    // IPersistFile::Save takes a wide name, so the ANSI path is converted in the ANSI code page.
    MultiByteToWideChar(CP_ACP, 0, LinkPath.c_str(), -1, name, MAX_PATH);
    EXPECT_TRUE(SUCCEEDED(file->Save(name, FALSE))) << LinkPath;
    file->Release();
    link->Release();
}

// Creates the key if needed and opens it if it is already there, so a test can call this again to
// overwrite the value that SetUp wrote.
void SetUninstallString(const std::string& Value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // 8 bytes: the seven letters of "Quorbel" and the terminating zero, as REG_SZ data must
    // include it; the same holds for Value.size() + 1 below.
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
    // Two bytes short of the buffer, so even a value that fills it is followed by zeros and the
    // last string stays terminated.
    DWORD type = 0, bytes = static_cast<DWORD>(data.size() - 2);
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        // Pairs of strings: the file, then its new name ("" to delete it).
        std::vector<std::string> items;
        // The list ends at an empty string where a source name would start; each step consumes one
        // pair.
        for (size_t at = 0; at < bytes && data[at] != '\0';) {
            std::string from = data.data() + at;
            at += from.size() + 1;
            // A source with nothing after it within the data gets "" as its new name, so the pair
            // stays whole.
            std::string to = at < bytes ? data.data() + at : "";
            at += to.size() + 1;
            // A pair is kept unless its source contains the marker, both compared through
            // ComparablePath; for example, a pair for the uninstaller under quorbel-uninstall-42
            // is dropped when the marker is quorbel-uninstall-42.
            if (ComparablePath(from).find(ComparablePath(Marker)) == std::string::npos) {
                items.push_back(from);
                items.push_back(to);
            }
        }
        std::string kept;
        for (const std::string& item : items) kept += item + '\0';
        // The extra zero closes the REG_MULTI_SZ after the last string's own terminator.
        kept += '\0';
        // With no pairs left, the value is deleted instead of being written as an empty list.
        if (items.empty())
            RegDeleteValueA(key, "PendingFileRenameOperations");
        else
            RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(kept.data()), static_cast<DWORD>(kept.size()));
    }
    RegCloseKey(key);
}

// Deletes depth first and ignores failures; the final RemoveDirectoryA succeeds only if everything
// below it went.
void RemoveTree(const std::string& Folder) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(JoinPath(Folder, "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName, path = JoinPath(Folder, name);
            // Each folder's listing includes "." and ".."; recursing into them would climb out of
            // the tree or loop.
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
    // Every path lies under Root; Install holds the program, Help lies inside Windows, and
    // Elsewhere holds files of another product.
    std::string Root, Install, Windows, Help, Programs, Elsewhere;
    // Handed to RunUninstall by each test; SetUp fills in its paths.
    TUninstallSetting Setting;

    void SetUp() override {
        // Paired with CoUninitialize in TearDown; MakeLink needs it.
        CoInitialize(nullptr);
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // The process id in the folder name keeps concurrent runs apart, and TearDown uses the
        // same string to pick this run's pending deletes.
        Root = JoinPath(temp, "quorbel-uninstall-" + std::to_string(GetCurrentProcessId()));
        // Clears a tree of the same name first, so none of the CreateDirectoryA calls below fails
        // on an existing folder.
        RemoveTree(Root);
        Install = JoinPath(Root, "Quorbel");
        Windows = JoinPath(Root, "Windows");
        Help = JoinPath(Windows, "Help");
        Programs = JoinPath(Root, "Programs");
        Elsewhere = JoinPath(Root, "Elsewhere");
        // Parents come before children, since CreateDirectoryA makes one level at a time; Tools is
        // there for the nested link.
        for (const std::string& folder : {Root, Install, Windows, Help, Programs, JoinPath(Programs, "Tools"), Elsewhere})
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;

        // What an installation put there: the program, the stamped uninstaller, the files
        // of its catalog (help file in the Help folder), two links and the uninstall key.
        TCatalog catalog;
        // Offsets are consecutive, 100 apart: 846848, 846948 and so on up to 847348 for the sixth
        // record, so TotalUnpackedSize ends at 847448.
        int32_t offset = 846848;
        // Tamrisk.Exe is not among the catalog's names, yet the first test expects it removed;
        // Symbols.LIB and Projects.DTP are among them, yet they are expected to stay.
        for (const char* name : {"UnInstal.Exe", "Readme.Txt", "Tamrisk.HLP", "Symbols.LIB", "Projects.DTP", "Terrain1.Dat"}) {
            catalog.Records.push_back({name, offset, 100});
            offset += 100;
        }
        catalog.TotalUnpackedSize = offset;
        // 4096 filler bytes with the catalog trailer at their end, the stamped form the
        // uninstaller reads its list from; WithoutItsListOfFilesItRemovesNothing writes the filler
        // alone.
        std::vector<uint8_t> uninstaller(4096, 0x90);
        const std::vector<uint8_t> trailer = WriteCatalogTrailer(catalog);
        uninstaller.insert(uninstaller.end(), trailer.begin(), trailer.end());
        Setting.SelfPath = JoinPath(Install, "UnInstal.Exe");
        Write(Setting.SelfPath, uninstaller);
        for (const char* name : {"Tamrisk.Exe", "Readme.Txt", "Symbols.LIB", "Projects.DTP", "Terrain1.Dat"})
            Write(JoinPath(Install, name), std::string(100, 'x'));
        // The catalog's help file is put in the Help folder, not in the install folder.
        Write(JoinPath(Help, "Tamrisk.HLP"), "help");
        // Both links lead to the installed program, one of them a folder deeper, in Tools.
        MakeLink(JoinPath(Programs, "Quorbel.LNK"), JoinPath(Install, "Tamrisk.Exe"));
        MakeLink(JoinPath(Programs, "Tools\\Tamrisk.lnk"), JoinPath(Install, "Tamrisk.Exe"));
        // The key's UnInstallString names this very uninstaller, which marks the key as this
        // installation's.
        SetUninstallString(Setting.SelfPath);

        // What was there before or belongs to someone else.
        Write(JoinPath(Install, "Notes.Txt"), "the user's own notes");
        Write(JoinPath(Help, "Other.HLP"), "another product's help");
        Write(JoinPath(Elsewhere, "Tamrisk.Exe"), "another copy");
        // A link, but to a program outside the installation.
        MakeLink(JoinPath(Programs, "Other.LNK"), JoinPath(Elsewhere, "Tamrisk.Exe"));
        // Named like the installation's link, but a plain text file.
        Write(JoinPath(Programs, "Quorbel.Txt"), "not a link");

        Setting.WindowsDir = Windows;
        Setting.ProgramsFolder = Programs;
        // The Journal folder is not created here, so a test runs without a journal unless it makes
        // the folder and the file itself.
        Setting.JournalPaths = {JoinPath(Root, "Journal\\Run.journal")};
    }

    // Files first, then the pending deletes that carry this run's marker, so the file scheduled
    // for deletion at restart in the in-use test does not linger in the prefix's list; then the
    // uninstall key.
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

    // What the installation did not put there, plus the two catalog files that the tests expect to
    // be left in place.
    std::vector<std::string> Untouched() const {
        return {JoinPath(Install, "Notes.Txt"), JoinPath(Help, "Other.HLP"), JoinPath(Elsewhere, "Tamrisk.Exe"),
                JoinPath(Programs, "Other.LNK"), JoinPath(Programs, "Quorbel.Txt"), JoinPath(Install, "Symbols.LIB"),
                JoinPath(Install, "Projects.DTP")};
    }
};

// The robot is to answer Yes to the question and then OK to a report that says the product has
// been removed.
TEST_F(UninstallerTest, RemovesWhatTheInstallationPutThereAndNothingElse) {
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "has been removed from this computer");
    // 0 is the exit code of a removal that left nothing failed.
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const std::vector<std::string> seen = robot.Seen();
    // Exactly the question and the report; a third box would mean an unexpected message.
    ASSERT_EQ(seen.size(), 2u);
    // The report names a kept file on an indented line after "left in place:", with CRLF line
    // ends.
    EXPECT_NE(seen[1].find("left in place:\r\n    " + JoinPath(Install, "Symbols.LIB")), std::string::npos) << seen[1];

    // SelfPath is among the removed files: nothing holds it open here, so it goes right away.
    for (const std::string& gone :
         {JoinPath(Install, "Tamrisk.Exe"), JoinPath(Install, "Readme.Txt"), JoinPath(Install, "Terrain1.Dat"),
          JoinPath(Help, "Tamrisk.HLP"), JoinPath(Programs, "Quorbel.LNK"), JoinPath(Programs, "Tools\\Tamrisk.lnk"),
          Setting.SelfPath})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const std::string& stays : Untouched()) EXPECT_TRUE(Exists(stays)) << stays;
    EXPECT_FALSE(KeyExists());
}

// With the user's notes and the two kept catalog files deleted first, nothing is left in Install,
// so it goes; Root, which the installation did not make, stays.
TEST_F(UninstallerTest, InstallFolderGoesWhenNothingIsLeftInIt) {
    for (const char* name : {"Notes.Txt", "Symbols.LIB", "Projects.DTP"}) DeleteFileA(JoinPath(Install, name).c_str());
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel").Press(UninstallCaption, IDOK, "has been removed");
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_FALSE(Exists(Install));
    EXPECT_TRUE(Exists(Root));
}

// Answered No: only the question is shown, the exit code is still 0, and files, links and key all
// stay.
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
    // Points the key at an uninstaller in another folder, so the key is no longer this
    // installation's.
    SetUninstallString(JoinPath(Elsewhere, "UnInstal.Exe"));
    // Opened without delete sharing, so deleting the uninstaller's file fails while the run lasts,
    // as it does for a running program.
    const HANDLE running = CreateFileA(Setting.SelfPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "when Windows restarts");
    EXPECT_EQ(RunUninstall(Setting), 0);
    // Closed only after the run, so the file stays held throughout it.
    CloseHandle(running);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const std::vector<std::string> seen = robot.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].find("belongs to another installation"), std::string::npos) << seen[1];
    EXPECT_TRUE(KeyExists());
    // The program goes even though its own uninstaller could not.
    EXPECT_FALSE(Exists(JoinPath(Install, "Tamrisk.Exe")));
}

// Signed by pack: its list of files lies in front of the certificate table, not at the end.
TEST_F(UninstallerTest, SignedItFindsItsListInFrontOfTheSignature) {
    // The stamped uninstaller written by SetUp, of which only its trailer is reused.
    std::ifstream in(Setting.SelfPath, std::ios::binary);
    const std::vector<uint8_t> stamped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // CatalogTrailerBytes gives the trailer's length from the fifth byte before the end.
    const size_t trailerBytes = CatalogTrailerBytes(stamped[stamped.size() - 5]);
    std::vector<uint8_t> signedSelf = program_fixture::MinimalProgram(4096);
    // The trailer follows a 4096-byte program, and then a 1536-byte certificate table is attached
    // behind it, so the trailer no longer ends the file.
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

// A set-aside file goes only as a committed journal names it, by its identity: a file that
// merely carries such a name may be anybody's (any user who can write the folder can make
// one), so it stays, also beside the installation's own files.
TEST_F(UninstallerTest, FilesThatOnlyLookSetAsideStay) {
    // Names shaped like set-aside files in each folder the installation used; no journal exists in
    // this test, so none of them is named by one.
    const std::vector<std::string> lookalikes = {JoinPath(Install, "~Tamrisk.Exe.QuorbelSetup-1.old"),
                                                 JoinPath(Install, "~Tamrisk._HD.QuorbelSetup-1.old"),
                                                 JoinPath(Help, "~Tamrisk.HLP.QuorbelSetup-1.old"),
                                                 JoinPath(Programs, "~Quorbel.LNK.QuorbelSetup-1.old")};
    for (const std::string& lookalike : lookalikes) Write(lookalike, "somebody's");
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "has been removed from this computer");
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    for (const std::string& lookalike : lookalikes) EXPECT_TRUE(Exists(lookalike)) << lookalike;
    EXPECT_FALSE(Exists(JoinPath(Install, "Terrain1.Dat")));
}

// A file that cannot go is named, with the reason, and the report is no success.
TEST_F(UninstallerTest, WhatCannotGoIsNamedAndNoSuccessIsReported) {
    // Held open without delete sharing, so deleting it fails.
    const std::string installed = JoinPath(Install, "Terrain1.Dat");
    const HANDLE held = CreateFileA(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "could not be removed completely");
    // 1: the removal is reported as incomplete.
    EXPECT_EQ(RunUninstall(Setting), 1);
    CloseHandle(held);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    const std::vector<std::string> seen = robot.Seen();
    ASSERT_EQ(seen.size(), 2u);
    // The report names the held file followed by ": " and a reason, and never says the product has
    // been removed.
    EXPECT_NE(seen[1].find(installed + ": "), std::string::npos) << seen[1];
    EXPECT_EQ(seen[1].find("has been removed"), std::string::npos) << seen[1];
}

// A link put in place of an installed file (by a user who can write the folder) is named
// and left alone: the file it leads to is not deleted with the installation.
TEST_F(UninstallerTest, LinkByAnInstalledFilesNameIsLeftAlone) {
    // The installed file is replaced by a Unix symbolic link of the same name that leads to the
    // other product's program.
    const std::string installed = JoinPath(Install, "Terrain1.Dat"), outside = JoinPath(Elsewhere, "Tamrisk.Exe");
    DeleteFileA(installed.c_str());
    // ln -s takes the target first and then the link's name.
    RunUnix("/bin/ln -s", {outside, installed});
    Robot robot;
    robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK, "could not be removed completely");
    EXPECT_EQ(RunUninstall(Setting), 1);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_TRUE(Exists(outside));
    const std::vector<std::string> seen = robot.Seen();
    ASSERT_EQ(seen.size(), 2u);
    // Wine shows where the link leads; Windows, opening the link itself, that it is one.
    const size_t named = seen[1].find(installed + ": ");
    ASSERT_NE(named, std::string::npos) << seen[1];
    // The notice must follow the file's own name, not appear elsewhere in the report.
    EXPECT_NE(seen[1].find("; it was left alone", named), std::string::npos) << seen[1];
    // Removed from the Unix side before TearDown walks the tree.
    RunUnix("/bin/rm -f", {installed});
}

// The installation folder swapped for a link to another folder while the question is open
// (from outside Windows: Wine lets Unix rename a folder that a program holds; through
// Windows the held folder cannot be renamed): nothing in the folder the link leads to is
// deleted, whatever the report then says.
TEST_F(UninstallerTest, FolderSwappedWhileTheQuestionIsOpenDeletesNothingElsewhere) {
    // Holds files with the installation's names, including its uninstaller, each with content that
    // tells it apart.
    const std::string decoy = JoinPath(Root, "Decoy");
    ASSERT_TRUE(CreateDirectoryA(decoy.c_str(), nullptr));
    const std::vector<std::string> names = {"Tamrisk.Exe", "Readme.Txt", "Terrain1.Dat", "UnInstal.Exe"};
    for (const std::string& name : names) Write(JoinPath(decoy, name), "another user's " + name);
    // Copies, so the callback works with fixed path strings.
    const std::string install = Install, moved = Install + "-checked";
    Robot robot;
    // Runs while the question box is open, before any answer: the Windows rename is expected to
    // fail, the Unix move and link take its place, and only then is Yes posted to the box.
    robot.Then(UninstallCaption,
               [&](HWND Question) {
                   EXPECT_FALSE(MoveFileA(install.c_str(), moved.c_str())) << "the held folder is renamed";
                   RunUnix("/bin/mv", {install, moved});
                   RunUnix("/bin/ln -s", {decoy, install});
                   // Posts the Yes button's command to the box, as a click on it would.
                   PostMessageA(Question, WM_COMMAND, IDYES, 0);
               },
               "Do you want to remove Quorbel")
        .Press(UninstallCaption, IDOK);
    // The exit code is not checked; only the decoy's content counts.
    RunUninstall(Setting);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    // Each decoy file must keep its exact text.
    for (const std::string& name : names)
        EXPECT_EQ(ReadText(JoinPath(decoy, name)), "another user's " + name) << name;
    // The link and the moved folder are removed from the Unix side.
    RunUnix("/bin/rm -rf", {install, moved});
}

// One journal case for UninstallerJournalTest, its boxes and exit code following GoesOn and
// Foreign.
struct JournalCase {
    const char* Label;
    // Builds the journal's bytes from the set-aside file's path; it runs after that file is
    // written, since AsideRecord reads the file's identity.
    std::function<std::vector<uint8_t>(const std::string& Aside)> Bytes;
    bool GoesOn;  // false: refused with a message, nothing removed
    const char* Says;
    bool Foreign = false;  // named first as a journal another user can have written, then left alone
    std::function<void(const std::string& Journal)> Then = nullptr;  // what another user did to it
};

class UninstallerJournalTest : public UninstallerTest, public testing::WithParamInterface<JournalCase> {};

// Precondition: Records is not empty, as front() is read. The RunStarted record comes first, with
// the folder of the first record's Path; for an aside in Elsewhere, that is Elsewhere.
std::vector<uint8_t> JournalOf(const std::vector<TJournalRecord>& Records) {
    std::vector<uint8_t> bytes = JournalHeader();
    TJournalRecord start;
    start.Kind = TJournalKind::RunStarted;
    start.Path = Records.front().Path.substr(0, Records.front().Path.find_last_of('\\'));
    std::vector<TJournalRecord> all = {start};
    all.insert(all.end(), Records.begin(), Records.end());
    for (const TJournalRecord& record : all) {
        const std::vector<uint8_t> one = EncodeJournalRecord(record);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// Path is Tamrisk.Exe in the aside's folder, and Identity is read from the file as it is now, so
// the aside must exist before this is called, and a later change to it would no longer match.
TJournalRecord AsideRecord(const std::string& Aside) {
    TJournalRecord record;
    record.Kind = TJournalKind::MovedAside;
    record.Path = Aside.substr(0, Aside.find_last_of('\\')) + "\\Tamrisk.Exe";
    record.Aside = Aside;
    record.Identity = FileIdentityOf(Aside);
    return record;
}

// setup.exe's journal of a run: a committed run's set-aside file goes first; an unfinished
// run or a journal that cannot be trusted stops the uninstaller before it asks anything.
TEST_P(UninstallerJournalTest, AnUnfinishedRunIsNeverMixedWithTheRemoval) {
    const JournalCase& c = GetParam();
    // In Elsewhere, outside every folder of the installation.
    const std::string aside = JoinPath(Elsewhere, "~Tamrisk.Exe.QuorbelSetup-1.old");
    Write(aside, "earlier program");
    ASSERT_TRUE(CreateDirectoryA(JoinPath(Root, "Journal").c_str(), nullptr));
    const std::string journal = Setting.JournalPaths.front();
    // Written after the aside, so its identity in the journal matches the file.
    Write(journal, c.Bytes(aside));
    if (c.Then) c.Then(journal);
    // Stops here if building the case, such as a RunUnix call in Then, already failed.
    ASSERT_FALSE(HasFailure());
    Robot robot;
    // A foreign journal first gets a box saying it was not used, and then the run goes on.
    if (c.Foreign) robot.Press(UninstallCaption, IDOK, "was not used");
    if (c.GoesOn)
        robot.Press(UninstallCaption, IDYES, "Do you want to remove Quorbel").Press(UninstallCaption, IDOK, c.Says);
    else
        robot.Press(UninstallCaption, IDOK, c.Says);
    // 0 when the removal goes on, 1 when the journal stops it.
    EXPECT_EQ(RunUninstall(Setting), c.GoesOn ? 0 : 1);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    // The program and the key go only when the removal went on.
    EXPECT_EQ(Exists(JoinPath(Install, "Tamrisk.Exe")), !c.GoesOn);
    EXPECT_EQ(KeyExists(), !c.GoesOn);
    // Only a journal of our own whose run went through the removal counts as finished.
    const bool finished = c.GoesOn && !c.Foreign;
    EXPECT_EQ(Exists(journal), !finished) << "a journal is removed only once its run is finished, and only ours";
    EXPECT_EQ(Exists(aside), !finished) << "an unfinished run's set-aside file is its earlier file: it stays";
}

// Nothing is acted on before the answer: a No keeps a committed run's set-aside files too.
TEST_F(UninstallerTest, NoKeepsEvenACommittedRunsAsides) {
    // The same committed journal as CommittedRunIsFinishedFirst, but the question is answered No.
    const std::string aside = JoinPath(Elsewhere, "~Tamrisk.Exe.QuorbelSetup-1.old");
    Write(aside, "earlier program");
    ASSERT_TRUE(CreateDirectoryA(JoinPath(Root, "Journal").c_str(), nullptr));
    TJournalRecord commit;
    commit.Kind = TJournalKind::Committed;
    Write(Setting.JournalPaths.front(), JournalOf({AsideRecord(aside), commit}));
    Robot robot;
    robot.Press(UninstallCaption, IDNO, "Do you want to remove Quorbel");
    EXPECT_EQ(RunUninstall(Setting), 0);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_TRUE(Exists(aside));
    EXPECT_TRUE(Exists(Setting.JournalPaths.front()));
    EXPECT_TRUE(Exists(JoinPath(Install, "Tamrisk.Exe")));
}

// Six cases, each test named by its Label.
INSTANTIATE_TEST_SUITE_P(
    Journals, UninstallerJournalTest,
    testing::Values(
        JournalCase{"CommittedRunIsFinishedFirst",
                    [](const std::string& Aside) {
                        TJournalRecord commit;
                        commit.Kind = TJournalKind::Committed;
                        return JournalOf({AsideRecord(Aside), commit});
                    },
                    true, "has been removed from this computer"},
        JournalCase{"UnfinishedRunRefuses", [](const std::string& Aside) { return JournalOf({AsideRecord(Aside)}); },
                    false, "start setup.exe"},
        JournalCase{"DamagedJournalRefuses",
                    [](const std::string& Aside) {
                        // With T bytes in all and N per aside record, the last record starts at T
                        // - N, so T - N - 12 is 12 bytes ahead of it; a bit is flipped there.
                        std::vector<uint8_t> bytes = JournalOf({AsideRecord(Aside), AsideRecord(Aside)});
                        // Within the first of the two: a record before the last.
                        bytes[bytes.size() - EncodeJournalRecord(AsideRecord(Aside)).size() - 12] ^= 1;
                        return bytes;
                    },
                    false, "cannot be used (it is damaged"},
        JournalCase{"OtherVersionRefuses",
                    [](const std::string& Aside) {
                        std::vector<uint8_t> bytes = JournalOf({AsideRecord(Aside)});
                        // The header byte at index 4 is set to 1, which the uninstaller must
                        // report as written by another version.
                        bytes[4] = 1;
                        return bytes;
                    },
                    false, "another version of the setup wrote it"},
        // Committed, but another user may change the file: its asides are not deleted, and
        // the installation is still removed.
        JournalCase{"ForeignCommittedJournalIsLeftAlone",
                    [](const std::string& Aside) {
                        TJournalRecord commit;
                        commit.Kind = TJournalKind::Committed;
                        return JournalOf({AsideRecord(Aside), commit});
                    },
                    true, "has been removed from this computer", true,
                    [](const std::string& Journal) { RunUnix("/bin/chmod o+w", {Journal}); }},
        // An unfinished run's journal in a folder another user may change decides nothing.
        JournalCase{"ForeignFolderDoesNotStopTheRemoval",
                    [](const std::string& Aside) { return JournalOf({AsideRecord(Aside)}); }, true,
                    "has been removed from this computer", true,
                    [](const std::string& Journal) {
                        // Here the folder holding the journal gets that access, not the file.
                        RunUnix("/bin/chmod o+w", {Journal.substr(0, Journal.find_last_of('\\'))});
                    }}),
    [](const auto& Info) { return std::string(Info.param.Label); });

TEST_F(UninstallerTest, WithoutItsListOfFilesItRemovesNothing) {
    // Overwrites the stamped uninstaller with the filler alone, so it carries no trailer.
    Write(Setting.SelfPath, std::vector<uint8_t>(4096, 0x90));
    Robot robot;
    // The only box is the notice; no question is asked.
    robot.Press(UninstallCaption, IDOK, "nothing was removed");
    EXPECT_EQ(RunUninstall(Setting), 1);
    EXPECT_TRUE(robot.Done()) << robot.Pending();
    EXPECT_TRUE(Exists(JoinPath(Install, "Tamrisk.Exe")));
    EXPECT_TRUE(KeyExists());
}

}  // namespace
