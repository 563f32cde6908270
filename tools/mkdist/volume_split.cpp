/*
 * Computes near-equal volume sizes, rejecting a count below one, a negative total, or a volume
 * larger than DiskSize.
 */
#include "tools/mkdist/volume_split.h"

std::vector<int64_t> SplitVolumes(int64_t Total, int Count, int64_t DiskSize) {
    if (Count < 1 || Total < 0) return {};
    const int64_t base = Total / Count;
    const int64_t longer = Total % Count;
    // The first volume is the longest, so only it is checked; Total 10 and Count 3 give 4, 3, 3.
    if (base + (longer > 0 ? 1 : 0) > DiskSize) return {};
    std::vector<int64_t> sizes;
    for (int i = 0; i < Count; ++i) sizes.push_back(base + (i < longer ? 1 : 0));
    return sizes;
}
