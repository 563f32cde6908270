/*
 * Builds the sample distribution's payload so that the same sizes always give the same bytes.
 * SampleFiles lists the catalog entries in order, leaving the bulk files at size 0. SizeSampleBulk
 * then fills in those sizes and spreads the random bytes over the main program's padding and the
 * bulk files. SampleContent produces each file's bytes from a generator seeded by the file name.
 * SampleCatalog and SampleStream lay the main image, its padding and every file end to end, with
 * the catalog trailer right after the uninstaller. RandomBytesForTarget picks the random share
 * from measured packing rates, and that share steers the packed size.
 */
#include "sample/sample_layout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "distribution/catalog_format.h"

namespace {

// SplitMix64: small, fast and the same on every platform.
class TGenerator {
public:
    explicit TGenerator(uint64_t Seed) : State(Seed) {}
    // Each call adds the fixed increment to State and mixes the sum, so one seed always yields one
    // fixed sequence of 64-bit values.
    uint64_t Next() {
        uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces Next modulo Limit. For example, Below(9) yields 0 to 8, so 5 + Below(9) in
    // AppendSentence gives sentences of 5 to 13 words.
    uint32_t Below(uint32_t Limit) { return static_cast<uint32_t>(Next() % Limit); }

private:
    uint64_t State;
};

// The texts use CR LF line ends. SampleFiles takes their sizes from the string length, so editing
// a text changes its catalog size and the space left for the bulk files.
const char ReadmeText[] =
    "Quorbel - Tamrisk\r\n"
    "=================\r\n"
    "\r\n"
    "Thank you for installing Quorbel.\r\n"
    "\r\n"
    "Start the program from the Quorbel entry in the Start menu, or run\r\n"
    "Tamrisk.Exe in the folder you chose during the installation. The\r\n"
    "window lists the files of the product, so you can see at a glance\r\n"
    "that the installation is complete.\r\n"
    "\r\n"
    "Files\r\n"
    "-----\r\n"
    "Tamrisk.Exe    the program\r\n"
    "UnInstal.Exe   removes Quorbel again (also from Add/Remove Programs)\r\n"
    "Tamrisk.HLP    the help file, in the Help folder of Windows\r\n"
    "Symbols.LIB    your symbol library; kept when you install again\r\n"
    "Projects.DTP   your project templates; kept when you install again\r\n"
    "*.Dat, *.Pal   terrain, sound and texture data\r\n"
    "\r\n"
    "Removing Quorbel\r\n"
    "----------------\r\n"
    "Run UnInstal.Exe. It removes the program, its data, its help file, its\r\n"
    "Start-menu shortcut and its uninstall entry. Symbols.LIB and\r\n"
    "Projects.DTP may hold your own work and are left in place.\r\n";

const char WhatsnewText[] =
    "What is new in Quorbel 1.0\r\n"
    "\r\n"
    "- First release of Tamrisk.\r\n"
    "- Terrain sets 1 to 3 with textures and sounds.\r\n"
    "- A symbol library and project templates to start from.\r\n"
    "- Installs from three disks; removes itself cleanly.\r\n";

const char IniText[] =
    "[Tamrisk]\r\n"
    "Terrain=Terrain1.Dat\r\n"
    "Palette=Palette.Pal\r\n"
    "Sounds=1\r\n"
    "Library=Symbols.LIB\r\n"
    "Templates=Projects.DTP\r\n"
    "\r\n"
    "[Window]\r\n"
    "Width=520\r\n"
    "Height=380\r\n";

// One catalog file whose size does not depend on the bulk sizing. Text entries carry their bytes;
// the others are generated by SampleContent from Name and Size.
struct TFixedFile {
    const char* Name;
    TSampleContent Content;
    int64_t Size;  // 0: the length of the text
    const char* Text;
};

const TFixedFile FixedFiles[] = {
    {"Readme.Txt", TSampleContent::Text, 0, ReadmeText},
    {"Whatsnew.Txt", TSampleContent::Text, 0, WhatsnewText},
    {"Tamrisk.Ini", TSampleContent::Text, 0, IniText},
    {"Tamrisk.HLP", TSampleContent::Help, 61440, nullptr},
    {"Symbols.LIB", TSampleContent::Records, 98304, nullptr},
    {"Projects.DTP", TSampleContent::Records, 73728, nullptr},
    {"Palette.Pal", TSampleContent::Records, 1048, nullptr},
};

// The bulk files and their shares of the bulk bytes; the last takes what is left.
struct TBulkFile {
    const char* Name;
    int Weight;
};
// The weights add up to 31. Samples.Dat has weight 0 because, as the last bulk file, it gets
// whatever the weighted files leave.
const TBulkFile BulkFiles[] = {
    {"Terrain1.Dat", 6}, {"Terrain2.Dat", 6}, {"Terrain3.Dat", 5}, {"Sounds.Dat", 4},
    {"Voices.Dat", 3},   {"Textures.Dat", 7}, {"Samples.Dat", 0},
};

constexpr uint64_t PaddingSeed = 0x51756F7262656C00ULL;  // "Quorbel"

// The same name always gives the same seed, so each generated file depends only on its name and
// size.
uint64_t SeedOf(const std::string& Name) {
    uint64_t seed = 0xCBF29CE484222325ULL;  // FNV-1a over the name
    for (const char c : Name) seed = (seed ^ static_cast<uint8_t>(c)) * 0x100000001B3ULL;
    return seed;
}

// The uninstaller counts with its trailer. The trailer's size is computed for 1 + 7 + 7 = 15
// records: the uninstaller, the fixed files and the bulk files.
int64_t CatalogBytes(const TSampleFile& File) {
    // The packaging tool appends the catalog trailer to the uninstaller it packs.
    return File.Content == TSampleContent::Uninstaller
               ? File.Size + static_cast<int64_t>(CatalogTrailerBytes(1 + std::size(FixedFiles) + std::size(BulkFiles)))
               : File.Size;
}

const char* const Words[] = {"terrain", "layer",   "symbol", "project", "map",    "contour", "river",  "ridge",
                             "select",  "window",  "menu",   "the",     "a",      "of",      "to",     "and",
                             "click",   "choose",  "shows",  "each",    "texture", "height", "scale",  "grid",
                             "legend",  "printer", "export", "import",  "sound",  "file",    "opens",  "saves"};

// Appends one sentence: 5 to 13 random words, the first capitalised, each followed by a space
// except the last, which gets ". ". All words are lower-case ASCII, so the capitalising
// subtraction is valid.
void AppendSentence(std::string& Text, TGenerator& Random) {
    const uint32_t count = 5 + Random.Below(9);
    for (uint32_t i = 0; i < count; ++i) {
        std::string word = Words[Random.Below(std::size(Words))];
        if (i == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        Text += word;
        Text += i + 1 < count ? " " : ". ";
    }
}

// Generates topics until the text reaches File.Size, then truncates, so the last topic is usually
// cut mid-sentence. With 61440 bytes this stops after however many topics the seed's sentence
// lengths need.
std::vector<uint8_t> HelpBytes(const TSampleFile& File) {
    TGenerator random(SeedOf(File.Name));
    std::string text = std::string("QHLP\x01\x00", 6) + " Quorbel Tamrisk Help\r\n\r\n";
    // The loop checks the size only before each topic, so the text overshoots by up to one topic
    // before the truncation below.
    for (int topic = 1; static_cast<int64_t>(text.size()) < File.Size; ++topic) {
        text += "Topic " + std::to_string(topic) + "\r\n";
        const uint32_t sentences = 3 + random.Below(6);
        for (uint32_t i = 0; i < sentences; ++i) AppendSentence(text, random);
        text += "\r\n\r\n";
    }
    text.resize(static_cast<size_t>(File.Size));
    return {text.begin(), text.end()};
}

// Records of 64 bytes: a name from syllables, a number, flags and 24 bytes of data.
std::vector<uint8_t> RecordBytes(const TSampleFile& File) {
    // Record layout: a 24-byte NUL-padded name, the record index as 4 little-endian bytes, flags 0
    // to 3 as 4 bytes, 8 random bytes followed by 16 zeros, then 8 bytes of 0 to 15. That is 24 +
    // 4 + 4 + 24 + 8 = 64.
    TGenerator random(SeedOf(File.Name));
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(File.Size) + 64);
    static const char* const Syllables[] = {"ta", "mor", "isk", "quo", "rel", "ban", "dun", "vel", "ka", "os"};
    // The header uses the last three characters of the name, so Name must have at least three
    // characters or substr throws. For ".LIB" the header is 12 bytes, so the records start at
    // offset 12, not on a 64-byte boundary.
    const std::string header = File.Name.substr(File.Name.size() - 3) + " records\x1A";
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (uint32_t index = 0; static_cast<int64_t>(bytes.size()) < File.Size; ++index) {
        std::string name;
        const uint32_t parts = 2 + random.Below(3);
        for (uint32_t i = 0; i < parts; ++i) name += Syllables[random.Below(std::size(Syllables))];
        // A name is 2 to 4 syllables of at most 3 letters, so at most 12 characters, which always
        // fits the 24-byte field.
        name.resize(24, '\0');
        bytes.insert(bytes.end(), name.begin(), name.end());
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(index >> (8 * i)));
        const uint32_t flags = random.Below(4);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(flags >> (8 * i)));
        for (int i = 0; i < 24; ++i) bytes.push_back(static_cast<uint8_t>(i < 8 ? random.Next() : 0));
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(random.Below(16)));
    }
    // The reserve of Size + 64 covers the overshoot of the last whole record; the resize then cuts
    // it back to exactly File.Size.
    bytes.resize(static_cast<size_t>(File.Size));
    return bytes;
}

// The 8-byte header plus 256 four-byte entries make 1032 bytes. Resizing to the listed 1048
// appends 16 zero bytes. Entry 100, for instance, is 100, 155, 44, 0, because 300 & 255 = 44.
std::vector<uint8_t> PaletteBytes(const TSampleFile& File) {
    std::vector<uint8_t> bytes = {'Q', 'P', 'A', 'L', 0, 1, 0, 0};
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
        bytes.push_back(static_cast<uint8_t>(255 - i));
        bytes.push_back(static_cast<uint8_t>((i * 3) & 255));
        bytes.push_back(0);
    }
    bytes.resize(static_cast<size_t>(File.Size), 0);
    return bytes;
}

}  // namespace

// Catalog order is the uninstaller, then the seven fixed files, then the seven bulk files: 15
// entries. SizeSampleBulk and SampleCatalog rely on this order.
std::vector<TSampleFile> SampleFiles(int64_t UninstallerBytes) {
    std::vector<TSampleFile> files;
    files.push_back({UninstallerName, TSampleContent::Uninstaller, UninstallerBytes});
    for (const TFixedFile& fixed : FixedFiles) {
        const int64_t size = fixed.Text != nullptr ? static_cast<int64_t>(std::char_traits<char>::length(fixed.Text))
                                                   : fixed.Size;
        files.push_back({fixed.Name, fixed.Content, size});
    }
    for (const TBulkFile& bulk : BulkFiles) files.push_back({bulk.Name, TSampleContent::Bulk, 0});
    return files;
}

// Subtracts the main image and every non-bulk catalog size from the payload. What remains is what
// the padding and the bulk files share.
int64_t SampleBulkBytes(const std::vector<TSampleFile>& Files, int64_t MainImageBytes) {
    int64_t bulk = SamplePayloadBytes - MainImageBytes;
    for (const TSampleFile& file : Files)
        if (file.Content != TSampleContent::Bulk) bulk -= CatalogBytes(file);
    return bulk;
}

int64_t SizeSampleBulk(std::vector<TSampleFile>& Files, int64_t MainImageBytes, int64_t RandomBytes) {
    const int64_t padding = SampleMainProgramBytes - MainImageBytes;
    const int64_t bulk = SampleBulkBytes(Files, MainImageBytes);
    if (padding < 0)
        throw std::invalid_argument("the main program's image of " + std::to_string(MainImageBytes) +
                                    " bytes is larger than " + std::to_string(SampleMainProgramBytes));
    const int64_t inFiles = bulk - padding;
    int totalWeight = 0;
    for (const TBulkFile& file : BulkFiles) totalWeight += file.Weight;
    // Each of the seven bulk files needs at least one byte.
    if (inFiles < static_cast<int64_t>(std::size(BulkFiles)))
        throw std::invalid_argument("the fixed files leave no room for the data files");
    if (RandomBytes < 0 || RandomBytes > bulk)
        throw std::invalid_argument("random bytes " + std::to_string(RandomBytes) + " outside 0.." +
                                    std::to_string(bulk));
    // The weighted files take seven eighths, the last file the rest.
    const int64_t unit = inFiles * 7 / 8 / totalWeight;
    int64_t sized = 0, randomLeft = RandomBytes;
    // The padding takes the share of RandomBytes that matches its share of bulk. For example,
    // RandomBytes = 2,000,000 with padding 400,000 of bulk 4,000,000 gives 200,000 random padding
    // bytes.
    const int64_t paddingRandom = bulk == 0 ? 0 : RandomBytes * padding / bulk;
    randomLeft -= paddingRandom;
    std::vector<TSampleFile*> bulkFiles;
    for (TSampleFile& file : Files)
        if (file.Content == TSampleContent::Bulk) bulkFiles.push_back(&file);
    for (size_t i = 0; i < bulkFiles.size(); ++i) {
        TSampleFile& file = *bulkFiles[i];
        const bool last = i + 1 == bulkFiles.size();
        file.Size = last ? inFiles - sized : unit * BulkFiles[i].Weight;
        // Shares are rounded down, so the last file absorbs the remainders, capped at its own
        // size.
        file.RandomBytes = last ? std::min(randomLeft, file.Size) : RandomBytes * file.Size / bulk;
        sized += file.Size;
        randomLeft -= file.RandomBytes;
    }
    return paddingRandom;
}

// Solves FixedPacked + RandomRate·r + RunRate·(BulkBytes − r) = Target for r. With a target of
// 3,390,000, FixedPacked 400,000, BulkBytes 4,000,000 and rates 1.0 and 0.01, r = (2,990,000 −
// 40,000) / 0.99 ≈ 2,979,798. If random data packs no worse than runs, only the whole bulk can
// approach the target.
int64_t RandomBytesForTarget(int64_t Target, int64_t FixedPacked, int64_t BulkBytes, double RandomRate,
                             double RunRate) {
    if (RandomRate <= RunRate) return BulkBytes;
    const double wanted =
        (static_cast<double>(Target - FixedPacked) - RunRate * static_cast<double>(BulkBytes)) / (RandomRate - RunRate);
    return std::clamp<int64_t>(std::llround(wanted), 0, BulkBytes);
}

// Random bytes are taken 8 at a time, little-endian, from each Next; the last value is cut short
// at RandomBytes. The runs then continue from the same generator state, so their byte values
// depend on RandomBytes.
std::vector<uint8_t> BulkBytes(uint64_t Seed, int64_t Size, int64_t RandomBytes) {
    TGenerator random(Seed);
    std::vector<uint8_t> bytes(static_cast<size_t>(Size));
    size_t at = 0;
    for (; static_cast<int64_t>(at) < RandomBytes; at += 8) {
        const uint64_t value = random.Next();
        for (size_t i = 0; i < 8 && static_cast<int64_t>(at + i) < RandomBytes; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Flat areas: runs of 4096 equal bytes, as long as any encoder's longest match.
    for (at = static_cast<size_t>(RandomBytes); at < bytes.size();) {
        // Each run takes the low byte of one Next value, and the last run stops at Size. For
        // example, Size 10,000 with RandomBytes 5 gives runs over 5..4100, 4101..8196 and
        // 8197..9999.
        const auto value = static_cast<uint8_t>(random.Next());
        const size_t end = std::min(bytes.size(), at + 4096);
        std::fill(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(end), value);
        at = end;
    }
    return bytes;
}

// Uses a fixed seed rather than a name hash, because the padding has no catalog name.
std::vector<uint8_t> MainPadding(int64_t Size, int64_t RandomBytes) { return BulkBytes(PaddingSeed, Size, RandomBytes); }

std::vector<uint8_t> SampleContent(const TSampleFile& File) {
    switch (File.Content) {
        case TSampleContent::Text:
            // Text entries are looked up by name, and File.Size must not exceed the text's length,
            // as SampleFiles ensures.
            for (const TFixedFile& fixed : FixedFiles)
                if (File.Name == fixed.Name) return {fixed.Text, fixed.Text + File.Size};
            break;
        case TSampleContent::Help:
            return HelpBytes(File);
        case TSampleContent::Records:
            return File.Name == "Palette.Pal" ? PaletteBytes(File) : RecordBytes(File);
        case TSampleContent::Bulk:
            return BulkBytes(SeedOf(File.Name), File.Size, File.RandomBytes);
        // The uninstaller's bytes come from the build; SampleStream inserts them itself, so asking
        // for them here ends in the throw below.
        case TSampleContent::Uninstaller:
            break;
    }
    throw std::invalid_argument("no generated content for " + File.Name);
}

TCatalog SampleCatalog(const std::vector<TSampleFile>& Files) {
    TCatalog catalog;
    // Offsets start after the main program's image and padding, so the first record, the
    // uninstaller, lies at 846,848. Its size includes the trailer.
    int64_t offset = SampleMainProgramBytes;
    for (const TSampleFile& file : Files) {
        catalog.Records.push_back({file.Name, static_cast<int32_t>(offset), static_cast<int32_t>(CatalogBytes(file))});
        offset += CatalogBytes(file);
    }
    // The end offset of the last file is the whole unpacked size. For sizes made by
    // SizeSampleBulk, that equals SamplePayloadBytes.
    catalog.TotalUnpackedSize = static_cast<int32_t>(offset);
    return catalog;
}

// The bulk files must already be sized, because the trailer written here carries their catalog
// sizes. The padding fills the main image up to SampleMainProgramBytes.
std::vector<uint8_t> SampleStream(const std::vector<uint8_t>& MainImage, const std::vector<uint8_t>& Uninstaller,
                                  const std::vector<TSampleFile>& Files, int64_t PaddingRandomBytes) {
    std::vector<uint8_t> stream = MainImage;
    stream.reserve(static_cast<size_t>(SamplePayloadBytes));
    const std::vector<uint8_t> padding =
        MainPadding(SampleMainProgramBytes - static_cast<int64_t>(MainImage.size()), PaddingRandomBytes);
    stream.insert(stream.end(), padding.begin(), padding.end());
    for (const TSampleFile& file : Files) {
        if (file.Content == TSampleContent::Uninstaller) {
            stream.insert(stream.end(), Uninstaller.begin(), Uninstaller.end());
            // The trailer describes all Files, including the bulk files that follow it, matching
            // the catalog the packaging tool stamps onto the uninstaller.
            const std::vector<uint8_t> trailer = WriteCatalogTrailer(SampleCatalog(Files));
            stream.insert(stream.end(), trailer.begin(), trailer.end());
        } else {
            const std::vector<uint8_t> bytes = SampleContent(file);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
    }
    return stream;
}
