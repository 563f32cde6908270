#pragma once
// The sample distribution's files: their names, their sizes and their bytes. The sizes
// give the payload the shape of the product's own distribution (the main program padded
// to MainProgramBytes, 15 catalog files, PayloadBytes in all); the share of random bytes
// sets how large the compressed volumes come out.
#include <cstdint>
#include <string>
#include <vector>

#include "distribution/catalog_format.h"
#include "product/setup_config.h"

inline constexpr int64_t SampleMainProgramBytes = 846848;
inline constexpr int64_t SamplePayloadBytes = 4999528;
inline constexpr int64_t SampleTargetPackedBytes = 3390000;

enum class TSampleContent {
    Uninstaller,  // the built UnInstal.Exe, which the packaging tool stamps with the catalog
    Text,         // fixed text: the read-me files and the settings
    Help,         // a made-up help file: a header and generated topics
    Records,      // fixed-size records of names and numbers (.LIB, .DTP, palette)
    Bulk,         // random bytes, then long runs; the random share is chosen to hit the target
};

struct TSampleFile {
    std::string Name;
    TSampleContent Content;
    int64_t Size = 0;       // bytes on disk (the uninstaller's own size before stamping)
    int64_t RandomBytes = 0;  // Bulk only: how many of the bytes, from the start, are random
};

// The catalog files in catalog order, with the sizes of everything but the bulk files.
std::vector<TSampleFile> SampleFiles(int64_t UninstallerBytes);

// The bytes of the catalog (sizes as in the catalog, so the uninstaller counts with its
// stamped trailer) that the bulk files and the main program's padding share.
int64_t SampleBulkBytes(const std::vector<TSampleFile>& Files, int64_t MainImageBytes);

// Sizes the bulk files and spreads RandomBytes over the padding and the bulk files in
// proportion to their sizes. Returns the padding's random bytes; the padding takes
// MainProgramBytes - MainImageBytes. Throws std::invalid_argument when the sizes cannot fit.
int64_t SizeSampleBulk(std::vector<TSampleFile>& Files, int64_t MainImageBytes, int64_t RandomBytes);

// The random bytes that bring the packed size to Target, from measured rates (packed bytes
// per byte) of random and of run data and the packed size of everything else; clamped to
// 0..BulkBytes.
int64_t RandomBytesForTarget(int64_t Target, int64_t FixedPacked, int64_t BulkBytes, double RandomRate,
                             double RunRate);

// The contents. Every byte comes from a generator with a fixed seed per file, so the
// same sizes always give the same bytes.
std::vector<uint8_t> SampleContent(const TSampleFile& File);
// Bulk bytes: RandomBytes random bytes from the generator seeded with Seed, then runs.
std::vector<uint8_t> BulkBytes(uint64_t Seed, int64_t Size, int64_t RandomBytes);
// The padding behind the main program's image.
std::vector<uint8_t> MainPadding(int64_t Size, int64_t RandomBytes);

// The catalog the packaging tool writes for these files (the uninstaller with its trailer).
TCatalog SampleCatalog(const std::vector<TSampleFile>& Files);
// The decoded payload stream the packaging tool builds from these files: the main program
// (its image and the padding), then each file, the uninstaller stamped with the trailer.
std::vector<uint8_t> SampleStream(const std::vector<uint8_t>& MainImage, const std::vector<uint8_t>& Uninstaller,
                                  const std::vector<TSampleFile>& Files, int64_t PaddingRandomBytes);
