#pragma once
// The Unpack page: decodes the archive into the main program file, then splits the
// catalog files out of it and cuts it back to the main program. With check values each
// file of the decoded payload is compared as it is written; a damaged one, a full disk or
// any other stop ends the page with a message and 0, before the split, and the driver's
// abort clean-up follows.
#include <windows.h>

#include <cstdint>
#include <string>

#include "runtime/file_io.h"

INT_PTR CALLBACK UnpackPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);

// Copies each catalog entry's bytes out of the decoded main program file into a file of
// its own, cuts the main program file at the first entry's Offset and frees the catalog.
// Returns "" when every file was written, else the message that stops the installation
// (the main program file ended early, a file could be created nowhere, or a file could
// not be written, as on a full disk); the catalog is kept then and the main program file
// is not cut.
std::string SplitPayload();
// How the split writes a block to a target: BlockWrite; tests put in a disk that fills up.
extern void (*SplitBlockWrite)(TFile& File, const void* Buffer, int32_t Count);
// The split copies in blocks of SplitBlockSize bytes (1 to MaxSplitBlockSize; tests count
// writes with smaller ones). Each block costs a read and a write call, some tens of
// microseconds under Wine: 64 KiB blocks take a thirty-second of the 2048-byte ones' calls.
inline constexpr int32_t MaxSplitBlockSize = 65536;
extern int32_t SplitBlockSize;  // MaxSplitBlockSize

// The extension as the split judges it: from the last "." with no "\" or ":" after it,
// letters a..z upper-cased only.
std::string SplitExtension(const std::string& Name);

// The message for a stop that the decoder adapters recorded.
std::string AdapterStopMessage();
