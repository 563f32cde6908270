// Writes the fuzz targets' seed corpora: a few small archives made by our encoder and a
// few catalog trailers made by our writer, so every run starts from well-formed inputs.
// Usage: fuzz_seeds OUTDIR  (creates OUTDIR/lzh and OUTDIR/catalog)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/lzh_encoder.h"
#include "distribution/catalog_format.h"
#include "distribution/check_block.h"
#include "tests/support/program_fixture.h"

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

void WriteFile(const fs::path& Path, const TBytes& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

TBytes Text(const std::string& Value) { return TBytes(Value.begin(), Value.end()); }

// A decoder input: the size and "never cancel" control bytes, then the encoded stream.
TBytes DecoderSeed(const TBytes& Plain, TLzhParse Parse) {
    TLzhEncodeOptions options;
    options.Parse = Parse;
    const TBytes stream = EncodeLzh(Plain.data(), Plain.size(), options);
    // Sizes above 0x3FFF need the "large" bit 22 (see lzh_decoder_fuzz.cpp).
    const auto size = static_cast<uint32_t>(Plain.size()) | (Plain.size() > 0x3FFF ? 0x400000u : 0u);
    TBytes seed(4 + stream.size(), 0);
    for (int i = 0; i < 3; ++i) seed[i] = static_cast<uint8_t>(size >> (8 * i));
    std::copy(stream.begin(), stream.end(), seed.begin() + 4);
    return seed;
}

// Low-entropy letters: many short symbols, enough of them to make the model rescale.
TBytes FewLetters(size_t Size) {
    TBytes bytes;
    uint32_t state = 12345;
    while (bytes.size() < Size) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<uint8_t>("ACGT"[state >> 30]));
    }
    return bytes;
}

TBytes AllBytes() {
    TBytes bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<uint8_t>(b));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const fs::path lzh = fs::path(argv[1]) / "lzh";
    const fs::path catalog = fs::path(argv[1]) / "catalog";
    fs::create_directories(lzh);
    fs::create_directories(catalog);

    const TBytes prose = Text("Quorbel setup: the volume Tamrisk.001 holds the archive; the archive holds "
                              "Tamrisk.Exe and its help files. The volume, the archive, the help files.\r\n");
    WriteFile(lzh / "prose", DecoderSeed(prose, TLzhParse::Best));
    WriteFile(lzh / "prose-greedy", DecoderSeed(prose, TLzhParse::Greedy));
    WriteFile(lzh / "spaces", DecoderSeed(TBytes(300, ' '), TLzhParse::Best));  // matches into the preset ring
    WriteFile(lzh / "all-bytes", DecoderSeed(AllBytes(), TLzhParse::Best));
    WriteFile(lzh / "rescale", DecoderSeed(FewLetters(40000), TLzhParse::Best));

    TCatalog one;
    one.Records = {{"QUORBEL.HLP", 1000, 500}};
    one.TotalUnpackedSize = 1500;
    WriteFile(catalog / "one", WriteCatalogTrailer(one));
    TCatalog three;
    three.Records = {{"A.DLL", 846848, 10}, {"README.TXT", 846858, 0}, {"NINETEEN_CHARS.LIB", 846858, 4000}};
    three.TotalUnpackedSize = 850858;
    WriteFile(catalog / "three", WriteCatalogTrailer(three));
    TCatalog empty;
    empty.TotalUnpackedSize = 7;
    WriteFile(catalog / "empty", WriteCatalogTrailer(empty));

    // Setup programs: a small image with a version 2 block and its trailer, the same signed,
    // and one without a block.
    const fs::path setup = fs::path(argv[1]) / "setup";
    fs::create_directories(setup);
    const TBytes trailer = WriteCatalogTrailer(three);
    TCheckBlock block;
    block.TrailerCrc = Crc32Update(0, trailer.data(), trailer.size());
    block.Volumes = {{1000, 0x12345678, {}}, {1000, 0x9ABCDEF0, {}}, {999, 0x0F1E2D3C, {}}};
    block.Volumes[1].Sha256.fill(0xA5);
    block.FileCrcs = {1, 2, 3, 4};
    TBytes program = program_fixture::MinimalProgram(1024);
    TBytes plain = program;
    plain.insert(plain.end(), trailer.begin(), trailer.end());
    WriteFile(setup / "no-block", plain);
    const TBytes blockBytes = WriteCheckBlock(block);
    program.insert(program.end(), blockBytes.begin(), blockBytes.end());
    program.insert(program.end(), trailer.begin(), trailer.end());
    WriteFile(setup / "block", program);
    program_fixture::AttachCertificate(program, 64);
    WriteFile(setup / "signed", program);
    return 0;
}
