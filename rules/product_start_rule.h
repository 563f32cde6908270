#pragma once
// How the installed product is started on Yes at the end. An elevated setup never starts it
// with its own rights: only as a child of the desktop's shell, whose token it then carries,
// or not at all, and then the user is told how to start it from the Start menu. A setup
// that is not elevated (an older Windows, UAC switched off for a standard user) starts it
// itself, as before. The decision is portable and tested natively; the Win32 facts come
// from integration/product_start.cpp.
#include <string>

enum class TElevation {
    NotElevated,  // TokenElevation says 0
    Elevated,     // TokenElevation says 1
    Unknown,      // the token could not be asked (OpenProcessToken failed): judged as elevated
    NoSuchThing,  // the system does not know TokenElevation (before Vista): nothing to shed
};

struct TStartFacts {
    TElevation Elevation = TElevation::Unknown;
    bool ShellWindow = false;         // GetShellWindow gave a window
    bool ShellIsThisProcess = false;  // and it belongs to this process
    bool ShellOpened = false;         // its process opened with PROCESS_CREATE_PROCESS
};

enum class TStartWay {
    Directly,    // this process starts it (ShellExecute): it is not elevated
    UnderShell,  // as a child of the shell's process (PROC_THREAD_ATTRIBUTE_PARENT_PROCESS)
    NotStarted,  // elevated, and no shell can be its parent: the user starts it from the Start menu
};

TStartWay ChooseProductStart(const TStartFacts& Facts);

// The sentence that tells the user how to start the product that was not started:
// through the link in the Start menu's Programs folder when it was made, else the program
// by its path.
std::string StartItYourselfSentence(const std::string& Product, const std::string& Group, bool LinkMade,
                                    const std::string& Program);
