// sample_data: lays out the sample product's files for the packaging tool.
//   sample_data --main Tamrisk.Exe --uninstaller UnInstal.Exe --out DIR [--target BYTES]
// Writes DIR/Tamrisk.Exe (the program padded to its distribution size), DIR/UnInstal.Exe
// and the data files, and prints the catalog files' paths in catalog order, one a line.
// The share of random bytes in the data is measured with the setup's own encoder so that
// the packed volumes come out just below BYTES (default 3390000), within 0.2 %.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/lzh_encoder.h"
#include "sample/sample_layout.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + Path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + Path.string());
}

double PackedRate(const std::vector<uint8_t>& Sample) {
    return static_cast<double>(EncodeLzh(Sample.data(), Sample.size()).size()) / static_cast<double>(Sample.size());
}

int Run(int argc, char** argv) {
    std::string mainPath, uninstallerPath, outDir;
    int64_t target = SampleTargetPackedBytes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--main") mainPath = value;
        else if (arg == "--uninstaller") uninstallerPath = value;
        else if (arg == "--out") outDir = value;
        else if (arg == "--target") target = std::stoll(value);
        else throw std::invalid_argument("unknown option " + arg);
    }
    if (mainPath.empty() || uninstallerPath.empty() || outDir.empty())
        throw std::invalid_argument("usage: sample_data --main EXE --uninstaller EXE --out DIR [--target BYTES]");

    const std::vector<uint8_t> mainImage = ReadFile(mainPath);
    const std::vector<uint8_t> uninstaller = ReadFile(uninstallerPath);
    std::vector<TSampleFile> files = SampleFiles(static_cast<int64_t>(uninstaller.size()));
    const auto mainBytes = static_cast<int64_t>(mainImage.size());
    const int64_t bulk = SampleBulkBytes(files, mainBytes);

    // A first guess from rates measured on each kind of data alone, then a few rounds of
    // packing the very stream the packaging tool will pack: switching between random
    // data and runs costs the adaptive code a little each time, which the rates miss.
    std::vector<uint8_t> fixed = mainImage;
    for (const TSampleFile& file : files) {
        if (file.Content == TSampleContent::Bulk) continue;
        const std::vector<uint8_t> bytes = file.Content == TSampleContent::Uninstaller ? uninstaller : SampleContent(file);
        fixed.insert(fixed.end(), bytes.begin(), bytes.end());
    }
    const auto fixedPacked = static_cast<int64_t>(EncodeLzh(fixed.data(), fixed.size()).size());
    constexpr int64_t SampleBytes = 256 * 1024;
    const double randomRate = PackedRate(BulkBytes(1, SampleBytes, SampleBytes));
    const double runRate = PackedRate(BulkBytes(2, SampleBytes, 0));
    // Aim a little below the target: the assembly page's meter then ends at 100 % and
    // never past it.
    const int64_t aim = target - target / 1000;
    int64_t random = RandomBytesForTarget(aim, fixedPacked, bulk, randomRate, runRate);
    int64_t paddingRandom = 0, packed = 0;
    for (int round = 1;; ++round) {
        paddingRandom = SizeSampleBulk(files, mainBytes, random);
        const std::vector<uint8_t> stream = SampleStream(mainImage, uninstaller, files, paddingRandom);
        packed = static_cast<int64_t>(EncodeLzh(stream.data(), stream.size()).size());
        std::fprintf(stderr, "sample_data: round %d: %lld of %lld data bytes random, packed %lld bytes (target %lld)\n",
                     round, static_cast<long long>(random), static_cast<long long>(bulk),
                     static_cast<long long>(packed), static_cast<long long>(target));
        const int64_t next = std::clamp<int64_t>(
            random + std::llround(static_cast<double>(aim - packed) / (randomRate - runRate)), 0, bulk);
        if (std::llabs(aim - packed) <= target / 1000 || round == 4 || next == random) break;
        random = next;
    }

    const std::filesystem::path out(outDir);
    std::filesystem::create_directories(out);
    std::vector<uint8_t> mainProgram = mainImage;
    const std::vector<uint8_t> padding = MainPadding(SampleMainProgramBytes - mainBytes, paddingRandom);
    mainProgram.insert(mainProgram.end(), padding.begin(), padding.end());
    WriteFile(out / MainProgramName, mainProgram);
    for (const TSampleFile& file : files) {
        const std::filesystem::path path = out / file.Name;
        WriteFile(path, file.Content == TSampleContent::Uninstaller ? uninstaller : SampleContent(file));
        std::printf("%s\n", path.string().c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sample_data: %s\n", error.what());
        return 1;
    }
}
