// The catalog trailer as bytes: parsing, the checks that refuse a catalog the setup cannot
// install safely, and the writer.
#include "distribution/catalog_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// CheckCatalog compares entry names with these two ignoring case: "TAMRISK.EXE" and "tamrisk._hd"
// are both refused further down.
const std::string MainExe = "Tamrisk.Exe";
const std::string Archive = "Tamrisk._HD";

// One 28-byte record with every byte chosen by the caller, stale name bytes included.
std::vector<uint8_t> RawRecord(uint8_t Length, const std::string& NameBytes, int32_t Offset, int32_t Size) {
    // Layout of a record as this helper builds it: byte 0 holds the name length, bytes 1 onward
    // hold the name, bytes 20 to 23 the offset and bytes 24 to 27 the size, both little-endian;
    // all other bytes stay zero.
    std::vector<uint8_t> r(CatalogRecordBytes, 0);
    r[0] = Length;
    // The length byte is written apart from the name, so the two may disagree. The stale-byte and
    // over-long-length cases rely on that. At most CatalogNameBytes of NameBytes are copied, which
    // cuts longer strings short.
    std::memcpy(r.data() + 1, NameBytes.data(), std::min(NameBytes.size(), CatalogNameBytes));
    for (int i = 0; i < 4; ++i) {
        // Shifting the value as uint32_t keeps the two's-complement bytes of negative values: -1
        // becomes FF FF FF FF.
        r[20 + i] = static_cast<uint8_t>(static_cast<uint32_t>(Offset) >> (8 * i));
        r[24 + i] = static_cast<uint8_t>(static_cast<uint32_t>(Size) >> (8 * i));
    }
    return r;
}

// ImageBytes of 0xCC stand in front as a program image. Then come the records, a one-byte count
// and a four-byte little-endian total. The trailer proper is 28 * n + 5 bytes.
std::vector<uint8_t> RawTrailer(const std::vector<std::vector<uint8_t>>& Records, int32_t Total,
                                size_t ImageBytes = 0) {
    std::vector<uint8_t> bytes(ImageBytes, 0xCC);
    for (const auto& r : Records) bytes.insert(bytes.end(), r.begin(), r.end());
    // The count is a single byte, so a size above 255 would wrap here; the tests never pass one.
    bytes.push_back(static_cast<uint8_t>(Records.size()));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(Total) >> (8 * i)));
    return bytes;
}

std::string Parse(const std::vector<uint8_t>& Bytes, TCatalog& Catalog) {
    return ParseCatalogTrailer(Bytes.data(), Bytes.size(), Catalog);
}

// Contiguous records behind a main program of MainLength bytes.
TCatalog Contiguous(const std::vector<std::pair<std::string, int32_t>>& Files, int32_t MainLength) {
    // The first record starts at MainLength and each later one where the previous ends. The total
    // is the end of the last. Sizes 200 and 300 behind 1000 give offsets 1000 and 1200 and a total
    // of 1500.
    TCatalog c;
    int32_t offset = MainLength;
    for (const auto& [name, size] : Files) {
        c.Records.push_back({name, offset, size});
        offset += size;
    }
    // With no files the total is MainLength itself.
    c.TotalUnpackedSize = offset;
    return c;
}

}  // namespace

TEST(CatalogTrailerTest, EmptyCatalogParsesButCannotBeInstalled) {
    TCatalog c;
    // The smallest trailer, 5 bytes, behind 100 image bytes.
    ASSERT_EQ(Parse(RawTrailer({}, 846848, 100), c), "");
    EXPECT_TRUE(c.Records.empty());
    EXPECT_EQ(c.TotalUnpackedSize, 846848);  // the total is read even without records
    // No entry means no cut point for the main program.
    EXPECT_EQ(CheckCatalog(c, MainExe, Archive), "The catalog lists no files.");
}

TEST(CatalogTrailerTest, NamesUseOnlyTheirLengthByte) {
    // 19 characters fill the name field; 8 characters leave 11 stale bytes of an older name.
    const std::string full = "ABCDEFGHIJKLMNO.TXT";
    ASSERT_EQ(full.size(), 19u);
    TCatalog c;
    // The offsets and sizes chain, 10 + 5 = 15 and 15 + 7 = 22, and 22 is the total, so the check
    // below only tests the names.
    ASSERT_EQ(Parse(RawTrailer({RawRecord(19, full, 10, 5), RawRecord(8, "HELP.HLPOLDLONGNAME", 15, 7)}, 22), c), "");
    ASSERT_EQ(c.Records.size(), 2u);
    // All 19 bytes are taken when the length byte is 19. For the second entry only the first 8
    // count, and "OLDLONGNAME" is dropped.
    EXPECT_EQ(c.Records[0], (TCatalogRecord{full, 10, 5}));
    EXPECT_EQ(c.Records[1], (TCatalogRecord{"HELP.HLP", 15, 7}));
    EXPECT_EQ(CheckCatalog(c, MainExe, Archive), "");
}

TEST(CatalogTrailerTest, ReferenceShapeIsAccepted) {
    // 15 records behind an executable image, names of 8 to 14 characters with stale bytes.
    const std::vector<std::pair<std::string, int32_t>> files = {
        {"QUORBEL.HLP", 412331}, {"TAMRISK.DLL", 301120}, {"MAPS.DAT", 99500},       {"SOUNDS01.DAT", 608812},
        {"SOUNDS02.DAT", 512004}, {"CAMPAIGN.DTP", 77123}, {"UNITS.LIB", 250000},     {"TERRAIN.LIB", 133777},
        {"README.TXT", 8191},     {"LICENSE.TXT", 4096},   {"SCENARIO01.SCN", 90210}, {"SCENARIO02.SCN", 90211},
        {"FONTS.FON", 45000},     {"UNINSTAL.EXE", 120000}, {"INTRO.FLC", 0}};
    TCatalog wanted = Contiguous(files, 846848);
    int32_t sum = 0;
    for (const auto& r : wanted.Records) sum += r.Size;
    // The last record takes whatever makes the files end exactly at 4999528: the total less the
    // main program less the sizes of all the others.
    wanted.Records.back().Size = 4999528 - 846848 - (sum - wanted.Records.back().Size);
    wanted.TotalUnpackedSize = 4999528;

    std::vector<std::vector<uint8_t>> records;
    for (const auto& r : wanted.Records)
        records.push_back(RawRecord(static_cast<uint8_t>(r.Name.size()), r.Name + "STALE.BYTES.HERE", r.Offset, r.Size));
    // Only an eighth of the main program's length is laid down as filler; the trailer is found
    // from the end, so the image's real size does not matter.
    const auto bytes = RawTrailer(records, 4999528, 846848 / 8);
    // 15 records * 28 + 5 = 425.
    ASSERT_EQ(bytes.size() - 846848 / 8, 425u);

    TCatalog c;
    ASSERT_EQ(Parse(bytes, c), "");
    EXPECT_EQ(c.Records, wanted.Records);
    EXPECT_EQ(c.Records.front().Offset, 846848);
    EXPECT_EQ(c.TotalUnpackedSize, 4999528);
    EXPECT_EQ(CheckCatalog(c, MainExe, Archive), "");
}

// 255 records is the most the count byte holds: 255 * 28 + 5 = 7145 bytes.
TEST(CatalogTrailerTest, LargestTrailerRoundTrips) {
    std::vector<std::pair<std::string, int32_t>> files;
    for (int i = 0; i < 255; ++i) files.push_back({"FILE" + std::to_string(i) + ".DAT", i * 7});
    const TCatalog c = Contiguous(files, 4096);
    const auto bytes = WriteCatalogTrailer(c);
    EXPECT_EQ(bytes.size(), 7145u);
    EXPECT_EQ(CatalogTrailerBytes(255), 7145u);

    TCatalog back;
    ASSERT_EQ(Parse(bytes, back), "");
    EXPECT_EQ(back.Records, c.Records);
    EXPECT_EQ(back.TotalUnpackedSize, c.TotalUnpackedSize);
    EXPECT_EQ(CheckCatalog(back, MainExe, Archive), "");
}

// The writer keeps to the byte format alone. Offsets, sizes, an empty name and a negative total
// that CheckCatalog would refuse still go out and come back unchanged.
TEST(CatalogTrailerTest, WriterKeepsOrderAndExtremeValues) {
    TCatalog c;
    c.Records = {{"B.DAT", INT32_MAX, 0}, {"A.DAT", 3, INT32_MIN}, {"", -1, -1}};
    c.TotalUnpackedSize = -7;
    const auto bytes = WriteCatalogTrailer(c);
    ASSERT_EQ(bytes.size(), CatalogTrailerBytes(3));
    TCatalog back;
    ASSERT_EQ(Parse(bytes, back), "");
    EXPECT_EQ(back.Records, c.Records);  // trailer order, whatever the offsets
    EXPECT_EQ(back.TotalUnpackedSize, -7);
}

// The first name has 20 characters, one over 19. 256 records do not fit the count byte. The writer
// throws for both rather than cut them.
TEST(CatalogTrailerTest, WriterRefusesWhatTheFormatCannotHold) {
    TCatalog longName;
    longName.Records = {{"ABCDEFGHIJKLMNOP.TXT", 1, 1}};
    EXPECT_THROW(WriteCatalogTrailer(longName), std::length_error);
    TCatalog tooMany;
    tooMany.Records.resize(256, TCatalogRecord{"A", 1, 0});
    EXPECT_THROW(WriteCatalogTrailer(tooMany), std::length_error);
}

TEST(CatalogTrailerTest, ParserRefusesBytesThatDoNotHoldTheTrailer) {
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
        const char* Message;
    };
    // Two records need 2 * 28 + 5 = 61 bytes. Removing 20 from the front leaves 41, while the
    // count byte still says 2.
    auto shortTail = RawTrailer({RawRecord(5, "A.DAT", 1, 1), RawRecord(5, "B.DAT", 2, 1)}, 3);
    shortTail.erase(shortTail.begin(), shortTail.begin() + 20);
    const Case cases[] = {
        {"no bytes", {}, "The file holds 0 bytes, too few for a catalog trailer (at least 5)."},
        {"four bytes", {1, 2, 3, 4}, "The file holds 4 bytes, too few for a catalog trailer (at least 5)."},
        {"count beyond the file", shortTail, "The catalog trailer of 2 entries needs 61 bytes, but the file holds only 41."},
        {"name length above 19",
         RawTrailer({RawRecord(5, "A.DAT", 1, 1), RawRecord(20, "ABCDEFGHIJKLMNOPQRS", 2, 1)}, 3),
         "Catalog entry 2: the name length 20 is above 19."},
        {"name length 255", RawTrailer({RawRecord(255, "A", 1, 1)}, 2), "Catalog entry 1: the name length 255 is above 19."},
    };
    for (const Case& c : cases) {
        TCatalog catalog;
        // The catalog starts with a record so the test shows that a refused parse leaves Records
        // empty rather than stale.
        catalog.Records = {{"OLD", 1, 1}};
        EXPECT_EQ(Parse(c.Bytes, catalog), c.Message) << c.What;
        EXPECT_TRUE(catalog.Records.empty()) << c.What;
    }
}

TEST(CatalogCheckTest, RefusesEachFaultWithAMessageNamingTheEntry) {
    // README.TXT lies at 1000..1200 and QUORBEL.HLP at 1200..1500. DATA.LIB holds 0 bytes at 1500,
    // so a zero size is allowed and the total is 1500.
    const TCatalog good = Contiguous({{"README.TXT", 200}, {"QUORBEL.HLP", 300}, {"DATA.LIB", 0}}, 1000);
    ASSERT_EQ(CheckCatalog(good, MainExe, Archive), "");

    struct Case {
        std::function<void(TCatalog&)> Spoil;
        const char* Message;
    };
    // Builds a Spoil that renames entry i, counted from 0; the messages count entries from 1.
    auto name = [](size_t i, std::string n) { return [i, n](TCatalog& c) { c.Records[i].Name = n; }; };
    const Case cases[] = {
        {[](TCatalog& c) { c.Records.clear(); }, "The catalog lists no files."},
        {[](TCatalog& c) { c.Records.resize(256, c.Records.back()); }, "The catalog lists 256 files, at most 255 fit."},
        {name(1, "..\\EVIL.DLL"),
         "Catalog entry 2, \"..\\EVIL.DLL\": the name contains \"\\\", which would place the file in another folder."},
        {name(1, "SUB/X.DAT"),
         "Catalog entry 2, \"SUB/X.DAT\": the name contains \"/\", which would place the file in another folder."},
        {name(0, "C:BOOT.INI"),
         "Catalog entry 1, \"C:BOOT.INI\": the name contains \":\", which would place the file in another folder."},
        {name(2, ""), "Catalog entry 3, \"\": the name is empty."},
        {name(2, "."), "Catalog entry 3, \".\": the name is a folder reference, not a file name."},
        {name(2, ".."), "Catalog entry 3, \"..\": the name is a folder reference, not a file name."},
        {name(0, "A\r\nB.TXT"), "Catalog entry 1, \"A\\x0D\\x0AB.TXT\": the name contains a control character."},
        {name(0, "WHAT?.TXT"),
         "Catalog entry 1, \"WHAT?.TXT\": the name contains \"?\", which Windows does not allow in a file name."},
        {name(0, "nul.txt"), "Catalog entry 1, \"nul.txt\": the name is that of the device NUL."},
        {name(0, "README."), "Catalog entry 1, \"README.\": the name ends in a dot."},
        {name(0, "README "), "Catalog entry 1, \"README \": the name ends in a space."},
        {name(0, "ABCDEFGHIJKLMNOPQRST"),
         "Catalog entry 1, \"ABCDEFGHIJKLMNOPQRST\": the name has 20 characters, at most 19 fit."},
        {name(1, "TAMRISK.EXE"),
         "Catalog entry 2, \"TAMRISK.EXE\": the name is that of the main program Tamrisk.Exe."},
        {name(1, "tamrisk._hd"), "Catalog entry 2, \"tamrisk._hd\": the name is that of the archive Tamrisk._HD."},
        {name(2, "readme.txt"),
         "Catalog entry 3, \"readme.txt\": the name repeats that of entry 1, \"README.TXT\"."},
        {name(2, "Quorbel.hlp"),
         "Catalog entry 3, \"Quorbel.hlp\": the name repeats that of entry 2, \"QUORBEL.HLP\"."},
        {[](TCatalog& c) { c.Records[1].Size = -300; },
         "Catalog entry 2, \"QUORBEL.HLP\": the size -300 is negative."},
        {[](TCatalog& c) { c.Records[0].Offset = -1000; },
         "Catalog entry 1, \"README.TXT\": the offset -1000 is negative."},
        {[](TCatalog& c) {
             // The size grows with the offset so the entry still ends at 1200; only the
             // no-room-for-the-main-program rule fails.
             c.Records[0].Offset = 0;
             c.Records[0].Size = 1200;
         },
         "Catalog entry 1, \"README.TXT\": the offset is 0, which leaves no room for the main program."},
        {[](TCatalog& c) { c.Records[1].Offset = 1300; },
         "Catalog entry 2, \"QUORBEL.HLP\": the offset is 1300, but the entry before ends at 1200."},
        {[](TCatalog& c) { c.Records[2].Offset = 1499; },
         "Catalog entry 3, \"DATA.LIB\": the offset is 1499, but the entry before ends at 1500."},
        {[](TCatalog& c) { std::swap(c.Records[0], c.Records[1]); },
         "Catalog entry 2, \"README.TXT\": the offset is 1000, but the entry before ends at 1500."},
        {[](TCatalog& c) { c.TotalUnpackedSize = 1501; },
         "The catalog's files end at byte 1500, but the payload holds 1501 bytes."},
        {[](TCatalog& c) { c.TotalUnpackedSize = 1499; },
         "The catalog's files end at byte 1500, but the payload holds 1499 bytes."},
        // An end past 2^31 must not wrap around into the 32-bit total.
        {[](TCatalog& c) {
             // The end, INT32_MAX + 1, is reported as 2147483648, so it is computed wider than 32
             // bits before it is compared with the total.
             c.Records = {{"BIG.DAT", INT32_MAX, 1}};
             c.TotalUnpackedSize = INT32_MIN;
         },
         "The catalog's files end at byte 2147483648, but the payload holds -2147483648 bytes."},
        {[](TCatalog& c) {
             // A.DAT ends at 2^31, which wrapped to 32 bits equals B.DAT's offset. The negative
             // offset is refused before any such comparison could pass it.
             c.Records = {{"A.DAT", INT32_MAX - 1, 2}, {"B.DAT", INT32_MIN, 0}};
             c.TotalUnpackedSize = INT32_MIN;
         },
         "Catalog entry 2, \"B.DAT\": the offset -2147483648 is negative."},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy of the good catalog, so exactly one rule is broken at a
        // time.
        TCatalog catalog = good;
        c.Spoil(catalog);
        EXPECT_EQ(CheckCatalog(catalog, MainExe, Archive), c.Message);
    }
}

TEST(CatalogCheckTest, FileNamesWindowsCanCreateInsideAFolder) {
    // Device names are refused only as a whole stem. CON1, COM10, LPT, CONSOLE and NULL pass, and
    // bytes above 0x7F count as ordinary letters.
    const char* accepted[] = {"README.TXT", "a b.txt",   ".profile",  "x..y",       "NULL.TXT", "CON1",
                              "COM10",      "LPT",       "CONSOLE",   "AUXILIARY.DAT", "\xC9t\xE9.txt",
                              "ABCDEFGHIJKLMNO.TXT"};
    for (const char* n : accepted) EXPECT_EQ(CheckCatalogName(n), "") << n;

    // The stem before the first dot is matched with its trailing spaces ignored and case ignored,
    // so "NUL .TXT" and "Prn.Log" are devices. 0x00 and 0x7F are both control characters, and each
    // is printed as a \x escape.
    const std::pair<std::string, const char*> refused[] = {
        {"", "File name \"\": the name is empty."},
        {"A\\B", "File name \"A\\B\": the name contains \"\\\", which would place the file in another folder."},
        {"A<B", "File name \"A<B\": the name contains \"<\", which Windows does not allow in a file name."},
        {"A>B", "File name \"A>B\": the name contains \">\", which Windows does not allow in a file name."},
        {"A|B", "File name \"A|B\": the name contains \"|\", which Windows does not allow in a file name."},
        {"A\"B", "File name \"A\"B\": the name contains \"\"\", which Windows does not allow in a file name."},
        {"A*", "File name \"A*\": the name contains \"*\", which Windows does not allow in a file name."},
        {std::string("A\0B", 3), "File name \"A\\x00B\": the name contains a control character."},
        {"TAB\x7F", "File name \"TAB\\x7F\": the name contains a control character."},
        {"CON", "File name \"CON\": the name is that of the device CON."},
        {"Prn.Log", "File name \"Prn.Log\": the name is that of the device PRN."},
        {"aux.a.b", "File name \"aux.a.b\": the name is that of the device AUX."},
        {"NUL .TXT", "File name \"NUL .TXT\": the name is that of the device NUL."},
        {"com1.dat", "File name \"com1.dat\": the name is that of the device COM1."},
        {"COM9", "File name \"COM9\": the name is that of the device COM9."},
        {"lpt1", "File name \"lpt1\": the name is that of the device LPT1."},
        {"LPT9.PRN", "File name \"LPT9.PRN\": the name is that of the device LPT9."},
        {"conin$", "File name \"conin$\": the name is that of the device CONIN$."},
        {"ABC.", "File name \"ABC.\": the name ends in a dot."},
        {"ABC.TXT ", "File name \"ABC.TXT \": the name ends in a space."},
    };
    // CheckCatalogName prefixes its messages with "File name" where CheckCatalog names the entry
    // number.
    for (const auto& [n, message] : refused) EXPECT_EQ(CheckCatalogName(n), message);
}
