// The program group's name: refused where it would lead out of the Programs folder, taken
// as before where it stays inside (subfolders too).
#include "rules/group_name.h"

#include <gtest/gtest.h>

namespace {

struct TCase {
    const char* Name;
    TGroupNameFault Fault;
};

const TCase Cases[] = {
    {"Quorbel", TGroupNameFault::None},
    {"", TGroupNameFault::None},  // as before: a link named ".LNK" in the Programs folder
    {"My Tools", TGroupNameFault::None},
    {"Tools\\Quorbel", TGroupNameFault::None},
    {"Tools/Quorbel", TGroupNameFault::None},
    {"Tools\\", TGroupNameFault::None},
    {"A\\.\\B", TGroupNameFault::None},  // "." stays where it is
    {".", TGroupNameFault::None},
    {".Quorbel", TGroupNameFault::None},
    {"Quorbel..", TGroupNameFault::None},  // a name with dots, not a part of dots only
    {"..Quorbel", TGroupNameFault::None},
    {"A..B\\C", TGroupNameFault::None},
    {"..", TGroupNameFault::ParentPart},
    {"..\\Startup\\Evil", TGroupNameFault::ParentPart},
    {"../Startup/Evil", TGroupNameFault::ParentPart},
    {"..\\..\\..\\..\\..\\..\\..\\..\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\x",
     TGroupNameFault::ParentPart},
    {"Tools\\..\\..\\Evil", TGroupNameFault::ParentPart},
    {"Tools\\..", TGroupNameFault::ParentPart},
    {"Tools\\..\\Quorbel", TGroupNameFault::ParentPart},  // back inside, but ".." is refused as a part
    {"...\\Evil", TGroupNameFault::ParentPart},
    {".. \\Evil", TGroupNameFault::ParentPart},
    {". .\\Evil", TGroupNameFault::ParentPart},
    {"Tools\\. . .", TGroupNameFault::ParentPart},
    {"C:", TGroupNameFault::Colon},
    {"C:Evil", TGroupNameFault::Colon},
    {"C:\\Evil", TGroupNameFault::Colon},
    {"Quorbel:stream", TGroupNameFault::Colon},
    {"Tools\\C:", TGroupNameFault::Colon},
    {"\\Evil", TGroupNameFault::Root},
    {"/Evil", TGroupNameFault::Root},
    {"\\\\server\\share\\Evil", TGroupNameFault::Root},
    {"\\\\?\\C:\\Evil", TGroupNameFault::Root},
    {"\\..\\Evil", TGroupNameFault::Root},
};

class GroupNameTest : public ::testing::TestWithParam<TCase> {};

TEST_P(GroupNameTest, RefusedOnlyWhereItLeadsOut) {
    const TCase& c = GetParam();
    EXPECT_EQ(GroupNameFault(c.Name), c.Fault) << "\"" << c.Name << "\"";
    const std::string refusal = GroupNameRefusal(c.Name, GroupNameFault(c.Name));
    if (c.Fault == TGroupNameFault::None) {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_NE(refusal.find(std::string("\"") + c.Name + "\""), std::string::npos) << "the sentence names it";
        EXPECT_NE(refusal.find("Programs folder"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, GroupNameTest, ::testing::ValuesIn(Cases));

}  // namespace
