#pragma once
// How a run of setup.exe ended, and the exit code that tells it. An unattended run speaks
// Windows Installer's codes (rules/exit_codes.h), which every deployment tool reads; an
// interactive one keeps the codes it always had (0 for every end it reaches itself), apart
// from a second setup started while one runs, which ends with "another installation is
// running" in every mode. Portable.
enum class TRunEnd {
    Completed,        // installed; the earlier files gone or left to the next restart
    LeftBeforeStart,  // the user left before anything was changed (interactive only)
    Cancelled,        // stopped by the user; everything put back
    Failed,           // stopped by a fault (damaged or missing disk, full disk, write error); put back
    AnotherRunning,   // another setup holds the journal: nothing done
    BadCommandLine,   // an unknown switch or a bad value (/DIR that the rules refuse): nothing done
};

int SetupExitCode(bool Unattended, TRunEnd End, bool RestartNeeded);
