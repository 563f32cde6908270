// What the elevated programs decide about a handle before they act through it.
#include "runtime/file_checks.h"

#include <gtest/gtest.h>

namespace {

// Builds the facts that the judging functions read, as if taken from an open handle: attributes,
// link count, whether a final path could be learnt, and that path.
TOpenedFacts Facts(uint32_t Attributes, uint32_t Links, bool Known, const std::string& Final) {
    TOpenedFacts facts;
    facts.Attributes = Attributes;
    facts.Links = Links;
    facts.FinalPathKnown = Known;
    facts.FinalPath = Final;
    return facts;
}

TEST(OpenedFile, ActedOnOnlyAsThePlainFileOfItsName) {
    const std::string path = "C:\\Apps\\Quorbel\\Tamrisk.Exe";
    struct Case {
        const char* Label;
        TOpenedFacts Facts;
        const char* Fault;  // "" : may be acted on
    } cases[] = {
        {"plain", Facts(0x20, 1, true, "c:\\apps\\QUORBEL\\tamrisk.exe"), ""},
        {"no final path before Vista", Facts(0x20, 1, false, ""), ""},
        {"reparse point", Facts(0x20 | AttributeReparsePoint, 1, true, path), "junction or a symbolic link"},
        {"folder", Facts(AttributeDirectory, 1, true, path), "folder, not a file"},
        {"hard link", Facts(0x20, 2, true, path), "another name elsewhere"},
        {"leads elsewhere", Facts(0x20, 1, true, "C:\\Windows\\System32\\x.dll"), "leads to C:\\Windows\\System32\\x.dll"},
        {"cannot say where", Facts(0x20, 1, true, ""), "cannot be told where"},
    };
    // An empty expected fault means the verdict must be empty. Otherwise the verdict only has to
    // contain the fragment. The cases establish these rules. The final path is compared without
    // regard to case. An unknown final path is accepted. A reparse-point attribute, a directory, a
    // link count above 1, a final path that differs, and an empty path reported as known are each
    // refused.
    for (const Case& c : cases) {
        const std::string fault = JudgeOpenedFile(c.Facts, path);
        if (*c.Fault == '\0')
            EXPECT_EQ(fault, "") << c.Label;
        else
            EXPECT_NE(fault.find(c.Fault), std::string::npos) << c.Label << ": " << fault;
    }
}

TEST(OpenedFolder, HeldOnlyAsTheConfirmedFolder) {
    // A trailing separator and a difference in case on the expected folder still match. A reparse
    // point, a non-folder and a folder reached elsewhere are each refused.
    EXPECT_EQ(JudgeOpenedFolder(Facts(AttributeDirectory, 1, true, "C:\\Apps\\Quorbel"), "c:\\apps\\quorbel\\"), "");
    EXPECT_NE(JudgeOpenedFolder(Facts(AttributeDirectory | AttributeReparsePoint, 1, true, "C:\\Apps\\Quorbel"),
                                "C:\\Apps\\Quorbel"),
              "");
    EXPECT_NE(JudgeOpenedFolder(Facts(0x20, 1, true, "C:\\Apps\\Quorbel"), "C:\\Apps\\Quorbel"), "");
    EXPECT_NE(JudgeOpenedFolder(Facts(AttributeDirectory, 1, true, "D:\\Elsewhere"), "C:\\Apps\\Quorbel").find("leads to"),
              std::string::npos);
}

TEST(FolderChain, EveryStepFromTheRoot) {
    using Chain = std::vector<std::string>;
    // One entry per folder from the drive root down. A trailing backslash adds no empty step, and
    // a doubled backslash inside the path is kept as written. Relative, drive-relative, UNC, empty
    // and driveless rooted paths all give an empty chain.
    EXPECT_EQ(FolderChain("C:\\Apps\\Quorbel"), (Chain{"C:\\", "C:\\Apps", "C:\\Apps\\Quorbel"}));
    EXPECT_EQ(FolderChain("C:\\Apps\\Quorbel\\"), (Chain{"C:\\", "C:\\Apps", "C:\\Apps\\Quorbel"}));
    EXPECT_EQ(FolderChain("C:\\"), (Chain{"C:\\"}));
    EXPECT_EQ(FolderChain("C:\\A\\\\B"), (Chain{"C:\\", "C:\\A", "C:\\A\\\\B"}));
    // Not local and absolute: nothing to hold.
    for (const char* path : {"C:Apps", "\\\\server\\share\\x", "Apps\\Quorbel", "", "\\Apps"})
        EXPECT_TRUE(FolderChain(path).empty()) << path;
}

TEST(SplitFolderAndName, OnlyAPlainLastName) {
    std::string folder, name;
    // A file at the root keeps the root's backslash as its folder. The function refuses a path
    // with no folder, an empty last name, "." or "..", and a name holding a colon, as in an
    // alternate data stream.
    ASSERT_TRUE(SplitFolderAndName("C:\\Apps\\Tamrisk.Exe", folder, name));
    EXPECT_EQ(folder, "C:\\Apps");
    EXPECT_EQ(name, "Tamrisk.Exe");
    ASSERT_TRUE(SplitFolderAndName("C:\\Tamrisk.Exe", folder, name));
    EXPECT_EQ(folder, "C:\\");
    for (const char* path : {"Tamrisk.Exe", "C:\\Apps\\", "C:\\Apps\\..", "C:\\Apps\\.", "C:\\Apps\\x.txt:stream"})
        EXPECT_FALSE(SplitFolderAndName(path, folder, name)) << path;
}

TEST(PlainFinalPath, AsAUserTypesIt) {
    // The "\\?\" prefix is dropped, and "\\?\UNC\" becomes a plain "\\" share path. Paths without
    // a prefix pass through unchanged.
    EXPECT_EQ(PlainFinalPath("\\\\?\\C:\\Apps"), "C:\\Apps");
    EXPECT_EQ(PlainFinalPath("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
    EXPECT_EQ(PlainFinalPath("C:\\Apps"), "C:\\Apps");
}

}  // namespace
