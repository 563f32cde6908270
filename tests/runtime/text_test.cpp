// The runtime's string routines: file-name extensions, ASCII upper case, decimal text.
#include <gtest/gtest.h>

#include <string>

#include "runtime/text.h"

namespace {

struct ExtensionCase {
    const char* Name;
    const char* Extension;
    const char* Changed;  // ChangeFileExt(Name, ".002")
};

TEST(FileNameExtension, TakenAndReplacedAfterTheLastSeparator) {
    const ExtensionCase cases[] = {
        {"Tamrisk.001", ".001", "Tamrisk.002"},
        {"C:\\SETUP\\Tamrisk.001", ".001", "C:\\SETUP\\Tamrisk.002"},
        {"Tamrisk", "", "Tamrisk.002"},
        {"", "", ".002"},
        {"ARCHIVE.TAR.GZ", ".GZ", "ARCHIVE.TAR.002"},
        {"NAME.", ".", "NAME.002"},
        {".PROFILE", ".PROFILE", ".002"},
        // A "." in a directory name is no extension of the file name.
        {"C:\\DIR.X\\NAME", "", "C:\\DIR.X\\NAME.002"},
        {"DIR.X\\", "", "DIR.X\\.002"},
        {"A.B:NAME", "", "A.B:NAME.002"},
        {"C:NAME.HLP", ".HLP", "C:NAME.002"},
        // Only "\" and ":" separate; "/" is an ordinary character of the name.
        {"DIR.X/NAME", ".X/NAME", "DIR.002"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileExt(c.Name), c.Extension) << c.Name;
        EXPECT_EQ(ChangeFileExt(c.Name, ".002"), c.Changed) << c.Name;
    }
}

TEST(FileNameExtension, ChangedToNothingDropsIt) {
    EXPECT_EQ(ChangeFileExt("C:\\A.B\\NAME.EXE", ""), "C:\\A.B\\NAME");
}

TEST(UpperCase, OnlyTheLettersAToZ) {
    const std::pair<std::string, std::string> cases[] = {
        {"tamrisk.hlp", "TAMRISK.HLP"},
        {"MiXeD 123 case", "MIXED 123 CASE"},
        // The neighbours of a and z, and bytes of the ANSI code page above 127, stay.
        {"`az{", "`AZ{"},
        {"\xE9t\xE9 \xFF", "\xE9T\xE9 \xFF"},
        {std::string("a\0b", 3), std::string("A\0B", 3)},
        {"", ""},
    };
    for (const auto& [text, upper] : cases) EXPECT_EQ(UpperCase(text), upper) << text;
}

TEST(IntToStr, DecimalWithSign) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {3390000, "3390000"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(IntToStr(value), text);
}

}  // namespace
