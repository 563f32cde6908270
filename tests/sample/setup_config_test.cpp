// The packaging tool and the uninstaller take the setup's names and disk count from
// product/setup_config.h. The one name they still spell on their own is the first volume's:
// mkdist numbers its volumes "Tamrisk.001" onward, and setup.exe looks for FirstVolumeName
// beside itself. A distribution whose first volume the setup does not look for cannot install.
#include <gtest/gtest.h>

#include <string>

#include "state/shared_state.h"
#include "tools/mkdist/dist_names.h"

namespace {

TEST(SetupNames, PackagingToolNamesTheVolumesTheSetupAsksFor) {
    EXPECT_EQ(VolumeName(1), FirstVolumeName);
    EXPECT_EQ(std::string(MainProgramName), MainExeName);
}

}  // namespace
