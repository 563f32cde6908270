// The switches of setup.exe and UnInstal.Exe. Both run as an administrator with what the
// command line says: a line taken in part, or a value taken that the pages would refuse,
// would have an unattended run install somewhere nobody asked for.
#include "rules/command_line.h"

#include <gtest/gtest.h>

#include "rules/exit_codes.h"

namespace {

// TSetupSwitches' fields, each with its default, so that a row names only what it sets.
struct TWant {
    TRunMode Mode = TRunMode::Interactive;
    bool HasDir = false;
    std::string Dir = "";
    bool HasGroup = false;
    std::string Group = "";
    bool NoIcons = false;
    bool Log = false;
    std::string LogFile = "";
    bool SuppressMsgBoxes = false;
    bool NoRun = false;
    bool Help = false;
};

struct TAccepted {
    const char* Line;
    TWant Want;
};

const TAccepted Accepted[] = {
    {"", {}},
    {" \t ", {}},
    {"/SILENT", {.Mode = TRunMode::Silent}},
    {"/silent\t-VerySilent", {.Mode = TRunMode::VerySilent}},
    {"/VERYSILENT /SILENT", {.Mode = TRunMode::VerySilent}},  // VerySilent wins in either order
    {"/DIR=C:\\Quorbel", {.HasDir = true, .Dir = "C:\\Quorbel"}},
    {"-dir=c:\\", {.HasDir = true, .Dir = "c:\\"}},  // a drive's root
    // Quotes group and are dropped, wherever they stand; a backslash is always itself.
    {"/DIR=\"C:\\Program Files\\Quorbel\"", {.HasDir = true, .Dir = "C:\\Program Files\\Quorbel"}},
    {"\"/DIR=C:\\Program Files\\Quorbel\"", {.HasDir = true, .Dir = "C:\\Program Files\\Quorbel"}},
    {"/DIR=\"C:\\Quorbel\\\" /SILENT", {.Mode = TRunMode::Silent, .HasDir = true, .Dir = "C:\\Quorbel\\"}},
    {"/DIR=C:\\Program\" \"Files\\\"Quorbel\"", {.HasDir = true, .Dir = "C:\\Program Files\\Quorbel"}},
    {"/DIR=C:\\a=b", {.HasDir = true, .Dir = "C:\\a=b"}},  // the value begins after the first "="
    {"/GROUP=\"Tools\\Quorbel\" /NOICONS", {.HasGroup = true, .Group = "Tools\\Quorbel", .NoIcons = true}},
    {"/LOG", {.Log = true}},
    {"/LOG=\"C:\\Logs\\setup log.txt\"", {.Log = true, .LogFile = "C:\\Logs\\setup log.txt"}},
    {"/SUPPRESSMSGBOXES /NORUN", {.SuppressMsgBoxes = true, .NoRun = true}},
    {"/? /VERYSILENT", {.Mode = TRunMode::VerySilent, .Help = true}},
    {"-HELP", {.Help = true}},
};

class AcceptedSetupLine : public ::testing::TestWithParam<TAccepted> {};

TEST_P(AcceptedSetupLine, GivesItsSwitches) {
    const TWant& want = GetParam().Want;
    const TSetupSwitches got = ParseSetupSwitches(GetParam().Line);
    EXPECT_EQ(got.Fault, "");
    EXPECT_EQ(got.Mode, want.Mode);
    EXPECT_EQ(got.HasDir, want.HasDir);
    EXPECT_EQ(got.Dir, want.Dir);
    EXPECT_EQ(got.HasGroup, want.HasGroup);
    EXPECT_EQ(got.Group, want.Group);
    EXPECT_EQ(got.NoIcons, want.NoIcons);
    EXPECT_EQ(got.Log, want.Log);
    EXPECT_EQ(got.LogFile, want.LogFile);
    EXPECT_EQ(got.SuppressMsgBoxes, want.SuppressMsgBoxes);
    EXPECT_EQ(got.NoRun, want.NoRun);
    EXPECT_EQ(got.Help, want.Help);
}

INSTANTIATE_TEST_SUITE_P(Lines, AcceptedSetupLine, ::testing::ValuesIn(Accepted));

TEST(UninstallSwitches, TakeItsOwnSwitches) {
    const TUninstallSwitches all = ParseUninstallSwitches("-silent /VERYSILENT \"/LOG=C:\\Logs\\un.log\" /SuppressMsgBoxes");
    EXPECT_EQ(all.Fault, "");
    EXPECT_EQ(all.Mode, TRunMode::VerySilent);
    EXPECT_TRUE(all.Log);
    EXPECT_EQ(all.LogFile, "C:\\Logs\\un.log");
    EXPECT_TRUE(all.SuppressMsgBoxes);
    EXPECT_FALSE(all.Help);
    const TUninstallSwitches help = ParseUninstallSwitches("/? /SILENT /LOG");
    EXPECT_EQ(help.Fault, "");
    EXPECT_TRUE(help.Help);
    EXPECT_EQ(help.Mode, TRunMode::Silent);
    EXPECT_TRUE(help.Log);
    EXPECT_EQ(help.LogFile, "");
    EXPECT_EQ(ParseUninstallSwitches("").Mode, TRunMode::Interactive);
}

struct TRefused {
    const char* Line;
    const char* Named;        // what the fault must name
    bool SetupTakes = false;  // a switch of setup.exe's own: only the uninstaller refuses it
};

std::string Long(size_t Count) { return std::string(Count, 'a'); }

const std::string TooLongDir = "/DIR=C:\\" + Long(257);      // 260 characters
const std::string LongestDir = "/DIR=C:\\" + Long(256);      // 259: taken
const std::string TooLongGroup = "/GROUP=" + Long(255);      // the page's field takes 254
const std::string TooLongLog = "/LOG=C:\\" + Long(257);
const std::string LongUnknown = "/" + Long(5000);

const TRefused Refused[] = {
    {"/SILENT /FOO", "/FOO"},
    {"/silent -foo=1", "-foo"},
    {"/", "/"},
    {"C:\\Quorbel", "C:\\Quorbel"},  // no switch
    {"/SILENT \"\"", "empty"},
    {"/DIR=\"C:\\Quorbel", "quote"},  // never closed
    {"/SILENT=1", "/SILENT"},
    {"/VERYSILENT=", "/VERYSILENT"},
    {"/?=x", "/?"},
    {"/NORUN=yes", "/NORUN"},
    {"/LOG=", "/LOG"},
    {"/LOG=\"\"", "/LOG"},
    {"/LOG=\"C:\\a\tb.log\"", "/LOG"},  // a control character
    {"/LOG /LOG=C:\\x.log", "/LOG"},      // twice: which one?
    {"/DIR", "/DIR"},
    {"/DIR=", "/DIR"},
    {"/DIR=\"\"", "/DIR"},
    {"/DIR=C:\\A /DIR=C:\\B", "/DIR"},
    {"/DIR=Quorbel", "/DIR"},  // relative: the current folder's
    {"/DIR=C:Quorbel", "/DIR"},
    {"/DIR=\\Quorbel", "/DIR"},
    {"/DIR=\\\\server\\share\\Quorbel", "/DIR"},
    {"/DIR=\\\\?\\C:\\Quorbel", "/DIR"},
    {"/DIR=\\\\.\\C:\\Quorbel", "/DIR"},
    {"/DIR=C:\\Games\\..\\Windows", "/DIR"},
    {"/DIR=\"C:\\\\Quorbel\"", "/DIR"},  // an empty part
    {"/DIR=C:\\Quorbel:stream", "/DIR"},
    {"/DIR=C:\\Quorbel.", "/DIR"},
    {"/DIR=C:\\Q*", "/DIR"},
    {"\"/DIR=C:\\Quorbel\x01\"", "/DIR"},
    {"/GROUP", "/GROUP"},
    {"/GROUP=", "/GROUP"},
    {"/GROUP=..\\Startup", "/GROUP"},
    {"/GROUP=\"Tools\\..\\..\\Startup\"", "/GROUP"},
    {"/GROUP=C:\\Evil", "/GROUP"},
    {"/GROUP=\\Evil", "/GROUP"},
    {"/NOICONS", "/NOICONS", true},  // setup.exe's switches are unknown to the uninstaller
    {"/DIR=C:\\Quorbel", "/DIR", true},
    {"/GROUP=Quorbel", "/GROUP", true},
    {"/NORUN", "/NORUN", true},
};

void ExpectRefused(const std::string& Line, const std::string& Named, const std::string& Fault) {
    EXPECT_NE(Fault.find(Named), std::string::npos) << "[" << Line << "] gives: " << Fault;
    for (const char c : Fault) ASSERT_GE(static_cast<unsigned char>(c), 32) << "a raw control character in: " << Fault;
}

class RefusedLine : public ::testing::TestWithParam<TRefused> {};

TEST_P(RefusedLine, NamesTheSwitch) {
    const TRefused& c = GetParam();
    if (c.SetupTakes) EXPECT_EQ(ParseSetupSwitches(c.Line).Fault, "") << c.Line;
    else ExpectRefused(c.Line, c.Named, ParseSetupSwitches(c.Line).Fault);
    ExpectRefused(c.Line, c.Named, ParseUninstallSwitches(c.Line).Fault);
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedLine, ::testing::ValuesIn(Refused));

// The refusal of an unattended run goes to its log and shows no box: the switches around
// the fault still count, whatever their order.
TEST(RefusedLine, KeepsTheModeAndTheLogAroundTheFault) {
    const TSetupSwitches setup = ParseSetupSwitches("/VERYSILENT /DIR=relative /FROBNICATE \"/LOG=C:\\x y.log\"");
    EXPECT_NE(setup.Fault.find("/DIR"), std::string::npos) << "the first fault is named: " << setup.Fault;
    EXPECT_EQ(setup.Mode, TRunMode::VerySilent);
    EXPECT_TRUE(setup.Log);
    EXPECT_EQ(setup.LogFile, "C:\\x y.log");
    EXPECT_FALSE(setup.HasDir) << "a refused value is not taken";
    const TUninstallSwitches uninstall = ParseUninstallSwitches("/DIR=C:\\x /SILENT /LOG");
    EXPECT_FALSE(uninstall.Fault.empty());
    EXPECT_EQ(uninstall.Mode, TRunMode::Silent);
    EXPECT_TRUE(uninstall.Log);
}

TEST(RefusedLine, ValuesLongerThanAPathCanBe) {
    EXPECT_EQ(ParseSetupSwitches(LongestDir).Fault, "");
    for (const std::string& line : {TooLongDir, TooLongGroup, TooLongLog}) {
        const std::string fault = ParseSetupSwitches(line).Fault;
        EXPECT_NE(fault.find("longer than"), std::string::npos) << fault;
        EXPECT_NE(fault.find(line.substr(0, line.find('='))), std::string::npos) << fault;
    }
    // An unknown switch of any length is named, but the sentence stays one for a message box.
    const std::string fault = ParseSetupSwitches(LongUnknown).Fault;
    EXPECT_NE(fault.find("/aaaa"), std::string::npos) << fault;
    EXPECT_LT(fault.size(), 200u);
}

// The "/?" boxes: every switch of the program and every exit code, in lines a message box shows.
TEST(HelpText, NamesEverySwitchAndExitCode) {
    const struct {
        std::string Text;
        std::vector<std::string> Switches, Absent;
        const char* Title;
    } texts[] = {
        {SetupHelpText(),
         {"/SILENT", "/VERYSILENT", "/DIR=", "/GROUP=", "/NOICONS", "/LOG\t", "/LOG=", "/SUPPRESSMSGBOXES", "/NORUN",
          "/?", "/HELP"},
         {},
         "Quorbel Setup switches:\r\n"},
        {UninstallHelpText(),
         {"/SILENT", "/VERYSILENT", "/LOG\t", "/LOG=", "/SUPPRESSMSGBOXES", "/?", "/HELP"},
         {"/DIR", "/GROUP", "/NOICONS", "/NORUN"},
         "Quorbel Uninstall switches:\r\n"},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(t.Text.rfind(t.Title, 0), 0u) << t.Text;
        for (const std::string& name : t.Switches) EXPECT_NE(t.Text.find(name), std::string::npos) << name;
        for (const std::string& name : t.Absent) EXPECT_EQ(t.Text.find(name), std::string::npos) << name;
        const size_t table = t.Text.find("Exit codes of an unattended run (/SILENT, /VERYSILENT):\r\n");
        ASSERT_NE(table, std::string::npos);
        for (const int code : {ExitSuccess, ExitRestartNeeded, ExitCancelled, ExitFailed, ExitAnotherRunning,
                               ExitBadCommandLine})
            EXPECT_NE(t.Text.find("  " + std::to_string(code) + "\t", table), std::string::npos) << code;
        for (size_t i = 0; i < t.Text.size(); ++i)
            EXPECT_FALSE(t.Text[i] == '\n' && (i == 0 || t.Text[i - 1] != '\r')) << "a bare line feed at " << i;
        EXPECT_EQ(t.Text.substr(t.Text.size() - 2), "\r\n");
    }
    const std::string setup = SetupHelpText();
    for (const char* taken : {"licence is taken as accepted", "beside setup.exe", "never started"})
        EXPECT_NE(setup.find(taken), std::string::npos) << taken;
}

}  // namespace
