/*
 * Checks the uninstaller's rules. PlanUninstall turns a catalog into the files to remove, the path
 * of the running uninstaller and the files to keep. ReadStampedCatalog refuses catalogs whose
 * names could reach past the installation, and SamePath and ComparablePath judge spellings of one
 * path. The remaining helpers judge link and aside names and word the report and the exit code.
 * The plan's file-existence test is passed in as a function, so each case chooses which files are
 * present without touching the disk.
 */
#include "sample/uninstall_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "rules/exit_codes.h"

namespace {

// Every record is 10 bytes long, at offsets from 1000 upward. Three names give offsets 1000, 1010
// and 1020 and a total of 1030; only the names matter to these rules.
TCatalog CatalogOf(const std::vector<std::string>& Names) {
    TCatalog catalog;
    int32_t offset = 1000;
    for (const std::string& name : Names) {
        catalog.Records.push_back({name, offset, 10});
        offset += 10;
    }
    catalog.TotalUnpackedSize = offset;
    return catalog;
}

TEST(UninstallPlan, SortsEachCatalogFileByTheRuleThatPlacedIt) {
    const TCatalog catalog =
        CatalogOf({"UnInstal.Exe", "Readme.Txt", "Tamrisk.HLP", "Extra.hlp", "Symbols.LIB", "Projects.dtp", "Data.Dat"});
    const TUninstallPlan plan =
        PlanUninstall(catalog, "C:\\Apps\\Quorbel", "UnInstal.Exe", "C:\\WINDOWS", [](const std::string&) { return false; });
    EXPECT_EQ(plan.Files, (std::vector<std::string>{"C:\\Apps\\Quorbel\\Tamrisk.Exe", "C:\\Apps\\Quorbel\\Readme.Txt",
                                                    "C:\\WINDOWS\\Help\\Tamrisk.HLP", "C:\\WINDOWS\\Help\\Extra.hlp",
                                                    "C:\\Apps\\Quorbel\\Data.Dat"}));
    EXPECT_EQ(plan.Self, "C:\\Apps\\Quorbel\\UnInstal.Exe");
    EXPECT_EQ(plan.Kept, (std::vector<std::string>{"C:\\Apps\\Quorbel\\Symbols.LIB", "C:\\Apps\\Quorbel\\Projects.dtp"}));
}

// The help file is taken from the Help folder when a copy is there or when neither copy exists. It
// is taken from the install folder only when that copy alone is present. Files[0] is the main
// program, so the help file is Files[1].
TEST(UninstallPlan, HelpFileInTheInstallFolderOnlyWhenTheHelpFolderHasNone) {
    const TCatalog catalog = CatalogOf({"UnInstal.Exe", "Tamrisk.HLP"});
    struct Case {
        std::set<std::string> Present;
        std::string Removed;
    };
    const Case cases[] = {
        {{"C:\\W\\Help\\Tamrisk.HLP", "D:\\Q\\Tamrisk.HLP"}, "C:\\W\\Help\\Tamrisk.HLP"},
        {{"D:\\Q\\Tamrisk.HLP"}, "D:\\Q\\Tamrisk.HLP"},  // the setup fell back to the install folder
        {{}, "C:\\W\\Help\\Tamrisk.HLP"},
    };
    for (const Case& c : cases) {
        const TUninstallPlan plan = PlanUninstall(catalog, "D:\\Q", "UnInstal.Exe", "C:\\W",
                                                  [&](const std::string& Path) { return c.Present.count(Path) > 0; });
        ASSERT_EQ(plan.Files.size(), 2u);
        EXPECT_EQ(plan.Files[1], c.Removed);
    }
}

TEST(UninstallPlan, RootInstallFolderAndRenamedUninstaller) {
    const TUninstallPlan plan = PlanUninstall(CatalogOf({"UnInstal.Exe", "Readme.Txt"}), "C:\\", "Remove.exe",
                                              "C:\\WINDOWS\\", [](const std::string&) { return false; });
    // A renamed uninstaller is not the running program: the catalog's file is an ordinary one.
    EXPECT_EQ(plan.Files, (std::vector<std::string>{"C:\\Tamrisk.Exe", "C:\\UnInstal.Exe", "C:\\Readme.Txt"}));
    EXPECT_EQ(plan.Self, "");
}

TEST(StampedCatalog, RefusesWhatCouldNameFilesOutsideTheInstallation) {
    TCatalog catalog;
    // A catalog written by WriteCatalogTrailer reads back with both records.
    EXPECT_EQ(ReadStampedCatalog(WriteCatalogTrailer(CatalogOf({"UnInstal.Exe", "Readme.Txt"})), catalog), "");
    EXPECT_EQ(catalog.Records.size(), 2u);

    // These are refused: a name climbing out with ..\, the main program's own name, the device
    // name CON, two names differing only in case, and an empty catalog.
    const std::vector<std::vector<std::string>> bad = {
        {"..\\win.ini"}, {"Tamrisk.Exe"}, {"CON"}, {"Readme.Txt", "README.TXT"}, {}};
    for (const auto& names : bad)
        EXPECT_NE(ReadStampedCatalog(WriteCatalogTrailer(CatalogOf(names)), catalog), "") << names.size();
    // A program without a stamped trailer: its last bytes make no sense as one.
    EXPECT_NE(ReadStampedCatalog(std::vector<uint8_t>(64, 0x90), catalog), "");
    EXPECT_NE(ReadStampedCatalog({}, catalog), "");
}

TEST(ComparablePath, SpellingsOfOnePathCompareEqual) {
    struct Case {
        const char* A;
        const char* B;
        bool Same;
    };
    // Case, doubled or forward separators, . and .. steps, surrounding quotes and a trailing
    // separator do not matter, and .. above a drive's root stays at the root. The drive, the
    // folder name, a relative against an absolute path, a UNC against a rooted path, and an empty
    // path make paths differ.
    const Case cases[] = {
        {"C:\\Program Files\\Quorbel\\Tamrisk.Exe", "c:\\program files\\quorbel\\TAMRISK.EXE", true},
        {"C:\\Quorbel\\\\Tamrisk.Exe", "C:\\Quorbel\\Tamrisk.Exe", true},
        {"C:/Quorbel/Tamrisk.Exe", "C:\\Quorbel\\Tamrisk.Exe", true},
        {"C:\\Quorbel\\.\\Bin\\..\\Tamrisk.Exe", "C:\\Quorbel\\Tamrisk.Exe", true},
        {"\"C:\\Quorbel\\UnInstal.Exe\"", "C:\\Quorbel\\UnInstal.Exe", true},
        {"C:\\Quorbel\\", "C:\\Quorbel", true},
        {"C:\\..\\Quorbel", "C:\\Quorbel", true},
        {"\\\\server\\share\\Tamrisk.Exe", "\\\\SERVER\\share\\tamrisk.exe", true},
        {"C:\\Quorbel\\Tamrisk.Exe", "D:\\Quorbel\\Tamrisk.Exe", false},
        {"C:\\Quorbel\\Tamrisk.Exe", "C:\\Quorbel2\\Tamrisk.Exe", false},
        {"Quorbel\\Tamrisk.Exe", "C:\\Quorbel\\Tamrisk.Exe", false},
        {"\\\\server\\Quorbel\\Tamrisk.Exe", "\\Quorbel\\Tamrisk.Exe", false},
        {"", "C:\\Quorbel\\Tamrisk.Exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SamePath(c.A, c.B), c.Same) << c.A << " | " << c.B;
    EXPECT_EQ(ComparablePath("C:\\"), "C:\\");
}

// The entry may quote or recase the path. An empty entry, or one naming another folder's
// uninstaller, is not ours.
TEST(UninstallEntry, OursOnlyWhenItNamesThisUninstaller) {
    EXPECT_TRUE(UninstallEntryIsOurs("C:\\Apps\\Quorbel\\UnInstal.Exe", "c:\\apps\\quorbel\\UNINSTAL.EXE"));
    EXPECT_TRUE(UninstallEntryIsOurs("\"C:\\Apps\\Quorbel\\UnInstal.Exe\"", "C:\\Apps\\Quorbel\\UnInstal.Exe"));
    EXPECT_FALSE(UninstallEntryIsOurs("D:\\Quorbel\\UnInstal.Exe", "C:\\Apps\\Quorbel\\UnInstal.Exe"));
    EXPECT_FALSE(UninstallEntryIsOurs("", "C:\\Apps\\Quorbel\\UnInstal.Exe"));
}

// Only a final .LNK in any case counts; .lnk followed by more text, or LNK without its dot, does
// not.
TEST(LinkFileName, JudgedByTheExtensionAlone) {
    EXPECT_TRUE(IsLinkFileName("Quorbel.LNK"));
    EXPECT_TRUE(IsLinkFileName("quorbel.lnk"));
    EXPECT_TRUE(IsLinkFileName(".LNK"));  // an empty group name gives this link
    EXPECT_FALSE(IsLinkFileName("Quorbel.lnk.txt"));
    EXPECT_FALSE(IsLinkFileName("LNK"));
}

// Only setup.exe's own set-aside names of that very file: a user's "~Notes" or the aside of
// another file sharing a prefix is never taken for one.
TEST(AsideName, OnlySetupsNamesOfThatFile) {
    struct Case {
        const char* Candidate;
        const char* Name;
        bool Aside;
    };
    // An aside name is ~, the file's whole name, .QuorbelSetup-, one or more digits and .old,
    // matched in any case. A missing ~ or missing digits are refused. So are a non-digit, a
    // trailing extension, another suffix, or a file name that is only a prefix or suffix of the
    // one inside.
    for (const Case& c : {Case{"~Tamrisk.Exe.QuorbelSetup-1.old", "Tamrisk.Exe", true},
                          Case{"~TAMRISK.EXE.QUORBELSETUP-12.OLD", "Tamrisk.Exe", true},
                          Case{"~Quorbel.LNK.QuorbelSetup-3.old", "Quorbel.LNK", true},
                          Case{"~Tamrisk.Exe.QuorbelSetup-.old", "Tamrisk.Exe", false},
                          Case{"~Tamrisk.Exe.QuorbelSetup-1x.old", "Tamrisk.Exe", false},
                          Case{"~Tamrisk.Exe.QuorbelSetup-1.old.txt", "Tamrisk.Exe", false},
                          Case{"~Tamrisk.Exe.bak", "Tamrisk.Exe", false},
                          Case{"Tamrisk.Exe.QuorbelSetup-1.old", "Tamrisk.Exe", false},
                          Case{"~Tamrisk.Exe.QuorbelSetup-1.old", "Tamrisk.Ex", false},
                          Case{"~Tamrisk.Exe.QuorbelSetup-1.old", "amrisk.Exe", false}})
        EXPECT_EQ(IsAsideNameOf(c.Candidate, c.Name), c.Aside) << c.Candidate << " of " << c.Name;
}

TEST(UninstallReport, NamesWhatStayedAndWhy) {
    // An empty outcome gives a single sentence. Otherwise each failed and kept path goes on its
    // own line after CR LF, indented four spaces, and the restart and the notes are mentioned.
    EXPECT_EQ(FormatUninstallReport({}), "Quorbel has been removed from this computer.");

    TUninstallOutcome outcome;
    outcome.Failed = {"C:\\Q\\Data.Dat: Access denied"};
    outcome.Kept = {"C:\\Q\\Symbols.LIB"};
    outcome.SelfAtRestart = true;
    outcome.Notes = {"A note."};
    const std::string text = FormatUninstallReport(outcome);
    EXPECT_NE(text.find("could not be removed completely"), std::string::npos);
    EXPECT_NE(text.find("\r\n    C:\\Q\\Data.Dat: Access denied"), std::string::npos);
    EXPECT_NE(text.find("left in place:\r\n    C:\\Q\\Symbols.LIB"), std::string::npos);
    EXPECT_NE(text.find("when Windows restarts"), std::string::npos);
    EXPECT_NE(text.find("A note."), std::string::npos);
}

// Unattended the uninstaller speaks Windows Installer's codes; by hand it keeps its own.
// Its own file, which waits for the next start of Windows, needs no restart for the product.
TEST(UninstallExitCode, EachEndByMode) {
    // clean leaves nothing behind, selfLater leaves only the uninstaller waiting for a restart,
    // and partial has one failure.
    TUninstallOutcome clean, selfLater, partial;
    selfLater.SelfAtRestart = true;
    partial.Failed.push_back("C:\\Q\\Tamrisk.Exe: in use");
    struct Case {
        TUninstallEnd End;
        const TUninstallOutcome* Outcome;
        int Interactive;
        int Unattended;
    };
    // By hand, a finished or declined run ends with 0 and a partial or refused one with 1.
    // Unattended, declining gives ExitCancelled and failures give ExitFailed. A bad command line
    // gives ExitBadCommandLine in both modes.
    const Case cases[] = {
        {TUninstallEnd::Done, &clean, 0, ExitSuccess},
        {TUninstallEnd::Done, &selfLater, 0, ExitSuccess},
        {TUninstallEnd::Done, &partial, 1, ExitFailed},
        {TUninstallEnd::Declined, &clean, 0, ExitCancelled},
        {TUninstallEnd::Refused, &clean, 1, ExitFailed},
        {TUninstallEnd::BadCommandLine, &clean, ExitBadCommandLine, ExitBadCommandLine},
    };
    for (const Case& c : cases) {
        // The first argument false is the run by hand; true is the unattended run.
        EXPECT_EQ(UninstallExitCode(false, c.End, *c.Outcome), c.Interactive) << static_cast<int>(c.End);
        EXPECT_EQ(UninstallExitCode(true, c.End, *c.Outcome), c.Unattended) << static_cast<int>(c.End);
    }
}

}  // namespace
