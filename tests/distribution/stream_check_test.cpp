// The file-by-file check of the decoded stream on its own: whatever the sizes of the
// pieces it is fed in, it passes an intact stream and names the first file that differs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "distribution/catalog_format.h"
#include "distribution/stream_check.h"

namespace {

using TBytes = std::vector<uint8_t>;

struct TStream {
    TBytes Bytes;
    std::vector<TCheckedFile> Files;
};

// Files of the given sizes (0 allowed) with their right CRCs, and 40 bytes past the last
// one, as the decoder's last match may write.
TStream MakeStream(const std::vector<int64_t>& Sizes) {
    TStream stream;
    uint32_t state = 12345;
    for (size_t i = 0; i < Sizes.size(); ++i) {
        const size_t start = stream.Bytes.size();
        for (int64_t n = 0; n < Sizes[i]; ++n) {
            state = state * 1664525u + 1013904223u;
            stream.Bytes.push_back(static_cast<uint8_t>(state >> 24));
        }
        stream.Files.push_back({"F" + std::to_string(i), Sizes[i],
                                Crc32Update(0, stream.Bytes.data() + start, static_cast<size_t>(Sizes[i]))});
    }
    stream.Bytes.insert(stream.Bytes.end(), 40, 0xEE);
    return stream;
}

// Feeds the stream in pieces of Piece bytes; returns the check's verdict.
TStreamCheck FeedAll(const TStream& Stream, size_t Piece) {
    TStreamCheck check;
    check.Start(Stream.Files);
    for (size_t at = 0; at < Stream.Bytes.size(); at += Piece)
        check.Feed(Stream.Bytes.data() + at, std::min(Piece, Stream.Bytes.size() - at));
    return check;
}

struct CheckCase {
    const char* Label;
    std::vector<int64_t> Sizes;
    long Flip;  // index of the byte to change, -1 none
    const char* Damaged;
};

class StreamCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(StreamCheckTest, NamesTheFirstDamagedFileWhateverThePieces) {
    const CheckCase& c = GetParam();
    TStream stream = MakeStream(c.Sizes);
    if (c.Flip >= 0) stream.Bytes[static_cast<size_t>(c.Flip)] ^= 0x80;
    for (size_t piece : {size_t{1}, size_t{7}, size_t{2048}, stream.Bytes.size()}) {
        const TStreamCheck check = FeedAll(stream, piece);
        EXPECT_EQ(check.DamagedName(), c.Damaged) << "pieces of " << piece;
        EXPECT_EQ(check.Complete(), std::string(c.Damaged).empty()) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamCheckTest,
    ::testing::Values(CheckCase{"Intact", {3000, 0, 2048, 1, 5000}, -1, ""},
                      CheckCase{"EmptyFilesEverywhere", {10, 0, 0, 20, 0}, -1, ""},
                      CheckCase{"FirstByteOfTheMainProgram", {3000, 100}, 0, "F0"},
                      CheckCase{"LastByteOfAFile", {3000, 100, 50}, 3099, "F1"},
                      CheckCase{"FirstByteOfTheLastFile", {3000, 100, 50}, 3100, "F2"},
                      CheckCase{"PastTheLastFileIsIgnored", {3000, 100}, 3110, ""}),
    [](const auto& Info) { return std::string(Info.param.Label); });

TEST(StreamCheck, ShortStreamIsNotComplete) {
    const TStream stream = MakeStream({100, 200});
    TStreamCheck check;
    check.Start(stream.Files);
    EXPECT_TRUE(check.Feed(stream.Bytes.data(), 150));
    EXPECT_FALSE(check.Complete());
    EXPECT_FALSE(check.Damaged());
    EXPECT_EQ(check.PendingName(), "F1");
}

TEST(StreamCheck, StaysDamagedAfterAMismatch) {
    TStream stream = MakeStream({10, 10});
    stream.Bytes[0] ^= 1;
    TStreamCheck check;
    check.Start(stream.Files);
    EXPECT_FALSE(check.Feed(stream.Bytes.data(), 10));
    EXPECT_FALSE(check.Feed(stream.Bytes.data() + 10, 10));
    EXPECT_EQ(check.DamagedName(), "F0");
}

// Which catalogs the Unpack page may split as it decodes: only one whose records follow
// each other through the whole stream; any other keeps the split after decoding.
struct OrderCase {
    const char* Label;
    std::vector<std::pair<int32_t, int32_t>> Records;  // Offset, Size
    int32_t Total;
    bool InOrder;
};

class StreamOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StreamOrderTest, OnlyContiguousRecordsToTheEnd) {
    const OrderCase& c = GetParam();
    TCatalog catalog;
    catalog.TotalUnpackedSize = c.Total;
    for (const auto& [offset, size] : c.Records) catalog.Records.push_back({"F", offset, size});
    EXPECT_EQ(InStreamOrder(catalog), c.InOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogs, StreamOrderTest,
    ::testing::Values(OrderCase{"AsMkdistMakesThem", {{100, 50}, {150, 0}, {150, 25}}, 175, true},
                      OrderCase{"NoRecords", {}, 300, true},
                      OrderCase{"NoMainProgram", {{0, 10}}, 10, true},
                      OrderCase{"Gap", {{100, 50}, {160, 15}}, 175, false},
                      OrderCase{"Overlap", {{100, 50}, {140, 35}}, 175, false},
                      OrderCase{"OutOfOrder", {{150, 25}, {100, 50}}, 175, false},
                      OrderCase{"EndsBeforeTheStream", {{100, 50}}, 175, false},
                      OrderCase{"EndsPastTheStream", {{100, 80}}, 175, false},
                      OrderCase{"NegativeOffset", {{-5, 180}}, 175, false},
                      OrderCase{"NegativeSize", {{100, 80}, {180, -5}}, 175, false},
                      OrderCase{"EndPastTheInt32Range", {{100, 0x7FFFFFFF}, {-2147483549, 0}}, -2147483549, false}),
    [](const auto& Info) { return std::string(Info.param.Label); });

}  // namespace
