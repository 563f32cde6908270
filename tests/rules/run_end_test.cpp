// The exit code of each end of a run: Windows Installer's codes unattended, the codes an
// interactive run always had otherwise.
#include <gtest/gtest.h>

#include "rules/exit_codes.h"
#include "rules/run_end.h"

namespace {

TEST(SetupExitCode, EachEndByMode) {
    struct Case {
        TRunEnd End;
        bool RestartNeeded;
        int Interactive;
        int Unattended;
    };
    const Case cases[] = {
        {TRunEnd::Completed, false, 0, ExitSuccess},
        {TRunEnd::Completed, true, 0, ExitRestartNeeded},
        {TRunEnd::LeftBeforeStart, false, 0, ExitCancelled},
        {TRunEnd::Cancelled, false, 0, ExitCancelled},
        {TRunEnd::Failed, false, 0, ExitFailed},
        // A second setup while one runs, and a refused command line, say so in every mode.
        {TRunEnd::AnotherRunning, false, ExitAnotherRunning, ExitAnotherRunning},
        {TRunEnd::BadCommandLine, false, ExitBadCommandLine, ExitBadCommandLine},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetupExitCode(false, c.End, c.RestartNeeded), c.Interactive) << static_cast<int>(c.End);
        EXPECT_EQ(SetupExitCode(true, c.End, c.RestartNeeded), c.Unattended) << static_cast<int>(c.End);
    }
}

}  // namespace
