/*
 * Parses the setup's and the uninstaller's command lines into switch records, and builds the help
 * text each program shows. A line is split into arguments (spaces and tabs separate, quotes
 * group). Each argument is matched against one rule table, checked, and appended to a list of
 * given switches. The first fault is kept, but the arguments after it are still read. Each public
 * parser then folds that list into its own result, with the run mode only rising from interactive
 * to silent to very silent. The help texts are joined from shared blocks of CR LF-ended lines.
 */
#include "rules/command_line.h"

#include <initializer_list>
#include <vector>

#include "product/setup_config.h"
#include "rules/exit_codes.h"
#include "rules/group_name.h"
#include "rules/local_path.h"

namespace {

// MAX_PATH less its terminating NUL: no value names more in the "A" API.
constexpr size_t MaxValueLength = 259;
// The Program group page's field gives at most this many characters; a longer name would
// also make a link whose name a journal does not take for the setup's own.
constexpr size_t MaxGroupLength = 254;
// A switch or argument named in a fault is cut here: the message box shows the whole
// sentence, whatever was typed.
constexpr size_t MaxShownLength = 60;

enum class TSwitch { Silent, VerySilent, Dir, Group, NoIcons, Log, SuppressMsgBoxes, NoRun, Help };
// Value needs "=value", MaybeValue takes a bare switch or one with a value, and Nothing refuses
// any "=".
enum class TTakes { Nothing, Value, MaybeValue };

struct TSwitchRule {
    const char* Name;  // upper case, without its "/"
    TSwitch Switch;
    TTakes Takes;
    bool Uninstaller;  // UnInstal.Exe knows it too
};

// Matched by exact upper-case name, so "?" and "HELP" both give Help. Rules marked false are
// skipped on the uninstaller's line, so /DIR there is reported as unknown.
constexpr TSwitchRule SwitchRules[] = {
    {"SILENT", TSwitch::Silent, TTakes::Nothing, true},
    {"VERYSILENT", TSwitch::VerySilent, TTakes::Nothing, true},
    {"DIR", TSwitch::Dir, TTakes::Value, false},
    {"GROUP", TSwitch::Group, TTakes::Value, false},
    {"NOICONS", TSwitch::NoIcons, TTakes::Nothing, false},
    {"LOG", TSwitch::Log, TTakes::MaybeValue, true},
    {"SUPPRESSMSGBOXES", TSwitch::SuppressMsgBoxes, TTakes::Nothing, true},
    {"NORUN", TSwitch::NoRun, TTakes::Nothing, false},
    {"?", TSwitch::Help, TTakes::Nothing, true},
    {"HELP", TSwitch::Help, TTakes::Nothing, true},
};

// One accepted switch. HasValue records whether "=" appeared, which keeps /LOG (default place)
// apart from /LOG=file. Value is empty when there was no "=".
struct TGiven {
    TSwitch Switch;
    bool HasValue = false;
    std::string Value;
};

bool ControlCharacter(char C) {
    // The cast makes bytes 128 and above count as ordinary characters rather than negative ones.
    const auto byte = static_cast<unsigned char>(C);
    return byte < 32 || byte == 127;
}

// Text as a fault may show it: control characters as "?", cut after MaxShownLength.
std::string Shown(const std::string& Text) {
    // A text of exactly 60 characters comes back unchanged; one of 70 comes back as its first 60
    // and "...".
    std::string shown;
    for (const char c : Text) {
        if (shown.size() == MaxShownLength) return shown + "...";
        shown += ControlCharacter(c) ? '?' : c;
    }
    return shown;
}

// Upper-cases only ASCII letters, whatever the locale, to match the table's names; other bytes are
// left as they are.
std::string Upper(std::string Text) {
    for (char& c : Text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Text;
}

// Spaces and tabs outside quotes separate; a quote groups and is dropped; a backslash is
// itself. "" for a whole line, else why not.
std::string SplitArguments(const std::string& Line, std::vector<std::string>& Arguments) {
    // Example: /DIR="C:\Program Files\X" /SILENT gives /DIR=C:\Program Files\X and /SILENT. The
    // started flag lets "" yield an empty argument, which ReadSwitch then refuses, while a run of
    // spaces yields none.
    std::string current;
    bool started = false, quoted = false;
    for (const char c : Line) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (started) Arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // The caller returns at once on this fault, so no switch of such a line is read.
    if (quoted) return "The command line has a quote (\") that is never closed.";
    if (started) Arguments.push_back(current);
    return "";
}

// Every value first gets the control-character and length checks. After that, /DIR goes through
// CheckLocalFolder, and /GROUP through GroupNameFault and then the 254-character limit. A /LOG
// value gets only the first two checks.
std::string ValueFault(const TSwitchRule& Rule, const std::string& Value) {
    const std::string name = std::string("/") + Rule.Name;
    for (const char c : Value)
        if (ControlCharacter(c)) return "The value of " + name + " has a control character.";
    if (Value.size() > MaxValueLength)
        return "The value of " + name + " is longer than " + std::to_string(MaxValueLength) + " characters.";
    switch (Rule.Switch) {
    case TSwitch::Dir:
        if (const std::string fault = CheckLocalFolder(Value); !fault.empty())
            return name + ": " + fault + "; give a full local folder, such as /DIR=\"C:\\Program Files\\Quorbel\".";
        return "";
    case TSwitch::Group:
        if (const TGroupNameFault fault = GroupNameFault(Value); fault != TGroupNameFault::None)
            return name + ": " + GroupNameRefusal(Value, fault);
        if (Value.size() > MaxGroupLength)
            return "The value of " + name + " is longer than " + std::to_string(MaxGroupLength) + " characters.";
        return "";
    default:
        return "";
    }
}

// Reached only for Dir, Group and Log, since a value given to a no-value switch is refused before
// this; the default branch therefore speaks for /LOG.
std::string MissingValueFault(TSwitch Switch) {
    switch (Switch) {
    case TSwitch::Dir:
        return "The switch /DIR needs a folder, such as /DIR=\"C:\\Program Files\\Quorbel\".";
    case TSwitch::Group:
        return "The switch /GROUP needs a name, such as /GROUP=Quorbel.";
    default:
        return "The switch /LOG= needs a file name, such as /LOG=\"C:\\Logs\\Quorbel.log\"; /LOG alone writes the "
               "log to its default place.";
    }
}

// One argument; "" with Given grown, or its fault.
std::string ReadSwitch(const std::string& Argument, bool Uninstaller, std::vector<TGiven>& Given) {
    // The name is what lies between the leading / or - and the first "=". The value is everything
    // after that "=", and may itself hold "=": -dir=C:\A=B gives the name "dir" and the value
    // C:\A=B.
    if (Argument.empty()) return "The command line has an empty argument (\"\"); give switches only, such as /SILENT.";
    if (Argument[0] != '/' && Argument[0] != '-')
        return "The argument " + Shown(Argument) + " is no switch: a switch begins with / or -, such as /SILENT.";
    const size_t equals = Argument.find('=');
    const std::string typed = Argument.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
    const TSwitchRule* rule = nullptr;
    for (const TSwitchRule& candidate : SwitchRules)
        if (Upper(typed) == candidate.Name && (candidate.Uninstaller || !Uninstaller)) rule = &candidate;
    // The fault shows only the typed switch, without its value, cut by Shown.
    if (rule == nullptr) return "The switch " + Shown(Argument.substr(0, equals)) + " is unknown; /? lists the switches.";
    const std::string name = std::string("/") + rule->Name;
    TGiven given{rule->Switch, equals != std::string::npos, ""};
    if (given.HasValue) given.Value = Argument.substr(equals + 1);
    // The checks run in order: a value on a no-value switch first, then a missing one. "/LOG=" is
    // refused as missing, while a bare "/LOG" passes.
    if (given.HasValue && rule->Takes == TTakes::Nothing) return "The switch " + name + " takes no value.";
    if ((rule->Takes == TTakes::Value && !given.HasValue) || (given.HasValue && given.Value.empty()))
        return MissingValueFault(rule->Switch);
    // Only value-taking switches are refused when repeated: /LOG and /LOG=file count as the same
    // switch, while /SILENT twice is accepted.
    if (rule->Takes != TTakes::Nothing) {
        // Two values, and nothing would tell which one the administrator meant.
        for (const TGiven& earlier : Given)
            if (earlier.Switch == rule->Switch) return "The switch " + name + " is given twice.";
        // A switch whose value is at fault is not added to Given, so its value never reaches the
        // result.
        if (given.HasValue)
            if (std::string fault = ValueFault(*rule, given.Value); !fault.empty()) return fault;
    }
    // Only a switch that passed every check is added here.
    Given.push_back(given);
    return "";
}

// The sound switches of the command line in order, and "" or its first fault. A fault does
// not hide the switches after it: the run that refuses the line still knows whether it may
// show a box (/VERYSILENT, /SUPPRESSMSGBOXES) and where its log goes (/LOG), so that an
// unattended run writes its refusal where the one who deploys looks.
std::string ReadSwitches(const std::string& Line, bool Uninstaller, std::vector<TGiven>& Given) {
    std::vector<std::string> arguments;
    if (std::string fault = SplitArguments(Line, arguments); !fault.empty()) return fault;
    std::string first;
    for (const std::string& argument : arguments)
        if (std::string fault = ReadSwitch(argument, Uninstaller, Given); !fault.empty() && first.empty()) first = fault;
    return first;
}

TRunMode ModeWith(TRunMode Mode, TSwitch Switch) {
    // VerySilent always wins and Silent only raises Interactive, so /SILENT /VERYSILENT in either
    // order ends as VerySilent.
    if (Switch == TSwitch::VerySilent) return TRunMode::VerySilent;
    if (Switch == TSwitch::Silent && Mode == TRunMode::Interactive) return TRunMode::Silent;
    return Mode;
}

std::string Lines(std::initializer_list<std::string> Texts) {
    std::string text;
    for (const std::string& line : Texts) text += line + "\r\n";
    return text;
}

std::string ExitCodeTable(const std::string& Done) {
    // Each row is two spaces, the code, a tab and the meaning. Done is the word for success,
    // "Installed" or "Removed".
    const auto row = [](int Code, const std::string& Meaning) { return "  " + std::to_string(Code) + "\t" + Meaning; };
    return Lines({"", "Exit codes of an unattended run (/SILENT, /VERYSILENT):", row(ExitSuccess, Done + "."),
                  row(ExitRestartNeeded, Done + "; a file in use goes when Windows starts next."),
                  row(ExitCancelled, "Cancelled; nothing of the run is left."),
                  row(ExitFailed, "Failed and rolled back (a damaged disk, a full disk, a write error)."),
                  row(ExitAnotherRunning, "Another installation is running."),
                  row(ExitBadCommandLine, "The command line is wrong; nothing was done.")});
}

// The lines both programs share.
std::string CommonSwitches(const std::string& Doing) {
    return Lines({"/SILENT\t" + Doing + " without questions; only the progress shows.",
                  "/VERYSILENT\t" + Doing + " without questions and without any window."});
}

std::string LogAndBoxSwitches() {
    return Lines({"/LOG\tWrite a log of the run to its default place.",
                  "/LOG=\"file\"\tWrite a log of the run to this file.",
                  "/SUPPRESSMSGBOXES\tShow no message box; each takes its default answer."});
}

std::string HelpSwitch() {
    return Lines({"/? or /HELP\tShow this text.", "Switches may also begin with - and are the same in any case."});
}

}  // namespace

// Fault is set beside whatever sound switches were read, so the result still carries /LOG,
// /VERYSILENT and /SUPPRESSMSGBOXES from a refused line. Dir, Group and Log are kept to one each
// by ReadSwitch, so each assignment here is final.
TSetupSwitches ParseSetupSwitches(const std::string& CommandLine) {
    TSetupSwitches switches;
    std::vector<TGiven> given;
    switches.Fault = ReadSwitches(CommandLine, false, given);
    for (const TGiven& one : given) {
        switches.Mode = ModeWith(switches.Mode, one.Switch);
        switch (one.Switch) {
        case TSwitch::Dir:
            switches.HasDir = true;
            switches.Dir = one.Value;
            break;
        case TSwitch::Group:
            switches.HasGroup = true;
            switches.Group = one.Value;
            break;
        case TSwitch::NoIcons:
            switches.NoIcons = true;
            break;
        case TSwitch::Log:
            switches.Log = true;
            switches.LogFile = one.Value;
            break;
        case TSwitch::SuppressMsgBoxes:
            switches.SuppressMsgBoxes = true;
            break;
        case TSwitch::NoRun:
            switches.NoRun = true;
            break;
        case TSwitch::Help:
            switches.Help = true;
            break;
        // Their effect was already folded into Mode by ModeWith above.
        case TSwitch::Silent:
        case TSwitch::VerySilent:
            break;
        }
    }
    return switches;
}

// Only the mode, Log, SuppressMsgBoxes and Help can arrive here, because ReadSwitch refuses the
// setup-only switches when Uninstaller is true.
TUninstallSwitches ParseUninstallSwitches(const std::string& CommandLine) {
    TUninstallSwitches switches;
    std::vector<TGiven> given;
    switches.Fault = ReadSwitches(CommandLine, true, given);
    for (const TGiven& one : given) {
        switches.Mode = ModeWith(switches.Mode, one.Switch);
        if (one.Switch == TSwitch::Log) {
            switches.Log = true;
            switches.LogFile = one.Value;
        }
        if (one.Switch == TSwitch::SuppressMsgBoxes) switches.SuppressMsgBoxes = true;
        if (one.Switch == TSwitch::Help) switches.Help = true;
    }
    return switches;
}

bool Unattended(TRunMode Mode) { return Mode == TRunMode::Silent || Mode == TRunMode::VerySilent; }

std::string SetupHelpText() {
    const std::string product = ProductName;
    // Lines are joined in the order shown: the common switches, the setup's own, log and boxes,
    // /NORUN, help, the note on unattended runs, then the exit codes.
    return Lines({product + " Setup switches:"}) + CommonSwitches("Install") +
           Lines({"/DIR=\"folder\"\tInstall into this folder (a full path, such as C:\\Program Files\\" + product + ").",
                  "/GROUP=\"name\"\tName the Start menu's program group.", "/NOICONS\tMake no link in the Start menu."}) +
           LogAndBoxSwitches() + Lines({"/NORUN\tDo not offer to start " + product + " at the end."}) + HelpSwitch() +
           Lines({"", "In an unattended run the licence is taken as accepted by the one who deploys, the volumes "
                      "must lie beside setup.exe, and " + product + " is never started."}) +
           ExitCodeTable("Installed");
}

std::string UninstallHelpText() {
    // The same blocks as the setup's text without its own switches, closed by the exit codes with
    // "Removed" as the word for success.
    return Lines({std::string(ProductName) + " Uninstall switches:"}) + CommonSwitches("Remove") + LogAndBoxSwitches() +
           HelpSwitch() + Lines({"", "In an unattended run the removal is taken as confirmed by the one who deploys."}) +
           ExitCodeTable("Removed");
}
