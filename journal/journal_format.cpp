/*
 * Encodes and decodes the journal's bytes. The header is the magic, the version and a zero word.
 * Each record is a little-endian length, that length's complement, a kind byte, the body, and a
 * CRC-32 over everything before it. EncodeJournalRecord lays out the body by kind with the Put
 * helpers, then wraps it in that frame. ReadJournal walks the frames, tells a cut-off or failed
 * last write apart from real damage, and passes each body to DecodeBody, which reads it through
 * TBodyReader. ReadJournal also enforces the order of records: RunStarted comes first and only
 * once, and nothing may follow Committed.
 */
#include "journal/journal_format.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32.h"

namespace {

constexpr char Magic[4] = {'Q', 'S', 'J', 'R'};
// A record body beyond this is no record of ours: paths and the registry values are small.
constexpr uint32_t MaxBody = 1u << 20;
// Length, its complement, kind; then the body and the CRC-32.
constexpr size_t RecordHead = 9;
// The bytes a record takes besides its body: a Committed record, whose body is empty, is exactly
// 13 bytes long.
constexpr size_t RecordFrame = RecordHead + 4;

// Writes the low byte first and keeps only the low 16 bits of Value.
void Put16(std::vector<uint8_t>& Out, uint32_t Value) {
    Out.push_back(static_cast<uint8_t>(Value));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
}
// Little-endian: 0x12345678 is written as 78 56 34 12.
void Put32(std::vector<uint8_t>& Out, uint32_t Value) {
    Put16(Out, Value & 0xFFFF);
    Put16(Out, Value >> 16);
}
void Put64(std::vector<uint8_t>& Out, uint64_t Value) {
    Put32(Out, static_cast<uint32_t>(Value));
    Put32(Out, static_cast<uint32_t>(Value >> 32));
}
// A 2-byte length, then the raw bytes with no terminator; TBodyReader::Text reads back the same
// layout.
void PutText(std::vector<uint8_t>& Out, const std::string& Text) {
    Put16(Out, static_cast<uint32_t>(Text.size()));
    Out.insert(Out.end(), Text.begin(), Text.end());
}
// 28 bytes (4 + 8 + 8 + 8), in the same order in which TBodyReader::Identity reads them.
void PutIdentity(std::vector<uint8_t>& Out, const TFileIdentity& Identity) {
    Put32(Out, Identity.Volume);
    Put64(Out, Identity.Index);
    Put64(Out, Identity.Size);
    Put64(Out, Identity.WriteTime);
}

uint32_t Get32(const uint8_t* At) {
    return uint32_t{At[0]} | uint32_t{At[1]} << 8 | uint32_t{At[2]} << 16 | uint32_t{At[3]} << 24;
}

// Reads a record body; false when it does not hold exactly what its kind says.
class TBodyReader {
public:
    // Each read first checks how many bytes remain, so a short body makes the read fail instead of
    // reading past End.
    TBodyReader(const uint8_t* Data, size_t Size) : At(Data), End(Data + Size) {}
    bool Byte(uint8_t& Value) {
        if (End - At < 1) return false;
        Value = *At++;
        return true;
    }
    bool Word(uint32_t& Value) {
        if (End - At < 2) return false;
        Value = uint32_t{At[0]} | uint32_t{At[1]} << 8;
        At += 2;
        return true;
    }
    bool Long(uint32_t& Value) {
        if (End - At < 4) return false;
        Value = Get32(At);
        At += 4;
        return true;
    }
    bool Quad(uint64_t& Value) {
        uint32_t low = 0, high = 0;
        if (!Long(low) || !Long(high)) return false;
        Value = uint64_t{high} << 32 | low;
        return true;
    }
    bool Identity(TFileIdentity& Value) {
        return Long(Value.Volume) && Quad(Value.Index) && Quad(Value.Size) && Quad(Value.WriteTime);
    }
    bool Text(std::string& Value) {
        uint32_t size = 0;
        // The stated size must fit in what is left: the body 03 00 'a' 'b' claims 3 bytes but
        // holds 2, so the read fails.
        if (!Word(size) || static_cast<size_t>(End - At) < size) return false;
        Value.assign(reinterpret_cast<const char*>(At), size);
        At += size;
        return true;
    }
    bool Bytes(std::vector<uint8_t>& Value) {
        uint32_t size = 0;
        if (!Long(size) || static_cast<size_t>(End - At) < size) return false;
        Value.assign(At, At + size);
        At += size;
        return true;
    }
    // DecodeBody ends every kind with this check, so a body with bytes left over after its fields
    // is rejected.
    bool Finished() const { return At == End; }

private:
    const uint8_t* At;
    const uint8_t* End;
};

// Record may be partly filled even when this returns false; ReadJournal then discards the whole
// journal.
bool DecodeBody(TJournalKind Kind, const uint8_t* Data, size_t Size, TJournalRecord& Record) {
    TBodyReader body(Data, Size);
    Record.Kind = Kind;
    switch (Kind) {
    case TJournalKind::Created:
    case TJournalKind::WrittenInPlace:
    case TJournalKind::RunStarted:
        // A path that decodes as empty is refused, as it is for every kind that carries Path or
        // Aside.
        return body.Text(Record.Path) && !Record.Path.empty() && body.Finished();
    case TJournalKind::CreatedAs:
        return body.Text(Record.Path) && body.Identity(Record.Identity) && !Record.Path.empty() && body.Finished();
    case TJournalKind::MovedAside:
        return body.Text(Record.Path) && body.Text(Record.Aside) && body.Identity(Record.Identity) &&
               !Record.Path.empty() && !Record.Aside.empty() && body.Finished();
    case TJournalKind::AsideFailed:
        return body.Text(Record.Path) && body.Text(Record.Aside) && !Record.Path.empty() && !Record.Aside.empty() &&
               body.Finished();
    case TJournalKind::RegistryValues: {
        uint8_t existed = 0, count = 0;
        // The flag bytes must be exactly 0 or 1. The count is a single byte, matching the byte the
        // encoder writes, so it is at most 255.
        if (!body.Long(Record.Root) || !body.Text(Record.Path) || !body.Byte(existed) || existed > 1 ||
            !body.Byte(count))
            return false;
        Record.KeyExisted = existed != 0;
        for (uint8_t i = 0; i < count; ++i) {
            TRegistryValue value;
            uint8_t present = 0;
            if (!body.Text(value.Name) || !body.Byte(present) || present > 1 || !body.Long(value.Type) ||
                !body.Bytes(value.Data))
                return false;
            value.Present = present != 0;
            Record.Values.push_back(std::move(value));
        }
        return body.Finished();
    }
    case TJournalKind::Committed:
        return body.Finished();
    }
    // Reached for a kind byte that matches none of the enumerators.
    return false;  // a kind this version does not know: never guessed at
}

}  // namespace

// 4 magic bytes, a 2-byte version and a 2-byte zero make the JournalHeaderBytes 8.
std::vector<uint8_t> JournalHeader() {
    std::vector<uint8_t> header(Magic, Magic + 4);
    Put16(header, JournalVersion);
    Put16(header, 0);
    return header;
}

std::vector<uint8_t> EncodeJournalRecord(const TJournalRecord& Record) {
    std::vector<uint8_t> body;
    switch (Record.Kind) {
    case TJournalKind::Created:
    case TJournalKind::WrittenInPlace:
    case TJournalKind::RunStarted:
        PutText(body, Record.Path);
        break;
    case TJournalKind::CreatedAs:
        PutText(body, Record.Path);
        PutIdentity(body, Record.Identity);
        break;
    case TJournalKind::MovedAside:
        PutText(body, Record.Path);
        PutText(body, Record.Aside);
        PutIdentity(body, Record.Identity);
        break;
    case TJournalKind::AsideFailed:
        PutText(body, Record.Path);
        PutText(body, Record.Aside);
        break;
    case TJournalKind::RegistryValues:
        Put32(body, Record.Root);
        PutText(body, Record.Path);
        body.push_back(Record.KeyExisted ? 1 : 0);
        // The value count is stored as one byte, which is what DecodeBody reads back.
        body.push_back(static_cast<uint8_t>(Record.Values.size()));
        for (const TRegistryValue& value : Record.Values) {
            PutText(body, value.Name);
            body.push_back(value.Present ? 1 : 0);
            Put32(body, value.Type);
            Put32(body, static_cast<uint32_t>(value.Data.size()));
            body.insert(body.end(), value.Data.begin(), value.Data.end());
        }
        break;
    case TJournalKind::Committed:
        break;
    }
    std::vector<uint8_t> record;
    Put32(record, static_cast<uint32_t>(body.size()));
    // The complement lets ReadJournal trust the length: length 5 is written 05 00 00 00 FA FF FF
    // FF.
    Put32(record, ~static_cast<uint32_t>(body.size()));
    record.push_back(static_cast<uint8_t>(Record.Kind));
    record.insert(record.end(), body.begin(), body.end());
    // The CRC, started from 0, covers the 9-byte head and the body, so a damaged kind byte fails
    // it too.
    Put32(record, Crc32Update(0, record.data(), record.size()));
    return record;
}

TJournalContents ReadJournal(const std::vector<uint8_t>& Bytes) {
    TJournalContents contents;
    const std::vector<uint8_t> header = JournalHeader();
    // A short file counts as Empty as long as its bytes match the start of Magic; a zero-byte file
    // compares nothing and is Empty as well.
    if (Bytes.size() < JournalHeaderBytes) {
        // The header and the first record go out in one flushed write: a shorter file is
        // that write cut off, unless its bytes are not the start of a header at all.
        if (std::memcmp(Bytes.data(), Magic, std::min(Bytes.size(), sizeof Magic)) != 0) {
            contents.State = TJournalState::Damaged;
            contents.Fault = "it does not begin as a journal of this setup";
        }
        return contents;
    }
    if (std::memcmp(Bytes.data(), Magic, sizeof Magic) != 0) {
        contents.State = TJournalState::Damaged;
        contents.Fault = "it does not begin as a journal of this setup";
        return contents;
    }
    // The version is read little-endian from bytes 4 and 5; bytes 6 and 7 are not examined.
    contents.Version = static_cast<uint16_t>(Bytes[4] | Bytes[5] << 8);
    if (contents.Version != JournalVersion) {
        contents.State = TJournalState::UnknownVersion;
        return contents;
    }
    size_t at = JournalHeaderBytes;
    bool committed = false, started = false;
    // Returns contents so that each failure can simply be written as `return damaged(...)`.
    auto damaged = [&](std::string Fault) {
        contents.State = TJournalState::Damaged;
        contents.Records.clear();  // nothing of a damaged journal is acted on
        contents.Destination.clear();
        contents.Fault = std::move(Fault);
        return contents;
    };
    while (at < Bytes.size()) {
        const size_t left = Bytes.size() - at;
        // The length is believed only with its complement beside it: a damaged length could
        // otherwise reach past the end and pass the records after it off as a cut-off write.
        if (left >= 8) {
            const uint32_t length = Get32(&Bytes[at]);
            if (Get32(&Bytes[at + 4]) != ~length || length > MaxBody) {
                // The file grew and the bytes of its last write never arrived: only zeros.
                if (std::all_of(Bytes.begin() + static_cast<ptrdiff_t>(at), Bytes.end(), [](uint8_t b) { return b == 0; }))
                    break;
                return damaged("the record at byte " + std::to_string(at) + " has a damaged length");
            }
            // The length is sound but the record is not all there. With length 5 the record needs
            // 18 bytes, so 17 remaining means a cut-off write.
            if (left < RecordFrame + size_t{length}) break;  // the last write, cut off
        } else {
            break;  // not even the length arrived: the last write, cut off
        }
        const uint32_t length = Get32(&Bytes[at]);
        const size_t total = RecordFrame + size_t{length};
        // Only the final record of the file may fail its CRC without making the journal Damaged.
        const bool last = at + total == Bytes.size();
        const uint32_t crc = Get32(&Bytes[at + RecordHead + length]);
        if (Crc32Update(0, &Bytes[at], RecordHead + size_t{length}) != crc) {
            if (last) break;  // the last write, not completed
            return damaged("the record at byte " + std::to_string(at) + " fails its check value");
        }
        TJournalRecord record;
        // This is checked only after the CRC passes: a torn write after the commit is dropped
        // above, but a whole record there is damage.
        if (committed) return damaged("a record follows the commit");
        if (!DecodeBody(static_cast<TJournalKind>(Bytes[at + 8]), &Bytes[at + RecordHead], length, record))
            return damaged("the record at byte " + std::to_string(at) + " is of no kind this setup knows");
        // The first record must be RunStarted (started is false and the kind is RunStarted), and
        // no later one may be; a mismatch in either direction is damage.
        if ((record.Kind == TJournalKind::RunStarted) == started)
            return damaged(started ? "the record at byte " + std::to_string(at) + " starts a second run"
                                   : "it does not begin with the run's destination");
        if (record.Kind == TJournalKind::RunStarted) {
            started = true;
            contents.Destination = record.Path;
        } else if (record.Kind == TJournalKind::Committed) {
            committed = true;
        } else {
            contents.Records.push_back(std::move(record));
        }
        at += total;
    }
    // Committed wins even when steps are listed. Empty means no step besides RunStarted, including
    // a file that holds only a header.
    contents.State = committed ? TJournalState::Committed
                     : contents.Records.empty() ? TJournalState::Empty
                                                : TJournalState::Unfinished;
    return contents;
}
