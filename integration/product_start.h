#pragma once
// Starting the installed product when the user answers Yes at the end. setup.exe runs as an
// administrator; the product must not, or everything it does (and every file or DLL it
// loads from its folder) acts with those rights. So it is started as a child of the shell
// of the user's desktop (the process that owns the shell window) and carries that process's
// token: the rights the user has at the desktop. Where that cannot be done (no shell
// running, a shell this process may not open, as after an administrator's consent for
// another user's session, or a start under it that fails) it is not started at all, and
// the driver tells the user how to start it from the Start menu. Only a setup that is not
// elevated (Windows before Vista, UAC off for a standard user) starts it itself, through
// ShellExecute, as before. The decision: ChooseProductStart (rules/product_start_rule.h).
#include <windows.h>

#include <string>

#include "rules/product_start_rule.h"

enum class TProductStart {
    ThroughShell,  // a child of the desktop's shell, with its rights
    Directly,      // ShellExecute from this process, which is not elevated
    NotStarted,    // elevated, and no shell could be its parent: the user starts it
    Failed,        // it could not be started at all (ShellExecute failed)
};

// The way StartProduct would take now, without starting anything: NotStarted where no
// shell can be the parent of what an elevated setup starts.
TStartWay PlannedProductStart();

// Owner: the window that ShellExecute's own error messages belong to, if it shows one.
TProductStart StartProduct(const std::string& Program, const std::string& Directory, HWND Owner);

// The shell's process when this one would start the product under it (elevated, a shell
// window of another process, which this one can open); 0 otherwise.
unsigned long DesktopShellProcess();
