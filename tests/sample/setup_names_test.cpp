// The packaging tool and the sample's uninstaller keep their own copies of names and counts
// that setup.exe has compiled in (they are built natively, without the setup's Windows
// headers). A distribution made with other values than the setup's would be refused by it,
// or would leave the uninstaller looking for the wrong files: the copies must agree.
#include <gtest/gtest.h>

#include <string>

#include "driver/setup_config.h"
#include "sample/uninstall_rules.h"
#include "tools/mkdist/dist_names.h"

namespace {

TEST(SetupNames, PackagingToolAndUninstallerAgreeWithTheSetup) {
    EXPECT_EQ(SetupDiskCount, DiskCount);
    EXPECT_EQ(std::string(SetupMainExeName), MainExeName);
    EXPECT_EQ(std::string(SetupArchiveName), ArchiveName);
    EXPECT_EQ(std::string(SetupUninstallerName), UninstallerName);
    EXPECT_EQ(VolumeName(1), FirstVolumeName);

    EXPECT_EQ(std::string(SampleProductName), ProductName);
    EXPECT_EQ(std::string(SampleMainExeName), MainExeName);
    EXPECT_EQ(std::string(SampleArchiveName), ArchiveName);
}

}  // namespace
