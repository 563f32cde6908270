#pragma once
// The bytes of the run's journal file (docs/run-journal.md): a header, then one record per
// step, each with its own CRC-32, appended and flushed before the step takes effect. Pure
// rules: the Win32 side (run_journal.cpp) writes the bytes and carries the records out.
#include <cstdint>
#include <string>
#include <vector>

// 2: the run's destination at the start, each length guarded on its own, the identity of
// the files the run created and set aside, failed set-aside attempts marked.
inline constexpr uint16_t JournalVersion = 2;
inline constexpr size_t JournalHeaderBytes = 8;

enum class TJournalKind : uint8_t {
    Created = 1,         // Path did not exist; the run is about to create it
    MovedAside = 2,      // Path is about to be renamed to Aside, in its own folder
    RegistryValues = 3,  // the earlier state of values the run is about to write
    Committed = 4,       // the run is complete: only the set-aside files remain to go
    WrittenInPlace = 5,  // Path could not be set aside (in use) and is about to be written over
    RunStarted = 6,      // the first record: Path is the run's destination folder
    CreatedAs = 7,       // Path, recorded as Created, now exists as the file Identity
    AsideFailed = 8,     // the rename of the MovedAside record (Path, Aside) before it did not happen
};

// What makes a file the same file: a rename keeps all four, writing to it changes the last
// two, and a file deleted and made again under its name has another Index.
struct TFileIdentity {
    uint32_t Volume = 0;     // the volume's serial number
    uint64_t Index = 0;      // the file's number on that volume
    uint64_t Size = 0;
    uint64_t WriteTime = 0;  // the last write, as a FILETIME
    bool operator==(const TFileIdentity&) const = default;
};

struct TRegistryValue {
    std::string Name;
    bool Present = false;  // false: the value did not exist before the run
    uint32_t Type = 0;     // REG_SZ etc.
    std::vector<uint8_t> Data;
};

struct TJournalRecord {
    TJournalKind Kind = TJournalKind::Created;
    std::string Path;   // Created, MovedAside, WrittenInPlace: the file; RegistryValues: the key below Root
    std::string Aside;  // MovedAside, AsideFailed: the set-aside name
    TFileIdentity Identity;  // MovedAside: the file before its rename; CreatedAs: the file made
    uint32_t Root = 0;  // RegistryValues: the predefined key (HKEY_LOCAL_MACHINE's number)
    bool KeyExisted = false;
    std::vector<TRegistryValue> Values;
};

std::vector<uint8_t> JournalHeader();
// One record as appended to the file: length, the length's complement, kind, body, CRC-32.
std::vector<uint8_t> EncodeJournalRecord(const TJournalRecord& Record);

enum class TJournalState : uint8_t {
    Empty,           // no step was recorded (the file ends within a whole header's bytes)
    Unfinished,      // steps recorded, no commit: they must be undone
    Committed,       // the commit is recorded: the set-aside files must go
    Damaged,         // not a journal, or a record before the last one is broken
    UnknownVersion,  // written by another version of the setup
};

struct TJournalContents {
    TJournalState State = TJournalState::Empty;
    // In the order written, neither the first record (RunStarted) nor the commit among
    // them; empty when Damaged.
    std::vector<TJournalRecord> Records;
    std::string Destination;  // the run's destination folder, from its first record
    uint16_t Version = 0;
    std::string Fault;  // for Damaged: what is wrong, for a person who looks at the file
};

// Reads a journal file's bytes. The last record may be cut short or fail its CRC: a step is
// recorded and flushed before it takes effect, so a write that did not complete stands for
// a step that never began, and it is left out. Any other broken record makes it Damaged; so
// does a length that fails its complement, unless only zeros follow it (the file grew and
// the bytes never arrived), so that a damaged length never passes for a cut-off tail.
// A record that is not the first must not be RunStarted, and every journal with a record
// begins with one.
TJournalContents ReadJournal(const std::vector<uint8_t>& Bytes);
