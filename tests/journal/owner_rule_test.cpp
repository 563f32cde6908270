// The running user counts as a trusted owner only where its token makes its objects owned
// by the user itself; under Wine (one token for every process, file owners shown as the
// user) always.
#include "journal/owner_rule.h"

#include <gtest/gtest.h>

namespace {

struct TCase {
    const char* What;
    TOwnerFacts Facts;
    bool Counts;
};

const TCase Cases[] = {
    // token read, TokenOwner == TokenUser, Wine
    {"a standard user's token: owner is the user", {true, true, false}, true},
    {"an administrator without a split token, owner the user", {true, true, false}, true},
    {"the elevated half of a split token: owner the Administrators", {true, false, false}, false},
    {"a token whose owner is some other group", {true, false, false}, false},
    {"a token that cannot be read", {false, false, false}, false},
    {"Wine: owner the primary group, files shown as the user's", {true, false, true}, true},
    {"Wine: owner the user", {true, true, true}, true},
    {"Wine: token unread", {false, false, true}, true},
};

class OwnerRuleTest : public ::testing::TestWithParam<TCase> {};

TEST_P(OwnerRuleTest, UserCountsOnlyWhereItsObjectsAreItsOwn) {
    const TCase& c = GetParam();
    EXPECT_EQ(UserCountsAsOwner(c.Facts), c.Counts) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Tokens, OwnerRuleTest, ::testing::ValuesIn(Cases));

}  // namespace
