// Which way the product starts at the end: an elevated setup only under the desktop's shell
// or not at all; one that is not elevated as before.
#include "rules/product_start_rule.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: a label for failure messages, the facts given to ChooseProductStart, and
// the way expected back.
struct TCase {
    const char* What;
    TStartFacts Facts;
    TStartWay Way;
};

// Short names keep the table readable; Before is the NoSuchThing elevation used for the cases
// labelled before Vista.
constexpr TElevation No = TElevation::NotElevated, Yes = TElevation::Elevated, Unknown = TElevation::Unknown,
                     Before = TElevation::NoSuchThing;

// Not elevated or NoSuchThing gives Directly whatever the shell facts. Elevated or Unknown gives
// UnderShell only when a shell window exists, is not this process's, and opened; every other
// combination gives NotStarted.
const TCase Cases[] = {
    // elevation, shell window, the shell is this process, the shell opened
    {"not elevated, no shell", {No, false, false, false}, TStartWay::Directly},
    {"not elevated, a shell", {No, true, false, true}, TStartWay::Directly},
    {"not elevated, a shell that cannot be opened", {No, true, false, false}, TStartWay::Directly},
    {"before Vista, no shell", {Before, false, false, false}, TStartWay::Directly},
    {"before Vista, a shell", {Before, true, false, true}, TStartWay::Directly},
    {"elevated, a shell opened", {Yes, true, false, true}, TStartWay::UnderShell},
    {"elevated, no shell window", {Yes, false, false, false}, TStartWay::NotStarted},
    {"elevated, a shell of another session that cannot be opened", {Yes, true, false, false}, TStartWay::NotStarted},
    {"elevated, the shell window is this process's", {Yes, true, true, true}, TStartWay::NotStarted},
    {"token unreadable, a shell opened", {Unknown, true, false, true}, TStartWay::UnderShell},
    {"token unreadable, no shell", {Unknown, false, false, false}, TStartWay::NotStarted},
    {"token unreadable, a shell that cannot be opened", {Unknown, true, false, false}, TStartWay::NotStarted},
};

class ProductStartRuleTest : public ::testing::TestWithParam<TCase> {};

TEST_P(ProductStartRuleTest, ElevatedNeverDirectly) {
    const TCase& c = GetParam();
    EXPECT_EQ(ChooseProductStart(c.Facts), c.Way) << c.What;
    // Beyond matching the table, the elevated and unreadable-token rows are checked on their own
    // never to start directly.
    if (c.Facts.Elevation == Yes || c.Facts.Elevation == Unknown) {
        EXPECT_NE(ChooseProductStart(c.Facts), TStartWay::Directly) << c.What;
    }
}

INSTANTIATE_TEST_SUITE_P(Facts, ProductStartRuleTest, ::testing::ValuesIn(Cases));

// When the third argument is true, the sentence quotes the group name as given, subfolder
// included. When it is false, it gives the program's path instead.
TEST(StartItYourself, NamesTheGroupOrTheProgram) {
    EXPECT_EQ(StartItYourselfSentence("Quorbel", "Quorbel", true, "C:\\Program Files\\Quorbel\\Tamrisk.Exe"),
              "To start Quorbel, open the Start menu, then Programs, and choose \"Quorbel\".");
    EXPECT_EQ(StartItYourselfSentence("Quorbel", "Tools\\Quorbel", true, "C:\\Q\\Tamrisk.Exe"),
              "To start Quorbel, open the Start menu, then Programs, and choose \"Tools\\Quorbel\".");
    EXPECT_EQ(StartItYourselfSentence("Quorbel", "Quorbel", false, "C:\\Q\\Tamrisk.Exe"),
              "To start Quorbel, open C:\\Q\\Tamrisk.Exe.");
}

}  // namespace
