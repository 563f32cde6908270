#pragma once
// The bytes of the run's journal file (docs/run-journal.md): a header, then one record per
// step, each with its own CRC-32, appended and flushed before the step takes effect. Pure
// rules: the Win32 side (run_journal.cpp) writes the bytes and carries the records out.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t JournalVersion = 1;
inline constexpr size_t JournalHeaderBytes = 8;

enum class TJournalKind : uint8_t {
    Created = 1,         // Path did not exist; the run is about to create it
    MovedAside = 2,      // Path is about to be renamed to Aside, in its own folder
    RegistryValues = 3,  // the earlier state of values the run is about to write
    Committed = 4,       // the run is complete: only the set-aside files remain to go
    WrittenInPlace = 5,  // Path could not be set aside (in use) and is about to be written over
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
    std::string Aside;  // MovedAside: the set-aside name
    uint32_t Root = 0;  // RegistryValues: the predefined key (HKEY_LOCAL_MACHINE's number)
    bool KeyExisted = false;
    std::vector<TRegistryValue> Values;
};

std::vector<uint8_t> JournalHeader();
// One record as appended to the file: length, kind, body, CRC-32.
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
    // In the order written, the commit record not among them; empty when Damaged.
    std::vector<TJournalRecord> Records;
    uint16_t Version = 0;
    std::string Fault;  // for Damaged: what is wrong, for a person who looks at the file
};

// Reads a journal file's bytes. The last record may be cut short or fail its CRC: a step is
// recorded and flushed before it takes effect, so a write that did not complete stands for
// a step that never began, and it is left out. Any other broken record makes it Damaged.
TJournalContents ReadJournal(const std::vector<uint8_t>& Bytes);
