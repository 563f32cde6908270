#pragma once
// Starting the installed product when the user answers Yes at the end. setup.exe runs as an
// administrator; the product must not, or everything it does (and every file or DLL it
// loads from its folder) acts with those rights. So it is started as a child of the shell
// of the user's desktop (the process that owns the shell window) and carries that process's
// token: the rights the user has at the desktop. Where that cannot be done (Windows before
// Vista, no shell running, a shell this process may not start programs under), it is
// started as before, through ShellExecute.
#include <windows.h>

#include <string>

enum class TProductStart {
    ThroughShell,  // a child of the desktop's shell, with its rights
    Directly,      // ShellExecute from this process: this setup was not elevated, or no shell could take it
    Failed,        // it could not be started at all
};

// Owner: the window that ShellExecute's own error messages belong to, if it shows one.
TProductStart StartProduct(const std::string& Program, const std::string& Directory, HWND Owner);

// The shell's process when this one runs elevated and a shell window exists; 0 otherwise.
unsigned long DesktopShellProcess();
