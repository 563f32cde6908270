/*
 * Checks the sample distribution's layout. SampleFiles lists the files for a given uninstaller
 * size, and SizeSampleBulk shares the bulk left after the main image between those files and
 * padding. SampleCatalog and SampleStream then turn the sized list into a catalog and a byte
 * stream. BulkBytes makes the filler, and RandomBytesForTarget picks how much of it is random.
 * Each test calls SizeSampleBulk on the list before it builds the catalog or stream, and then
 * reads each file's RandomBytes.
 */
#include "sample/sample_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Uninstaller and main program sizes as different compilers give them, and random
// shares from none to all: the shape must hold for each.
TEST(SampleLayout, HasTheShapeOfTheProductsDistribution) {
    struct Case {
        int64_t Uninstaller, MainImage;
        double RandomShare;
    };
    // The cases are a main image smaller than the uninstaller, one larger, and one of a single
    // byte, with random shares of 0.7, none and all.
    for (const Case c : {Case{311296, 20480, 0.7}, Case{180224, 846848, 0.0}, Case{400000, 1, 1.0}}) {
        std::vector<TSampleFile> files = SampleFiles(c.Uninstaller);
        const int64_t bulk = SampleBulkBytes(files, c.MainImage);
        // The request is the share of the bulk, truncated: 0.7 of a 1000-byte bulk asks for 700
        // random bytes.
        const auto random = static_cast<int64_t>(c.RandomShare * static_cast<double>(bulk));
        const int64_t paddingRandom = SizeSampleBulk(files, c.MainImage, random);

        const TCatalog catalog = SampleCatalog(files);
        ASSERT_EQ(catalog.Records.size(), 15u);
        // An empty result from CheckCatalog means the catalog passed. Whatever the sizes given,
        // the first record follows the main program's bytes and the unpacked total is the fixed
        // payload size.
        EXPECT_EQ(CheckCatalog(catalog, "Tamrisk.Exe", "Tamrisk._HD"), "");
        EXPECT_EQ(catalog.Records.front().Offset, SampleMainProgramBytes);
        EXPECT_EQ(catalog.TotalUnpackedSize, SamplePayloadBytes);
        for (const TCatalogRecord& record : catalog.Records) {
            EXPECT_GE(record.Name.size(), 8u) << record.Name;
            EXPECT_LE(record.Name.size(), 14u) << record.Name;
        }
        // The random bytes in the files plus those left to padding must add up exactly to the
        // request, so sizing neither loses nor adds any.
        int64_t randomBytes = paddingRandom;
        for (const TSampleFile& file : files) {
            randomBytes += file.RandomBytes;
            EXPECT_LE(file.RandomBytes, file.Size) << file.Name;
            // The uninstaller is skipped, since its bytes come from the image handed to
            // SampleStream.
            if (file.Content != TSampleContent::Uninstaller) {
                EXPECT_EQ(static_cast<int64_t>(SampleContent(file).size()), file.Size) << file.Name;
            }
        }
        EXPECT_EQ(randomBytes, random);
    }
}

TEST(SampleLayout, EverySplitRuleHasAFile) {
    std::vector<std::string> extensions;
    // Each extension is taken from the last dot on, so .HLP, .LIB and .DTP must each appear, and
    // the uninstaller must come first.
    for (const TSampleFile& file : SampleFiles(1000)) extensions.push_back(file.Name.substr(file.Name.rfind('.')));
    for (const char* wanted : {".HLP", ".LIB", ".DTP"})
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), wanted), extensions.end()) << wanted;
    EXPECT_EQ(SampleFiles(1000).front().Name, "UnInstal.Exe");
}

TEST(SampleLayout, SizesThatCannotFitAreRefused) {
    std::vector<TSampleFile> files = SampleFiles(300000);
    // The refused inputs are a main image one byte over SampleMainProgramBytes, a negative random
    // request, and a request one byte above the bulk. An uninstaller as big as the whole payload,
    // which leaves no room, is refused too.
    EXPECT_THROW(SizeSampleBulk(files, SampleMainProgramBytes + 1, 0), std::invalid_argument);
    EXPECT_THROW(SizeSampleBulk(files, 20000, -1), std::invalid_argument);
    EXPECT_THROW(SizeSampleBulk(files, 20000, SampleBulkBytes(files, 20000) + 1), std::invalid_argument);
    std::vector<TSampleFile> huge = SampleFiles(SamplePayloadBytes);
    EXPECT_THROW(SizeSampleBulk(huge, 20000, 0), std::invalid_argument);
}

TEST(SampleLayout, StreamIsTheMainProgramThenTheStampedFiles) {
    std::vector<TSampleFile> files = SampleFiles(5000);
    const std::vector<uint8_t> image(4096, 0x4D), uninstaller(5000, 0x55);
    const int64_t paddingRandom = SizeSampleBulk(files, 4096, 1000000);
    const std::vector<uint8_t> stream = SampleStream(image, uninstaller, files, paddingRandom);
    ASSERT_EQ(static_cast<int64_t>(stream.size()), SamplePayloadBytes);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), stream.begin()));
    // The uninstaller, first in the catalog, carries the catalog trailer.
    const TCatalog catalog = SampleCatalog(files);
    const TCatalogRecord& first = catalog.Records.front();
    TCatalog stamped;
    // The uninstaller's bytes, at its catalog offset, must parse as a trailer holding the same
    // records. Building the stream twice must give equal bytes, so the filler depends only on the
    // sizes.
    ASSERT_EQ(ParseCatalogTrailer(stream.data() + first.Offset, static_cast<size_t>(first.Size), stamped), "");
    EXPECT_EQ(stamped.Records, catalog.Records);
    EXPECT_EQ(stream, SampleStream(image, uninstaller, files, paddingRandom));  // same sizes, same bytes
}

TEST(SampleLayout, BulkBytesAreRandomThenRuns) {
    const std::vector<uint8_t> bytes = BulkBytes(7, 10000, 1001);
    ASSERT_EQ(bytes.size(), 10000u);
    EXPECT_EQ(bytes, BulkBytes(7, 10000, 1001));
    EXPECT_NE(bytes, BulkBytes(8, 10000, 1001));
    // The first 1001 bytes are random and the rest are runs, so the 4096 bytes after them all
    // equal one byte. Among random bytes, copies of the first byte stay between 1 and 29, far
    // fewer than a run would give.
    EXPECT_TRUE(std::all_of(bytes.begin() + 1001, bytes.begin() + 1001 + 4096, [&](uint8_t b) { return b == bytes[1001]; }));
    EXPECT_GT(std::count(bytes.begin(), bytes.begin() + 1001, bytes[0]), 0);
    EXPECT_LT(std::count(bytes.begin(), bytes.begin() + 1001, bytes[0]), 30);
}

TEST(SampleLayout, RandomShareForTheTargetIsClamped) {
    // fixed 1000 packed, 10000 bulk bytes; random packs 1:1, runs 1:100
    EXPECT_EQ(RandomBytesForTarget(1000 + 100 + 990, 1000, 10000, 1.0, 0.01), 1000);
    EXPECT_EQ(RandomBytesForTarget(500, 1000, 10000, 1.0, 0.01), 0);
    EXPECT_EQ(RandomBytesForTarget(1000000, 1000, 10000, 1.0, 0.01), 10000);
}

}  // namespace
