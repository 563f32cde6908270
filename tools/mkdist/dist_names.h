#pragma once
// What the packaging tool adds to the setup's own names and counts (product/setup_config.h),
// which it judges a catalog with, as the setup does.
#include <cstdint>
#include <string>

#include "product/setup_config.h"

inline constexpr int MaxVolumes = 4;
// A 1.44 MB floppy disk.
inline constexpr int64_t DefaultDiskSize = 1457664;
inline constexpr int64_t MaxPayloadBytes = 2147483647;  // the trailer's sizes are signed 32-bit
inline constexpr const char* ReportFileName = "mkdist-report.txt";

// "Tamrisk.001" for Index 1, up to "Tamrisk.004".
inline std::string VolumeName(int Index) { return "Tamrisk.00" + std::to_string(Index); }
