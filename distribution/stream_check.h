#pragma once
// Checks the decoded payload stream file by file while it is written, against the CRC-32s
// of the distribution's check block: the bytes pass through once, as they go to disk.
// Portable, no Windows headers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TCheckedFile {
    std::string Name;  // as the user knows it: the main program's name, then the catalog's
    int64_t Size = 0;
    uint32_t Crc = 0;  // expected CRC-32 of the file's bytes
};

class TStreamCheck {
public:
    // Starts over with the files in stream order: the first begins at byte 0, each next one
    // right behind the one before. Bytes past the last file are ignored.
    void Start(std::vector<TCheckedFile> Files);
    // Takes the next Size bytes of the stream. False once a file did not match (this call
    // or an earlier one); later bytes are then ignored.
    bool Feed(const uint8_t* Data, size_t Size);
    bool Damaged() const { return DamagedIndex != NoFile; }
    // The file that did not match; "" while none did.
    std::string DamagedName() const;
    // Every file was fed whole and matched.
    bool Complete() const { return !Damaged() && Current == Files.size(); }
    // The first file not yet fed whole; "" when there is none.
    std::string PendingName() const;

private:
    static constexpr size_t NoFile = static_cast<size_t>(-1);
    // Closes the current file and every empty one behind it; false on a mismatch.
    bool CloseFinished();
    std::vector<TCheckedFile> Files;
    size_t Current = 0;
    int64_t Left = 0;  // bytes of the current file still to come
    uint32_t Crc = 0;
    size_t DamagedIndex = NoFile;
};

// The files of a catalog as the check block names them: the main program, [0, FirstOffset),
// then each record. Crcs holds one value per file (the caller has matched the counts).
struct TCatalog;
std::vector<TCheckedFile> CheckedFiles(const std::string& MainName, const TCatalog& Catalog,
                                       const std::vector<uint32_t>& Crcs);

// True when the catalog's records follow one another through the stream in their order:
// the first starts at or after byte 0 (the main program in front of it), each next one
// where the one before ends, no size negative, the last ending at TotalUnpackedSize. Such
// a stream can go into the files as it is decoded, part after part; no catalog that mkdist
// makes is otherwise. With no records the whole stream is the main program.
bool InStreamOrder(const TCatalog& Catalog);
