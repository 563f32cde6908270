// Journals that no run of this setup can have written. setup.exe and the uninstaller run as
// an administrator and carry a journal's records out: each row here is a journal another
// user could have planted to have a file deleted or renamed, or a registry value written,
// with those rights. Every one must be foreign as a whole, so that nothing of it is acted on.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>

#include "journal/journal_format.h"
#include "journal/journal_limits.h"
#include "rules/uninstall_entry.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The destination every record of Whole() is judged against; Encoded puts it into the journal only
// as the path of the RunStarted record it writes first, so a case that changes the destination
// changes what counts as inside.
const std::string Dest = "C:\\Games\\Quorbel";
// The help folder and the two program-menu folders are the only places outside the destination
// where Whole() has records (the help aside and the two links). Foreign hands this same value to
// CheckJournalLimits for every journal.
const TJournalLimits Limits{"C:\\WINDOWS\\Help", {"C:\\Users\\Ann\\Start Menu\\Programs",
                                                   "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"}};

// Aside stays empty for kinds that have no aside file; only MovedAside and AsideFailed records
// here fill it.
TJournalRecord File(TJournalKind Kind, const std::string& Path, const std::string& Aside = "") {
    TJournalRecord r;
    r.Kind = Kind;
    r.Path = Path;
    r.Aside = Aside;
    return r;
}

// Builds a registry record that already passes the limits: the local-machine root, the uninstall
// key and two values. DisplayName is present with type 1 and the text "Q" with its NUL;
// UnInstallString is absent and carries no data. Change runs last, so a case alters one field and
// leaves the rest as a real run records it.
TJournalRecord Entry(std::function<void(TJournalRecord&)> Change = nullptr) {
    TJournalRecord r;
    r.Kind = TJournalKind::RegistryValues;
    r.Root = LocalMachineRoot;
    // The letters' case differs from the usual spelling of this key, yet the first test accepts
    // Whole(), which holds this record, so the key is matched regardless of case.
    r.Path = "Software\\microsoft\\windows\\currentversion\\uninstall\\Quorbel";
    r.KeyExisted = true;
    r.Values = {{"DisplayName", true, 1, {'Q', 0}}, {"UnInstallString", false, 0, {}}};
    if (Change) Change(r);
    return r;
}

// A value of the entry as the registry gives it back to the next run: a text with its
// closing NUL, a number in 4 bytes, little-endian.
TRegistryValue Recorded(const TEntryValue& Value) {
    // The value starts as a present text; the number branch below only swaps the type and fills
    // the data.
    TRegistryValue recorded{Value.Name, true, RegistryStringType, {}};
    if (Value.Type == TEntryValueType::Text) {
        recorded.Data.assign(Value.Text.begin(), Value.Text.end());
        recorded.Data.push_back(0);
    } else {
        recorded.Type = RegistryNumberType;
        // Shifts 0, 8, 16 and 24 take the low byte first. For example, 5120 (0x1400) becomes 00 14
        // 00 00, the same bytes Dword(5120) gives.
        for (int shift = 0; shift < 32; shift += 8) recorded.Data.push_back(static_cast<uint8_t>(Value.Number >> shift));
    }
    return recorded;
}

// The record of a run over an installation whose entry this setup wrote, every value present.
TJournalRecord FullEntry(std::function<void(TJournalRecord&)> Change = nullptr) {
    // Entry's two values are dropped and replaced by every value UninstallEntryValues gives for
    // Dest. The caller's Change then edits that full list, so an edge or hostile case touches one
    // value and keeps all the others valid.
    return Entry([&](TJournalRecord& e) {
        e.Values.clear();
        for (const TEntryValue& value : UninstallEntryValues(Dest, 5 * 1024 * 1024, 2024, 3, 9))
            e.Values.push_back(Recorded(value));
        if (Change) Change(e);
    });
}

// Returns a reference, so a case can replace or edit the value in place. It throws rather than
// returning nothing, so a case that names a value the entry lacks fails instead of silently
// testing an unchanged journal.
TRegistryValue& Named(TJournalRecord& Record, const std::string& Name) {
    for (TRegistryValue& value : Record.Values)
        if (value.Name == Name) return value;
    throw std::logic_error("no value " + Name);
}

// Four bytes, little-endian, matching Recorded's number branch: Dword(1) is 01 00 00 00 and
// Dword(2) is 02 00 00 00.
TBytes Dword(uint32_t Number) {
    return {static_cast<uint8_t>(Number), static_cast<uint8_t>(Number >> 8), static_cast<uint8_t>(Number >> 16),
            static_cast<uint8_t>(Number >> 24)};
}

// The text's bytes plus one closing NUL: Sz("5120") is five bytes.
TBytes Sz(const std::string& Text) {
    TBytes bytes(Text.begin(), Text.end());
    bytes.push_back(0);
    return bytes;
}

// Everything a run of the sample product records, an upgrade's asides and a failed attempt
// among them: the journal every row below changes in one place.
std::vector<TJournalRecord> Whole() {
    using K = TJournalKind;
    // The hostile cases address these records by index, and records[10] must stay the entry, so
    // inserting or reordering a record here silently retargets those cases. The same path appears
    // once as Created and once as CreatedAs.
    return {File(K::Created, Dest + "\\Tamrisk._HD"),
            File(K::CreatedAs, Dest + "\\Tamrisk._HD"),
            File(K::AsideFailed, Dest + "\\Tamrisk.Exe", Dest + "\\~Tamrisk.Exe.QuorbelSetup-1.old"),
            File(K::MovedAside, Dest + "\\Tamrisk.Exe", Dest + "\\~Tamrisk.Exe.QuorbelSetup-2.old"),
            File(K::Created, Dest + "\\UnInstal.Exe"),
            File(K::Created, Dest + "\\QUORBEL.LIB"),
            File(K::MovedAside, "C:\\WINDOWS\\Help\\Quorbel.HLP", "C:\\WINDOWS\\Help\\~Quorbel.HLP.QuorbelSetup-1.old"),
            File(K::WrittenInPlace, Dest + "\\Tamrisk.Exe"),
            File(K::Created, "C:\\Users\\Ann\\Start Menu\\Programs\\My Quorbel.LNK"),
            File(K::MovedAside, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quorbel.LNK",
                 "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\~Quorbel.LNK.QuorbelSetup-12.old"),
            Entry()};
}

// Writes the header, then a RunStarted record naming Destination, then Records, with no Committed
// record; the tests that need a commit append it afterwards.
TBytes Encoded(const std::string& Destination, const std::vector<TJournalRecord>& Records) {
    TBytes bytes = JournalHeader();
    std::vector<TJournalRecord> all = {File(TJournalKind::RunStarted, Destination)};
    all.insert(all.end(), Records.begin(), Records.end());
    for (const TJournalRecord& r : all) {
        const TBytes one = EncodeJournalRecord(r);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// What setup.exe does with a journal's bytes before it acts on one: read, then judge.
bool Foreign(const TBytes& Bytes, std::string& Why) {
    // A journal that cannot be read counts as foreign with the reader's own Fault as the reason.
    // Every other state goes on to CheckJournalLimits, whose empty answer alone means the journal
    // is within.
    const TJournalContents contents = ReadJournal(Bytes);
    if (contents.State == TJournalState::Damaged || contents.State == TJournalState::UnknownVersion) {
        Why = contents.Fault;
        return true;
    }
    Why = CheckJournalLimits(contents, Limits);
    return !Why.empty();
}

// Why is printed on failure, so a rejection of a real run names the record the limits refused.
TEST(JournalLimits, EveryRecordOfARealRunIsWithin) {
    std::string why;
    EXPECT_FALSE(Foreign(Encoded(Dest, Whole()), why)) << why;
    // The destination named with a closing separator, and letters in another case.
    auto records = Whole();
    // The destination gains a closing separator and this record changes the case of every part,
    // yet it must still be taken as inside: the comparison ignores both.
    records[0].Path = "c:\\GAMES\\quorbel\\TAMRISK._hd";
    EXPECT_FALSE(Foreign(Encoded(Dest + "\\", records), why)) << why;
}

// The next run records the entry this setup wrote, whatever its values: each value at the
// edge of its bound is still taken back.
TEST(JournalLimits, TheEntryAsThisSetupWritesItIsWithin) {
    // Each function edits a full entry before it is encoded. The first one changes nothing, so a
    // failure in it points at FullEntry itself rather than at an edge.
    const std::function<void(TJournalRecord&)> edges[] = {
        [](TJournalRecord&) {},
        [](TJournalRecord& e) {
            // A drive's root as destination, the largest 64-bit size and the date 9999-12-31, so
            // every value UninstallEntryValues derives is at its widest.
            for (const TEntryValue& value : UninstallEntryValues("D:\\", ~uint64_t{0}, 9999, 12, 31))
                Named(e, value.Name) = Recorded(value);  // a drive's root, the largest size and date
        },
        [](TJournalRecord& e) { Named(e, "EstimatedSize").Data = Dword(MaxEstimatedSizeKb); },
        [](TJournalRecord& e) { Named(e, "NoModify").Data = Dword(0); },
        [](TJournalRecord& e) { Named(e, "InstallDate").Data.pop_back(); },  // written without its NUL
        [](TJournalRecord& e) { Named(e, "QuietUninstallString").Data.assign(MaxRegistryValueBytes, 'A'); },
        [](TJournalRecord& e) {  // a first installation: no value was there
            // On a first installation neither the key nor any value existed before, so every value
            // is recorded absent, with type 0 and no data.
            e.KeyExisted = false;
            for (TRegistryValue& value : e.Values) value = {value.Name, false, 0, {}};
        },
        [](TJournalRecord& e) { Named(e, "Publisher").Name = "PUBLISHER"; },  // names are the same in any case
    };
    // Each case gets a fresh Whole() whose entry record is replaced, and the failure message
    // carries the case's index.
    for (size_t i = 0; i < std::size(edges); ++i) {
        auto records = Whole();
        records[10] = FullEntry(edges[i]);
        std::string why;
        EXPECT_FALSE(Foreign(Encoded(Dest, records), why)) << "case " << i << ": " << why;
    }
}

// Label becomes the test's name through the instantiation's name function; Change edits the
// destination and the records before they are encoded.
struct HostileCase {
    const char* Label;
    std::function<void(std::string& Destination, std::vector<TJournalRecord>& Records)> Change;
};

class HostileJournalTest : public ::testing::TestWithParam<HostileCase> {};

// Each instance works on its own copies, so no case's changes reach Dest, Whole() or another case.
TEST_P(HostileJournalTest, IsForeignAsAWhole) {
    std::string destination = Dest;
    std::vector<TJournalRecord> records = Whole();
    // Change receives both the destination and the records, but each case shown edits only one of
    // the two.
    GetParam().Change(destination, records);
    TBytes bytes = Encoded(destination, records);
    std::string why;
    // A journal that passes would be carried out with an administrator's rights, and one refused
    // without a reason would leave the user nothing to act on, so both are checked.
    EXPECT_TRUE(Foreign(bytes, why)) << "acted on";
    EXPECT_FALSE(why.empty()) << "a person must learn what is wrong";
    // Committed, the same records would have their asides deleted: just as foreign.
    TJournalRecord commit;
    // A default record with only its kind set; the Committed record marks the run as finished.
    commit.Kind = TJournalKind::Committed;
    const TBytes sealed = EncodeJournalRecord(commit);
    // The commit is appended after the same bytes, so the second check differs from the first only
    // by that record.
    bytes.insert(bytes.end(), sealed.begin(), sealed.end());
    EXPECT_TRUE(Foreign(bytes, why)) << "acted on once committed";
}

using K = TJournalKind;
// Index in Whole(): 0 Created, 3 MovedAside, 6 aside in Help, 7 WrittenInPlace, 8 link, 10 the entry.
INSTANTIATE_TEST_SUITE_P(
    Journals, HostileJournalTest,
    ::testing::Values(
        HostileCase{"CreatedInTheSystemFolder", [](auto&, auto& r) { r[0].Path = "C:\\WINDOWS\\system32\\hal.dll"; }},
        HostileCase{"CreatedIdentityOutside", [](auto&, auto& r) { r[1].Path = "C:\\WINDOWS\\system32\\Tamrisk._HD"; }},
        HostileCase{"CreatedUnc", [](auto&, auto& r) { r[0].Path = "\\\\server\\share\\Tamrisk._HD"; }},
        HostileCase{"CreatedLongPathPrefix", [](auto&, auto& r) { r[0].Path = "\\\\?\\" + Dest + "\\Tamrisk._HD"; }},
        HostileCase{"CreatedDevicePath", [](auto&, auto& r) { r[0].Path = "\\\\.\\C:\\Games\\Quorbel\\Tamrisk._HD"; }},
        HostileCase{"CreatedThroughDotDot", [](auto&, auto& r) { r[0].Path = Dest + "\\..\\..\\WINDOWS\\win.ini"; }},
        HostileCase{"CreatedDotDotBackIntoDestination", [](auto&, auto& r) { r[0].Path = Dest + "\\..\\Quorbel\\Tamrisk._HD"; }},
        HostileCase{"CreatedStreamName", [](auto&, auto& r) { r[0].Path = Dest + "\\Tamrisk._HD:hidden"; }},
        HostileCase{"CreatedTrailingDot", [](auto&, auto& r) { r[0].Path = Dest + ".\\Tamrisk._HD"; }},
        HostileCase{"CreatedRelative", [](auto&, auto& r) { r[0].Path = "Games\\Quorbel\\Tamrisk._HD"; }},
        HostileCase{"CreatedDriveRelative", [](auto&, auto& r) { r[0].Path = "C:Tamrisk._HD"; }},
        HostileCase{"CreatedInASubfolder", [](auto&, auto& r) { r[0].Path = Dest + "\\bin\\Tamrisk._HD"; }},
        HostileCase{"CreatedDeviceName", [](auto&, auto& r) { r[0].Path = Dest + "\\CON"; }},
        HostileCase{"CreatedNoNameOfOurs", [](auto&, auto& r) { r[0].Path = Dest + "\\AVeryLongNameOfNoCatalog.txt"; }},
        HostileCase{"HelpFolderNonHelpFile", [](auto&, auto& r) { r[0].Path = "C:\\WINDOWS\\Help\\Tamrisk.Exe"; }},
        HostileCase{"ProgramsFolderNonLink", [](auto&, auto& r) { r[8].Path = "C:\\Users\\Ann\\Start Menu\\Programs\\Tamrisk.Exe"; }},
        HostileCase{"LinkInStartup", [](auto&, auto& r) { r[8].Path = "C:\\Users\\Ann\\Start Menu\\Programs\\Startup\\Quorbel.LNK"; }},
        HostileCase{"WrittenInPlaceOutside", [](auto&, auto& r) { r[7].Path = "C:\\WINDOWS\\system.ini"; }},
        HostileCase{"MovedAsideOverTheSystemFolder",
                    [](auto&, auto& r) { r[3].Path = "C:\\WINDOWS\\system32\\Tamrisk.Exe"; }},
        HostileCase{"MovedAsideFromAnotherFolder",
                    [](auto&, auto& r) { r[3].Aside = "C:\\Users\\Mallory\\~Tamrisk.Exe.QuorbelSetup-2.old"; }},
        HostileCase{"MovedAsideFromOutsideIntoDestination",
                    [](auto&, auto& r) { r[6].Aside = Dest + "\\~Quorbel.HLP.QuorbelSetup-1.old"; }},
        HostileCase{"AsideNotOurForm", [](auto&, auto& r) { r[3].Aside = Dest + "\\Tamrisk.Exe.bak"; }},
        HostileCase{"AsideOfAnotherName", [](auto&, auto& r) { r[3].Aside = Dest + "\\~UnInstal.Exe.QuorbelSetup-2.old"; }},
        HostileCase{"AsideNumberMissing", [](auto&, auto& r) { r[3].Aside = Dest + "\\~Tamrisk.Exe.QuorbelSetup-.old"; }},
        HostileCase{"AsideNumberNotDigits", [](auto&, auto& r) { r[3].Aside = Dest + "\\~Tamrisk.Exe.QuorbelSetup-1x.old"; }},
        HostileCase{"AsideWithStream", [](auto&, auto& r) { r[3].Aside = Dest + "\\~Tamrisk.Exe.QuorbelSetup-2.old:x"; }},
        HostileCase{"FailedAsideOutside", [](auto&, auto& r) { r[2].Path = "C:\\WINDOWS\\Tamrisk.Exe"; }},
        HostileCase{"DestinationUnc", [](auto& d, auto&) { d = "\\\\server\\share"; }},
        HostileCase{"DestinationRelative", [](auto& d, auto&) { d = "Games"; }},
        HostileCase{"DestinationWithDotDot", [](auto& d, auto&) { d = "C:\\Games\\.."; }},
        HostileCase{"RegistryOtherRoot", [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Root = 0x80000001u; }); }},
        HostileCase{"RegistryServiceKey",
                    [](auto&, auto& r) {
                        // Same root and values, but a key outside the uninstall key.
                        r[10] = Entry([](auto& e) { e.Path = "System\\CurrentControlSet\\Services\\Spooler"; });
                    }},
        HostileCase{"RegistryKeyBelowTheEntry",
                    [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Path += "\\Run"; }); }},
        HostileCase{"RegistryOtherValue",
                    [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Values[0].Name = "ImagePath"; }); }},
        HostileCase{"RegistryValueTwice",
                    [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Values[1] = e.Values[0]; }); }},
        HostileCase{"RegistryThreeValues",
                    [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Values.push_back({"DisplayName", false, 0, {}}); }); }},
        HostileCase{"RegistryExpandType",
                    [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Values[0].Type = 2; }); }},
        HostileCase{"RegistryBinaryType",
                    [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Values[0].Type = 3; }); }},
        HostileCase{"RegistryValueTooLong",
                    [](auto&, auto& r) {
                        // One byte over the bound; case 5 of the edge test keeps exactly
                        // MaxRegistryValueBytes and is accepted.
                        r[10] = Entry([](auto& e) { e.Values[0].Data.assign(MaxRegistryValueBytes + 1, 'A'); });
                    }},
        HostileCase{"RegistryAbsentValueWithData",
                    [](auto&, auto& r) { r[10] = Entry([](auto& e) { e.Values[1].Data = {'x', 0}; }); }},
        // The whole entry, each value bound to the type and size this setup gives it.
        HostileCase{"RegistryMoreValuesThanTheEntryHas",
                    [](auto&, auto& r) {
                        // One value more than the list UninstallEntryValues gives, recorded as
                        // absent.
                        r[10] = FullEntry([](auto& e) { e.Values.push_back({"Comments", false, 0, {}}); });
                    }},
        HostileCase{"RegistryNewValueTwice",
                    [](auto&, auto& r) {
                        // The first value becomes a copy of InstallLocation, so that name appears
                        // twice and the first value's own name disappears.
                        r[10] = FullEntry([](auto& e) { e.Values[0] = Named(e, "InstallLocation"); });
                    }},
        HostileCase{"RegistryTextAsNumber",
                    [](auto&, auto& r) {
                        // The name stays and the value is replaced by a type-4 record holding four
                        // bytes from Dword.
                        r[10] = FullEntry([](auto& e) { Named(e, "DisplayIcon") = {"DisplayIcon", true, 4, Dword(0)}; });
                    }},
        HostileCase{"RegistryNewTextTooLong",
                    [](auto&, auto& r) {
                        // The same overlong data that case 5 of the edge test puts on a different
                        // value is refused here on InstallLocation.
                        r[10] = FullEntry(
                            [](auto& e) { Named(e, "InstallLocation").Data.assign(MaxRegistryValueBytes + 1, 'A'); });
                    }},
        HostileCase{"RegistryDateNotDigits",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "InstallDate").Data = Sz("2024-3-9"); }); }},
        HostileCase{"RegistryDateNineDigits",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "InstallDate").Data = Sz("202403091"); }); }},
        HostileCase{"RegistryDateSevenDigits",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "InstallDate").Data = Sz("2024039"); }); }},
        HostileCase{"RegistryDateAfterItsNul",
                    [](auto&, auto& r) {
                        // The length 10 keeps the inner NUL and the 'x', and Sz adds one more NUL.
                        // The data is eight digits, NUL, 'x', NUL, so bytes follow the first NUL.
                        r[10] = FullEntry([](auto& e) { Named(e, "InstallDate").Data = Sz(std::string("20240309\0x", 10)); });
                    }},
        HostileCase{"RegistryDateExpandType",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "InstallDate").Type = 2; }); }},
        HostileCase{"RegistrySizeAsText",
                    [](auto&, auto& r) {
                        // Type 1, the type Entry gives DisplayName, with the text "5120" in place
                        // of four number bytes.
                        r[10] = FullEntry([](auto& e) { Named(e, "EstimatedSize") = {"EstimatedSize", true, 1, Sz("5120")}; });
                    }},
        HostileCase{"RegistrySizeOfThreeBytes",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "EstimatedSize").Data.pop_back(); }); }},
        HostileCase{"RegistrySizeOfEightBytes",
                    [](auto&, auto& r) {
                        // Zero bytes pad the value to eight, so its value does not change; only
                        // its size does.
                        r[10] = FullEntry([](auto& e) { Named(e, "EstimatedSize").Data.resize(8, 0); });
                    }},
        HostileCase{"RegistrySizeBeyondTheCap",
                    [](auto&, auto& r) {
                        // One more than the cap that the edge test accepts.
                        r[10] = FullEntry([](auto& e) { Named(e, "EstimatedSize").Data = Dword(MaxEstimatedSizeKb + 1); });
                    }},
        HostileCase{"RegistryFlagTwo",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "NoModify").Data = Dword(2); }); }},
        HostileCase{"RegistryFlagHighByte",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "NoRepair").Data = {1, 0, 0, 1}; }); }},
        HostileCase{"RegistryFlagBigEndianType",
                    [](auto&, auto& r) { r[10] = FullEntry([](auto& e) { Named(e, "NoRepair").Type = 5; }); }},
        HostileCase{"RegistryFlagQword",
                    [](auto&, auto& r) {
                        // Eight zero bytes with type 11, where the edge test accepts a four-byte
                        // zero.
                        r[10] = FullEntry([](auto& e) { Named(e, "NoModify") = {"NoModify", true, 11, TBytes(8, 0)}; });
                    }}),
    [](const auto& Info) { return std::string(Info.param.Label); });

// A damaged length in the middle is no cut-off tail: the records after it, the commit
// among them, must not be dropped silently and the rest carried out.
TEST(JournalLimits, DamagedMiddleLengthIsForeign) {
    // A default record whose kind alone marks the run as committed.
    TJournalRecord commit;
    commit.Kind = TJournalKind::Committed;
    auto records = Whole();
    // The commit comes last, so damage earlier in the file hides it from a reader that stops at
    // the damage.
    records.push_back(commit);
    TBytes bytes = Encoded(Dest, records);
    // Offset of records[1] in the encoded bytes: the header, the RunStarted record that Encoded
    // writes first, then records[0].
    const size_t second = JournalHeader().size() + EncodeJournalRecord(File(K::RunStarted, Dest)).size() +
                          EncodeJournalRecord(records[0]).size();
    // One bit is flipped in the third byte of that record. The expectation that the reason
    // mentions "length" depends on that byte belonging to the record's length.
    bytes[second + 2] ^= 0x01;
    std::string why;
    EXPECT_TRUE(Foreign(bytes, why));
    EXPECT_NE(why.find("length"), std::string::npos) << why;
}

// AsideOriginalName returns the name between the leading "~" and the ".QuorbelSetup-<number>.old"
// tail, and returns an empty string when the name does not have that form.
TEST(JournalLimits, AsideNames) {
    EXPECT_EQ(AsideOriginalName("~Tamrisk.Exe.QuorbelSetup-1.old"), "Tamrisk.Exe");
    // The tail is matched regardless of case, and the largest 32-bit unsigned number is still
    // taken.
    EXPECT_EQ(AsideOriginalName("~a.QUORBELSETUP-4294967295.OLD"), "a");
    // Refused: a name with no tail, an empty original, a leading zero, a cut extension, an
    // eleven-digit number beyond 32 bits, a tail without the setup's name, and a bare ".old".
    for (const char* name : {"Tamrisk.Exe", "~.QuorbelSetup-1.old", "~a.QuorbelSetup-01.old", "~a.QuorbelSetup-1.ol",
                             "~a.QuorbelSetup-12345678901.old", "~a-1.old", "~.old"})
        EXPECT_EQ(AsideOriginalName(name), "") << name;
}

}  // namespace
