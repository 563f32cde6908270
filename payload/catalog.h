#pragma once
// The catalog of the running setup executable in memory: the list the Unpack page walks.
#include <cstdint>
#include <string>

#include "distribution/setup_data.h"

struct TCatalogEntry {
    uint8_t Name[20];  // length byte, then up to 19 characters as read
    int32_t Offset;
    int32_t Size;
    TCatalogEntry* Next;
    std::string NameText() const { return std::string(reinterpret_cast<const char*>(Name + 1), Name[0]); }
};

struct TCatalogList {
    TCatalogEntry* Head = nullptr;
    TCatalogEntry* Tail = nullptr;
};
extern TCatalogList CatalogList;

// What the last ReadCatalog refused, and the file it read.
extern TCatalogFault CatalogFault;
extern std::string CatalogSourcePath;

// Reads the trailer of the program's own file into CatalogList and TotalUnpackedSize, and
// the check block in front of it into the check values (payload/check_values.h); both end
// where the program's signature begins, if it is signed (JudgeSetupProgram in
// distribution/setup_data.h judges them). The file is read only through the handle that
// the program opened as its first act and holds (payload/own_file.h), never by name; when
// that handle is missing or its file is not the running image's (JudgeOwnFile), the catalog
// is refused as damaged with JudgeOwnFile's sentence. Read errors raise EInOutError (the
// runtime's report ends the run); a file of fewer than 5 bytes raises 100, "Read beyond end
// of file". Returns "" when the catalog passed CheckCatalog and the bytes between the
// program's image and the trailer are nothing or one whole check block made for this
// catalog; else a one-line fault, with CatalogFault saying which kind it is
// (CatalogFaultMessage in payload/payload_messages.h makes the user's message of it). The
// list is left empty then and there are no check values (TotalUnpackedSize is still what
// the trailer says). A list from an earlier call is freed first.
std::string ReadCatalog();
// Same, from a named file opened under the current FileMode (the caller sets 0): the tests'
// way in.
std::string ReadCatalogFrom(const std::string& Path);

// Frees every entry from the head; head and tail are nil afterwards.
void FreeCatalog();

// CatalogList and TotalUnpackedSize as records, in list order.
TCatalog CatalogRecords();
// The list's entries follow one another through the decoded stream (InStreamOrder in
// distribution/stream_check.h): the Unpack page then writes each file as it is decoded.
bool CatalogInStreamOrder();
