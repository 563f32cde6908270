#pragma once
// How the compressed stream is cut into volumes, one per disk.
#include <cstdint>
#include <string>
#include <vector>

// Sizes of Count volumes that hold Total bytes: as equal as possible, the first ones one
// byte longer when Total does not divide. Empty when one of them would exceed DiskSize.
std::vector<int64_t> SplitVolumes(int64_t Total, int Count, int64_t DiskSize);
