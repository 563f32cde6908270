#pragma once
// mkdist pack: the main program and the product's files into one compressed stream, cut
// into volumes, and the setup program with the catalog of that stream behind it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "distribution/catalog_format.h"
#include "distribution/check_block.h"
#include "tools/mkdist/dist_names.h"

struct TPackOptions {
    std::string Setup;              // the setup program to copy and stamp
    std::string Main;               // the product's main program, first in the stream
    std::string OutDir;             // made when missing (one level)
    std::vector<std::string> Files;  // catalog entries, in this order, named by base name
    int Volumes = DiskCount;
    int64_t DiskSize = DefaultDiskSize;
    // Base name of one of Files: the uninstaller, which gets the catalog trailer appended
    // before it goes into the stream, so that it knows what to remove. Empty: none.
    std::string Uninstaller;
    // Signs a whole program file (Name: its name in the distribution) and returns it with
    // its signature; empty: the distribution is not signed. Called for the stamped
    // uninstaller before it is encoded and for the setup program once its check block and
    // trailer are written. Throws TMkdistError on failure.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& Bytes, const std::string& Name)> Sign;
    // Encoding progress (bytes done, bytes in all); may be empty.
    std::function<void(size_t, size_t)> Progress;
};

struct TPackSummary {
    std::string SetupName;         // the output setup's name in OutDir
    int64_t SetupImageBytes = 0;   // the setup program's image, as copied
    std::string MainSource;        // base name of the main program's source
    TCatalog Catalog;
    std::vector<uint8_t> Trailer;  // as appended to the setup (and the uninstaller)
    TCheckBlock Checks;            // the check values, written in front of the setup's trailer
    size_t CheckBlockBytes = 0;
    int StampedIndex = -1;         // catalog index of the stamped uninstaller, or -1
    int64_t StreamBytes = 0;       // compressed
    int64_t DiskSize = 0;
    std::vector<int64_t> VolumeSizes;
    std::vector<std::string> Notes;  // warnings worth a line on the console
    bool Signed = false;             // setup.exe and the stamped uninstaller carry a signature
};

// Throws TMkdistError with a one-line message; OutDir is then as it was before.
TPackSummary Pack(const TPackOptions& Options);
