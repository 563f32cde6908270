// Reading the catalog trailer of a file through the runtime's file routines, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "distribution/catalog_format.h"
#include "payload/catalog.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/run_state.h"
#include "tests/support/program_fixture.h"

namespace {

// A scratch file of given bytes beside the other temporary files, removed afterwards.
class ScratchFile {
public:
    // Builds a unique name from the temporary folder, the process id and a per-process serial, so
    // files made in one test or by parallel test processes never collide, then writes the bytes as
    // given.
    explicit ScratchFile(const std::vector<uint8_t>& Bytes) {
        char folder[MAX_PATH];
        GetTempPathA(sizeof folder, folder);
        static int serial = 0;
        Path = std::string(folder) + "quorbel-catalog-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++serial) + ".exe";
        std::ofstream out(Path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    // Deletes the file when the test's scope ends, so each case starts from fresh bytes.
    ~ScratchFile() { DeleteFileA(Path.c_str()); }
    std::string Path;
};

// A program's image (at least 512 bytes) and the trailer behind it.
std::vector<uint8_t> ImageWithTrailer(size_t ImageBytes, const std::vector<uint8_t>& Trailer) {
    // Images smaller than 512 bytes are raised to 512, so the 100-byte image in the refusal test
    // is really 512 bytes long.
    std::vector<uint8_t> bytes = program_fixture::MinimalProgram(std::max<size_t>(ImageBytes, 512));
    bytes.insert(bytes.end(), Trailer.begin(), Trailer.end());
    return bytes;
}

std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    // Walks the global list from Head along Next and gathers each entry's NameText, so the order
    // returned is the list's order.
    for (TCatalogEntry* e = CatalogList.Head; e != nullptr; e = e->Next) names.push_back(e->NameText());
    return names;
}

// Returns the code of the EInOutError the read raises, or 0 when it returns normally, even with a
// refusal message.
int RaisedCode(const std::string& Path) {
    try {
        ReadCatalogFrom(Path);
    } catch (const EInOutError& e) {
        return e.ErrorCode;
    }
    return 0;
}

class CatalogReadTest : public testing::Test {
protected:
    // The previous FileMode is saved so TearDown can restore it, and the unpacked total is reset
    // so the checks of TotalUnpackedSize see only what this test's read stored.
    void SetUp() override {
        SavedMode = FileMode;
        FileMode = 0;  // as the Volume assembly page sets it before the call
        TotalUnpackedSize = 0;
    }
    void TearDown() override {
        // Frees any list a test left behind, so no entries reach the next test.
        FreeCatalog();
        FileMode = SavedMode;
    }
    int SavedMode = 2;
};

}  // namespace

TEST_F(CatalogReadTest, ListHoldsTheEntriesInTrailerOrderWithNamesAsRead) {
    TCatalog catalog;
    catalog.Records = {{"QUORBEL.HLP", 846848, 4000}, {"UNITS.LIB", 850848, 2048}, {"ABCDEFGHIJKLMNO.TXT", 852896, 0}};
    catalog.TotalUnpackedSize = 852896;
    std::vector<uint8_t> trailer = WriteCatalogTrailer(catalog);
    // Stale bytes of an older, longer name behind "UNITS.LIB".
    std::memcpy(trailer.data() + 28 + 1 + 9, "OLDNAME", 7);
    ScratchFile file(ImageWithTrailer(70000, trailer));

    ASSERT_EQ(ReadCatalogFrom(file.Path), "");
    EXPECT_EQ(TotalUnpackedSize, 852896);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"QUORBEL.HLP", "UNITS.LIB", "ABCDEFGHIJKLMNO.TXT"}));
    const TCatalogEntry* second = CatalogList.Head->Next;
    EXPECT_EQ(second->Offset, 850848);
    EXPECT_EQ(second->Size, 2048);
    // 17 bytes are the length byte 9, the nine name characters and the seven stale ones; NameText
    // above still gives only "UNITS.LIB".
    EXPECT_EQ(std::memcmp(second->Name, "\x09UNITS.LIBOLDNAME", 17), 0);  // the 20 bytes as read
    // The third entry is the tail, and its Next ends the list.
    EXPECT_EQ(CatalogList.Tail, second->Next);
    EXPECT_EQ(CatalogList.Tail->Next, nullptr);

    // Freeing must clear both ends of the list, not only Head.
    FreeCatalog();
    EXPECT_EQ(CatalogList.Head, nullptr);
    EXPECT_EQ(CatalogList.Tail, nullptr);
}

TEST_F(CatalogReadTest, BadCatalogLeavesTheListEmpty) {
    struct Case {
        const char* What;
        TCatalog Catalog;
        const char* Message;
    };
    const Case cases[] = {
        {"no entries", {{}, 1000}, "The catalog lists no files."},
        {"a path in a name",
         {{{"A.DAT", 100, 10}, {"..\\..\\WIN.INI", 110, 10}}, 120},
         "Catalog entry 2, \"..\\..\\WIN.INI\": the name contains \"\\\", which would place the file in another folder."},
        {"the main program's name", {{{"tamrisk.exe", 100, 10}}, 110},
         "Catalog entry 1, \"tamrisk.exe\": the name is that of the main program Tamrisk.Exe."},
        {"a gap", {{{"A.DAT", 100, 10}, {"B.DAT", 111, 10}}, 121},
         "Catalog entry 2, \"B.DAT\": the offset is 111, but the entry before ends at 110."},
    };
    for (const Case& c : cases) {
        // A list left from an earlier read must not survive a refused one.
        TCatalog good{{{"OLD.DAT", 1, 1}}, 2};
        ScratchFile before(ImageWithTrailer(100, WriteCatalogTrailer(good)));
        // The list is first filled by a good read, so the emptiness checked below shows the
        // refused read cleared it.
        ASSERT_EQ(ReadCatalogFrom(before.Path), "");
        ASSERT_NE(CatalogList.Head, nullptr);

        ScratchFile file(ImageWithTrailer(5000, WriteCatalogTrailer(c.Catalog)));
        EXPECT_EQ(ReadCatalogFrom(file.Path), c.Message) << c.What;
        EXPECT_EQ(CatalogList.Head, nullptr) << c.What;
        EXPECT_EQ(CatalogList.Tail, nullptr) << c.What;
    }
}

TEST_F(CatalogReadTest, NameLengthAbove19IsRefused) {
    std::vector<uint8_t> trailer = WriteCatalogTrailer({{{"A.DAT", 100, 10}}, 110});
    // Byte 0 is the first record's name length; 20 exceeds the 19 allowed.
    trailer[0] = 20;
    ScratchFile file(ImageWithTrailer(300, trailer));
    EXPECT_EQ(ReadCatalogFrom(file.Path), "Catalog entry 1: the name length 20 is above 19.");
    EXPECT_EQ(CatalogList.Head, nullptr);
}

TEST_F(CatalogReadTest, FileTooShortOrMissingRaisesTheRuntimeError) {
    {
        // Four bytes are fewer than the five holding the count and total, so the read runs past
        // the end and raises rather than returning a message.
        ScratchFile file({0, 0, 0, 0});  // not even a count and a total
        EXPECT_EQ(RaisedCode(file.Path), IoReadBeyondEnd);
    }
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    // A missing file also raises, and the list stays empty.
    EXPECT_EQ(RaisedCode(std::string(folder) + "quorbel-no-such-setup.exe"), IoFileNotFound);
    EXPECT_EQ(CatalogList.Head, nullptr);
}

// What lies behind the program's image is judged whole, wherever it ends: a trailer that
// reaches into the image, a file that is no program, a signature with data behind it.
TEST_F(CatalogReadTest, WhatFollowsTheImageIsJudgedWhole) {
    const std::vector<uint8_t> trailer = WriteCatalogTrailer({{{"A.DAT", 100, 10}}, 110});
    // Two 28-byte records plus 5 give 61 bytes, while a count of 3 needs 3 × 28 + 5 = 89, the
    // numbers in the expected message.
    std::vector<uint8_t> shortTrailer(2 * 28 + 5, 'x');  // says 3 records, holds 2
    const uint8_t countAndTotal[] = {3, 10, 0, 0, 0};
    // The count 3 followed by the total goes into the last five bytes, where the reader looks for
    // them.
    std::copy(std::begin(countAndTotal), std::end(countAndTotal), shortTrailer.end() - 5);
    std::vector<uint8_t> signedFile = ImageWithTrailer(1024, trailer);
    // The certificate follows the trailer, and the first case shows the catalog is still found in
    // front of it.
    program_fixture::AttachCertificate(signedFile);
    std::vector<uint8_t> dataBehind = signedFile;
    // One byte after the signature makes the "1 bytes" of the message.
    dataBehind.push_back(0);
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
        std::string Message;
        TCatalogFault Kind;
    };
    const Case cases[] = {
        {"a signed program", signedFile, "", TCatalogFault::None},
        {"a trailer reaching into the image", ImageWithTrailer(1024, shortTrailer),
         "The catalog trailer of 3 entries needs 89 bytes, but the file holds only 61.", TCatalogFault::Catalog},
        {"only a trailer", trailer, "It is not a Windows program.", TCatalogFault::CheckValues},
        {"a program without a catalog", program_fixture::MinimalProgram(2048), "No catalog follows the program.",
         TCatalogFault::Catalog},
        {"data behind the signature", dataBehind, "Data follows its signature (1 bytes).", TCatalogFault::CheckValues},
    };
    for (const Case& c : cases) {
        ScratchFile file(c.Bytes);
        EXPECT_EQ(ReadCatalogFrom(file.Path), c.Message) << c.What;
        // CatalogFault records which kind of check refused the file, or None when it passed.
        EXPECT_EQ(CatalogFault, c.Kind) << c.What;
        // The list is filled exactly when no message is returned.
        EXPECT_EQ(CatalogList.Head == nullptr, !c.Message.empty()) << c.What;
    }
}

TEST_F(CatalogReadTest, OwnExecutableWithoutTrailerIsRefused) {
    // This test program carries no catalog: whatever its last bytes say, it must not pass.
    const std::string message = ReadCatalog();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(CatalogList.Head, nullptr);
}
