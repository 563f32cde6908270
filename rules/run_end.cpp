/*
 * Maps a run's end to its exit code: AnotherRunning and BadCommandLine keep their own codes even
 * when interactive, and every other interactive end gives 0.
 */
#include "rules/run_end.h"

#include "rules/exit_codes.h"

int SetupExitCode(bool Unattended, TRunEnd End, bool RestartNeeded) {
    if (End == TRunEnd::AnotherRunning) return ExitAnotherRunning;
    if (End == TRunEnd::BadCommandLine) return ExitBadCommandLine;
    if (!Unattended) return 0;
    switch (End) {
    case TRunEnd::Completed:
        return RestartNeeded ? ExitRestartNeeded : ExitSuccess;
    case TRunEnd::LeftBeforeStart:
    case TRunEnd::Cancelled:
        return ExitCancelled;
    // Failed lands here.
    default:
        return ExitFailed;
    }
}
