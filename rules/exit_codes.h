#pragma once
// The exit codes of an unattended run (/SILENT, /VERYSILENT) of setup.exe and UnInstal.Exe:
// those of Windows Installer, so that deployment tools read them as they read any other
// installation's. An interactive run without switches keeps its own codes: 0, and 1 after
// an unhandled error.

// Done.
inline constexpr int ExitSuccess = 0;
// Done; a file set aside was in use and goes at the next start of Windows.
inline constexpr int ExitRestartNeeded = 3010;
// Cancelled; nothing of the run is left.
inline constexpr int ExitCancelled = 1602;
// Failed and rolled back: a damaged disk, a full disk, a write error.
inline constexpr int ExitFailed = 1603;
// Another installation is running.
inline constexpr int ExitAnotherRunning = 1618;
// The command line is bad (ERROR_INVALID_PARAMETER); nothing was done.
inline constexpr int ExitBadCommandLine = 87;
