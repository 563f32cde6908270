#pragma once
// Whether a program file holds the image that the system mapped for the running process:
// the evidence, as far as a program can gather it, that the file it holds open is the
// file it was started from (setup.exe judges its catalog, check block and signature from
// that file alone).
//
// What is compared: the headers, byte for byte (the header's ImageBase may read as the
// file's or as the address the image lies at: a loader that moved the image may write it);
// and the bytes of every section that the loader maps unwritable (code, read-only data,
// resources, relocations), as far as the section's data goes in the file.
// What is left out, because the loader writes it: the words the image's base relocations
// name when the image does not lie at its preferred base (the file's word plus the move is
// expected there instead; a kind of relocation other than the 32- and 64-bit address is
// not predicted and its bytes are left out), the import address tables (the IAT directory
// and every import's and delayed import's address array, and a delayed import's module
// handle), the TLS index, and the load configuration's security cookie and control-flow
// guard pointers. Writable sections are not compared at all (the program changes them).
// Where the loader writes is read from the image, never from the file: a file made to
// differ cannot widen what is left out.
// What it cannot show: that the bytes behind the image (catalog, check block, signature)
// are those of the file the process was started from; only an identity of the file
// (the Win32 glue asks the system where it can) shows that.
// Portable, no Windows headers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "distribution/program_layout.h"

struct TImageComparison {
    uint64_t HeaderBytes = 0;   // header bytes compared
    uint64_t SectionBytes = 0;  // section bytes compared, the left-out ones included
    size_t Sections = 0;        // sections compared
    size_t CodeSections = 0;    // of them, executable ones
    size_t Relocated = 0;       // relocated words expected as the file's word plus the move
    uint64_t LeftOut = 0;       // bytes inside the compared sections that the loader writes
};

// Compares the file (File reads file offsets below FileSize) with the image mapped at
// LoadedBase (Image reads offsets from the image's start, below ImageBytes: the mapped
// header's SizeOfImage). "" when the file holds that image, else a one-line fault that
// begins in lower case and has no closing full stop, fit for "(...)" inside a sentence:
// not a Windows program, headers that differ, a section that differs (named, with the
// file offset of its first differing byte), a file cut short, or no code to compare.
// Both readers throw what their layer throws when they cannot read.
std::string CompareFileWithImage(const TReadAt& File, uint64_t FileSize, const TReadAt& Image, uint64_t ImageBytes,
                                 uint64_t LoadedBase, TImageComparison* Counts = nullptr);
