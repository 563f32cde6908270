#pragma once
// The switches of setup.exe and UnInstal.Exe, for administrators who deploy them without a
// person at the screen. Both run as an administrator and the command line is whatever the
// one who started them wrote: every value is judged here before the programs use it, and a
// command line that is not understood in full is refused as a whole, never half taken.
// With no switches both programs run as they always did.
//
// The command line is the text after the program's name (WinMain's lpCmdLine). Spaces and
// tabs outside quotes separate the switches; a quote only groups and is never part of a
// value, and a backslash is always itself, so that a folder may end in one:
// /DIR="C:\Quorbel\" is C:\Quorbel\ (these are not the rules of CommandLineToArgvW).
// Switches begin with "/" or "-" and are the same in any case.
#include <string>

enum class TRunMode { Interactive, Silent, VerySilent };

struct TSetupSwitches {
    TRunMode Mode = TRunMode::Interactive;       // /SILENT, /VERYSILENT (both: VerySilent)
    bool HasDir = false;   std::string Dir;      // /DIR=
    bool HasGroup = false; std::string Group;    // /GROUP=
    bool NoIcons = false;                        // /NOICONS
    bool Log = false;      std::string LogFile;  // /LOG or /LOG=file ("" with Log: the default place)
    bool SuppressMsgBoxes = false;               // /SUPPRESSMSGBOXES
    bool NoRun = false;                          // /NORUN
    bool Help = false;                           // /? or /HELP
    // Not empty: the command line is bad; one sentence for a person, naming the first switch
    // or value at fault. The sound switches are filled all the same (before and after it),
    // so that the refusal itself goes where /LOG says and shows no box where none may show.
    std::string Fault;
};

// The switches of setup.exe. Faults: an unclosed quote, an argument that is no switch, an
// unknown switch, a value given to a switch that takes none, a value switch without its
// value, a value with a control character or longer than 259 characters, a value switch
// given twice, a /DIR= that is no local absolute folder (CheckLocalFolder), a /GROUP= that
// the Program group page would refuse (GroupNameFault), empty or longer than that page's
// field takes.
TSetupSwitches ParseSetupSwitches(const std::string& CommandLine);

struct TUninstallSwitches {
    TRunMode Mode = TRunMode::Interactive;  // /SILENT, /VERYSILENT
    bool Log = false; std::string LogFile;  // /LOG, /LOG=file
    bool SuppressMsgBoxes = false;          // /SUPPRESSMSGBOXES
    bool Help = false;                      // /? or /HELP
    std::string Fault;                      // as TSetupSwitches::Fault
};

// The switches of UnInstal.Exe, by the same rules; setup.exe's others are unknown to it.
TUninstallSwitches ParseUninstallSwitches(const std::string& CommandLine);

// Silent or VerySilent: no person answers.
bool Unattended(TRunMode Mode);

// The texts of the "/?" box: a title line, each switch on a line of its own, what an
// unattended run takes for granted, then the exit codes of an unattended run. Lines end
// in "\r\n".
std::string SetupHelpText();
std::string UninstallHelpText();
