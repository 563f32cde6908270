#pragma once
// What the progress-page tests share: a scratch tree standing in for the setup's source
// folder, the destination and the Windows folder, the shared state pointed at it, and
// small file helpers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "distribution/check_block.h"

using TBytes = std::vector<uint8_t>;

// Bytes that compress a little but not much: text-like runs mixed with noise.
TBytes MixedBytes(size_t Size, uint32_t Seed);

void WriteFileBytes(const std::string& Path, const TBytes& Bytes);
TBytes ReadFileBytes(const std::string& Path);  // empty when missing
bool FileThere(const std::string& Path);
bool Recorded(const std::string& Path);  // in the record of files this run created

struct TPayloadFile {
    std::string Name;
    TBytes Data;
};

// Check values to place in front of the trailer, as the packaging tool does.
struct TCheckPlan {
    TCheckBlock Block;  // TrailerCrc is filled in unless KeepTrailerCrc
    bool KeepTrailerCrc = false;
    std::function<void(TBytes& BlockBytes)> Spoil;  // changes the written block's bytes
};

// The check values of a distribution: each volume's size and CRC-32, each file's CRC-32
// (the main program first).
TCheckBlock CheckValuesFor(const std::vector<TBytes>& Volumes, const TBytes& Main,
                           const std::vector<TPayloadFile>& Files);

class PageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The catalog the Volume assembly page reads: a file of its own with a trailer.
    void WriteCatalog(const std::vector<TPayloadFile>& Files, int32_t MainSize, const TCheckPlan* Checks = nullptr);
    // Decoded stream = Main then every file's data; the archive (encoded) goes into the
    // destination, the catalog into CatalogList and TotalUnpackedSize. Returns the stream.
    // With Checks, the catalog carries check values for the archive as one volume (a
    // Block's FileCrcs the caller has set are kept as given).
    TBytes PreparePayload(const TBytes& Main, const std::vector<TPayloadFile>& Files,
                          const TCheckPlan* Checks = nullptr);
    TBytes EncodedArchive() const { return ReadFileBytes(ArchivePath()); }

    std::string Volume(int Number) const;  // path of volume N in the source folder
    std::string ArchivePath() const;
    std::string MainPath() const;
    std::string HelpDir() const;

    INT_PTR RunAssemblyPage();
    INT_PTR RunUnpackPage();

    std::string Root, Source, Dest, Windows, CatalogPath;
};

// The progress page on screen, found by the caption it takes at its initialisation.
HWND ShownProgressPage();
