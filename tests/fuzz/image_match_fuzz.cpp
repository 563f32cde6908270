// Any bytes as the own file and as the image mapped for the process: the comparison that
// setup.exe runs on its own file before anything else must neither crash nor read outside
// either, nor take long, and a pass must rest on something compared. The image is the
// input's bytes as they stand (headers and sections where the file has them), placed at an
// address that the input's first byte chooses, so that the relocation path runs too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "distribution/image_match.h"

namespace {

void Require(bool Condition) {
    if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    auto reader = [Data, Size](uint64_t At, void* Buffer, size_t Count) {
        Require(At <= Size && Count <= Size - At);  // never outside the file or the image
        std::memcpy(Buffer, Data + At, Count);
    };
    const uint64_t loadedBase = Size > 0 && (Data[0] & 1) != 0 ? 0x10000000u : 0x400000u;
    TImageComparison counts;
    const std::string fault = CompareFileWithImage(reader, Size, reader, Size, loadedBase, &counts);
    Require(fault.find('\n') == std::string::npos);
    if (fault.empty()) {
        Require(counts.CodeSections >= 1 && counts.CodeSections <= counts.Sections);
        Require(counts.HeaderBytes > 0 && counts.HeaderBytes <= Size);
        Require(counts.LeftOut <= counts.SectionBytes);
    }
    return 0;
}
