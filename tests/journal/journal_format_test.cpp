// The journal file's bytes: what a reader makes of a journal cut off at any byte, of a
// damaged one, and of one it does not know. A wrong answer here either undoes a step that
// never happened or acts on a record that cannot be trusted.
#include <gtest/gtest.h>

#include <functional>

#include "codec/crc32.h"
#include "journal/journal_format.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Builds journals from a header, a RunStarted record naming the destination, and encoded records,
// then checks what ReadJournal makes of them: the state, the records that come back, the
// destination and, for a damaged file, a non-empty fault. The small builders each make one record
// of one kind. Steps strings them in order, and each ReadCase cuts, zeroes, alters or reseals
// those bytes. A last test cuts the whole journal at every length to show that a cut is never read
// as damage and yields only the records that end before it.
TJournalRecord Created(const std::string& Path) {
    TJournalRecord r;
    r.Kind = TJournalKind::Created;
    r.Path = Path;
    return r;
}

TJournalRecord Aside(const std::string& Path, const std::string& AsidePath) {
    TJournalRecord r;
    r.Kind = TJournalKind::MovedAside;
    r.Path = Path;
    r.Aside = AsidePath;
    // Four distinct non-zero numbers, so a field that is dropped or swapped on the way back shows
    // up in ExpectSame.
    r.Identity = {0x1234ABCDu, 0x0001000200030004ull, 70000, 0x01DA000011112222ull};
    return r;
}

TJournalRecord Failed(const std::string& Path, const std::string& AsidePath) {
    TJournalRecord r = Aside(Path, AsidePath);
    r.Kind = TJournalKind::AsideFailed;
    // A failed move aside has no identity to record, so the fields are cleared and must come back
    // cleared.
    r.Identity = {};
    return r;
}

TJournalRecord CreatedAs(const std::string& Path) {
    TJournalRecord r = Created(Path);
    r.Kind = TJournalKind::CreatedAs;
    r.Identity = {7, 99, 0, 0x01DA000033334444ull};
    return r;
}

TJournalRecord Entry() {
    TJournalRecord r;
    r.Kind = TJournalKind::RegistryValues;
    // 0x80000002 is the value of HKEY_LOCAL_MACHINE; one value is absent (no type, no data) and
    // one present as type 1 (REG_SZ) with its terminating NUL in the data.
    r.Root = 0x80000002u;
    r.Path = "Software\\microsoft\\windows\\currentversion\\uninstall\\Quorbel";
    r.KeyExisted = true;
    r.Values = {{"DisplayName", false, 0, {}}, {"UnInstallString", true, 1, {'C', ':', '\\', 'U', 0}}};
    return r;
}

TJournalRecord InPlace(const std::string& Path) {
    TJournalRecord r;
    r.Kind = TJournalKind::WrittenInPlace;
    r.Path = Path;
    return r;
}

TJournalRecord Commit() {
    TJournalRecord r;
    r.Kind = TJournalKind::Committed;
    return r;
}

TJournalRecord Started(const std::string& Destination) {
    TJournalRecord r;
    r.Kind = TJournalKind::RunStarted;
    r.Path = Destination;
    return r;
}

// The header and the run's first record, as the first write puts them.
TBytes Begun() {
    // Begun is the shortest journal that carries a destination; it reads as Empty because no step
    // follows.
    TBytes bytes = JournalHeader();
    const TBytes first = EncodeJournalRecord(Started("C:\\Q"));
    bytes.insert(bytes.end(), first.begin(), first.end());
    return bytes;
}

TBytes Journal(const std::vector<TJournalRecord>& Records) {
    TBytes bytes = Begun();
    for (const TJournalRecord& r : Records) {
        const TBytes one = EncodeJournalRecord(r);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// A record's bytes with its check value made right again after a change.
TBytes Resealed(TBytes Record) {
    // The last four bytes of a record hold, low byte first, the CRC-32 of all the bytes before
    // them; this recomputes them so an edited record still passes its check.
    const uint32_t crc = Crc32Update(0, Record.data(), Record.size() - 4);
    for (int i = 0; i < 4; ++i) Record[Record.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return Record;
}

// Compares every field of every record, including each registry value, so a round trip that loses
// any part fails here.
void ExpectSame(const std::vector<TJournalRecord>& Got, const std::vector<TJournalRecord>& Want) {
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t i = 0; i < Got.size(); ++i) {
        EXPECT_EQ(Got[i].Kind, Want[i].Kind) << i;
        EXPECT_EQ(Got[i].Path, Want[i].Path) << i;
        EXPECT_EQ(Got[i].Aside, Want[i].Aside) << i;
        EXPECT_EQ(Got[i].Identity, Want[i].Identity) << i;
        EXPECT_EQ(Got[i].Root, Want[i].Root) << i;
        EXPECT_EQ(Got[i].KeyExisted, Want[i].KeyExisted) << i;
        ASSERT_EQ(Got[i].Values.size(), Want[i].Values.size()) << i;
        for (size_t v = 0; v < Got[i].Values.size(); ++v) {
            EXPECT_EQ(Got[i].Values[v].Name, Want[i].Values[v].Name);
            EXPECT_EQ(Got[i].Values[v].Present, Want[i].Values[v].Present);
            EXPECT_EQ(Got[i].Values[v].Type, Want[i].Values[v].Type);
            EXPECT_EQ(Got[i].Values[v].Data, Want[i].Values[v].Data);
        }
    }
}

// Every step kind except RunStarted and Committed; those two come back as the Destination and the
// state, not as records, which is why a committed journal still gives 7.
const std::vector<TJournalRecord> Steps = {Created("C:\\Q\\Tamrisk._HD"),
                                           CreatedAs("C:\\Q\\Tamrisk._HD"),
                                           Failed("C:\\Q\\Tamrisk.Exe", "C:\\Q\\~Tamrisk.Exe.QuorbelSetup-1.old"),
                                           Aside("C:\\Q\\Tamrisk.Exe", "C:\\Q\\~Tamrisk.Exe.QuorbelSetup-2.old"),
                                           Created("C:\\WINDOWS\\Help\\Guide.HLP"),
                                           InPlace("C:\\Q\\Tamrisk.Exe"),
                                           Entry()};

struct ReadCase {
    const char* Label;
    std::function<TBytes()> Bytes;
    TJournalState State;
    // Records is a prefix count: the first Records entries of Steps are expected, in their order.
    size_t Records;  // how many of Steps come back, in order
};

class JournalReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JournalReadTest, StateAndRecords) {
    const ReadCase& c = GetParam();
    const TJournalContents contents = ReadJournal(c.Bytes());
    EXPECT_EQ(contents.State, c.State) << contents.Fault;
    ExpectSame(contents.Records, std::vector<TJournalRecord>(Steps.begin(), Steps.begin() + static_cast<long>(c.Records)));
    // The destination is only checked when records came back; Empty and Damaged cases give none to
    // check.
    if (c.Records > 0) {
        EXPECT_EQ(contents.Destination, "C:\\Q");
    }
    if (c.State == TJournalState::Damaged) {
        EXPECT_FALSE(contents.Fault.empty()) << "a person must learn what is wrong";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Journals, JournalReadTest,
    ::testing::Values(
        ReadCase{"EveryKindReadsBack", [] { return Journal(Steps); }, TJournalState::Unfinished, 7},
        ReadCase{"CommitRecorded",
                 [] {
                     auto all = Steps;
                     all.push_back(Commit());
                     return Journal(all);
                 },
                 TJournalState::Committed, 7},
        ReadCase{"NoBytes", [] { return TBytes{}; }, TJournalState::Empty, 0},
        ReadCase{"HeaderCutOff",
                 [] {
                     TBytes b = JournalHeader();
                     // Five bytes of the header are a header write cut off, so the reader sees
                     // Empty, not Damaged.
                     b.resize(5);
                     return b;
                 },
                 TJournalState::Empty, 0},
        ReadCase{"HeaderOnly", [] { return JournalHeader(); }, TJournalState::Empty, 0},
        ReadCase{"DestinationOnly", [] { return Begun(); }, TJournalState::Empty, 0},
        ReadCase{"LastRecordCutOff",
                 [] {
                     TBytes b = Journal(Steps);
                     // Three bytes off the end cut only the last record, so it is dropped and the
                     // 6 before it remain.
                     b.resize(b.size() - 3);
                     return b;
                 },
                 TJournalState::Unfinished, 6},
        // The file grew before the bytes of its last write arrived: zeros in place of them.
        ReadCase{"LastRecordZeroFilled",
                 [] {
                     TBytes b = Journal(Steps);
                     const size_t last = EncodeJournalRecord(Steps.back()).size();
                     // The first 9 bytes of the last record are kept and the rest zeroed; the
                     // reader must treat this as a write that had not arrived, not as damage.
                     std::fill(b.end() - static_cast<long>(last) + 9, b.end(), 0);
                     return b;
                 },
                 TJournalState::Unfinished, 6},
        // Not even its length arrived.
        ReadCase{"LastRecordZeroFilledWhole",
                 [] {
                     TBytes b = Journal(Steps);
                     const size_t last = EncodeJournalRecord(Steps.back()).size();
                     // With the whole last record zeroed, even its length reads as 0 at the end of
                     // the file, and this must still count as a cut, unlike a zero length in the
                     // middle.
                     std::fill(b.end() - static_cast<long>(last), b.end(), 0);
                     return b;
                 },
                 TJournalState::Unfinished, 6},
        ReadCase{"CommitCutOff",
                 [] {
                     auto all = Steps;
                     all.push_back(Commit());
                     TBytes b = Journal(all);
                     // The commit record missing its last byte does not count, so the run stays
                     // Unfinished with all 7 steps.
                     b.pop_back();
                     return b;
                 },
                 TJournalState::Unfinished, 7},
        ReadCase{"MiddleRecordChanged",
                 [] {
                     TBytes b = Journal(Steps);
                     // Flipping bit 5 changes a letter's case, so the record's check value no
                     // longer matches and the whole journal is Damaged with no records returned.
                     b[Begun().size() + 12] ^= 0x20;  // a letter of the first path
                     return b;
                 },
                 TJournalState::Damaged, 0},
        // A middle record's length made larger than the rest of the file: were it believed,
        // the records after it, the commit among them, would pass for a cut-off write.
        ReadCase{"MiddleLengthDamaged",
                 [] {
                     auto all = Steps;
                     all.push_back(Commit());
                     TBytes b = Journal(all);
                     // The second byte of the first record after Begun is overwritten; see the
                     // comment above the case for why believing it would turn the commit into a
                     // cut-off write.
                     b[Begun().size() + 1] = 0x40;
                     return b;
                 },
                 TJournalState::Damaged, 0},
        ReadCase{"MiddleLengthZeroed",
                 [] {
                     TBytes b = Journal(Steps);
                     // A zero length on a record that is followed by more bytes is damage, while
                     // the same zeros at the very end are read as a cut.
                     std::fill(b.begin() + static_cast<long>(Begun().size()), b.begin() + static_cast<long>(Begun().size()) + 4, 0);
                     return b;
                 },
                 TJournalState::Damaged, 0},
        ReadCase{"NoDestinationFirst",
                 [] {
                     // The first record after the header is a step, not RunStarted, so there is no
                     // destination and the reader refuses the journal.
                     TBytes b = JournalHeader();
                     const TBytes record = EncodeJournalRecord(Steps[0]);
                     b.insert(b.end(), record.begin(), record.end());
                     return b;
                 },
                 TJournalState::Damaged, 0},
        ReadCase{"SecondDestination", [] { return Journal({Steps[0], Started("C:\\Windows")}); },
                 TJournalState::Damaged, 0},
        ReadCase{"NotAJournal", [] { return TBytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0}; },
                 TJournalState::Damaged, 0},
        ReadCase{"ShortAndNotAJournal", [] { return TBytes{'M', 'Z'}; }, TJournalState::Damaged, 0},
        ReadCase{"NewerVersion",
                 [] {
                     TBytes b = Journal(Steps);
                     // Byte 4 is taken here as the format version; 3 lies above and 1 below the
                     // one the writer puts, and both must read as UnknownVersion rather than
                     // Damaged.
                     b[4] = 3;
                     return b;
                 },
                 TJournalState::UnknownVersion, 0},
        // The first format: neither the destination nor the lengths' guards.
        ReadCase{"EarlierVersion",
                 [] {
                     TBytes b = Journal(Steps);
                     b[4] = 1;
                     return b;
                 },
                 TJournalState::UnknownVersion, 0},
        // Whole and sealed, but of a kind this version cannot carry out: never guessed at.
        ReadCase{"UnknownKind",
                 [] {
                     TBytes record = EncodeJournalRecord(Created("C:\\Q\\X"));
                     // Byte 8 of the record is taken as its kind, and 9 is put there; resealing
                     // makes the check value right, and a whole record after it rules out reading
                     // it as a cut-off write.
                     record[8] = 9;
                     TBytes b = Journal({Steps[0]});
                     const TBytes sealed = Resealed(record);
                     b.insert(b.end(), sealed.begin(), sealed.end());
                     const TBytes after = EncodeJournalRecord(Steps[1]);
                     b.insert(b.end(), after.begin(), after.end());
                     return b;
                 },
                 TJournalState::Damaged, 0},
        ReadCase{"SealedButEmptyPath",
                 [] {
                     TBytes b = Begun();
                     // A record that passes its check but has an empty path is still refused as
                     // damage.
                     const TBytes record = EncodeJournalRecord(Created(""));
                     b.insert(b.end(), record.begin(), record.end());
                     return b;
                 },
                 TJournalState::Damaged, 0},
        ReadCase{"RecordAfterCommit",
                 [] { return Journal({Steps[0], Commit(), Steps[1]}); }, TJournalState::Damaged, 0}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// Wherever a write is cut off, the steps before it come back and nothing else: the step
// of the cut record had not begun.
TEST(JournalCutOff, EveryLengthGivesTheWholeRecordsBeforeIt) {
    // Ends[0] is where Begun stops; ends[i + 1] is where Steps[i] stops, so complete counts the
    // steps whose bytes lie wholly inside the cut, e.g. a cut at ends[2] gives 2.
    const TBytes whole = Journal(Steps);
    std::vector<size_t> ends = {Begun().size()};
    for (const TJournalRecord& r : Steps) ends.push_back(ends.back() + EncodeJournalRecord(r).size());
    for (size_t length = 0; length <= whole.size(); ++length) {
        const TJournalContents contents = ReadJournal(TBytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        size_t complete = 0;
        while (complete < Steps.size() && ends[complete + 1] <= length) ++complete;
        // No cut, at any length from 0 up to the whole file, may be read as damage; only the count
        // of whole steps may change.
        ASSERT_NE(contents.State, TJournalState::Damaged) << "cut at " << length << ": " << contents.Fault;
        EXPECT_EQ(contents.Records.size(), complete) << "cut at " << length;
    }
}

}  // namespace
