#pragma once
// The names and counts that the setup program has compiled in. A distribution must match
// them, so the tool judges its catalog with the same values the setup checks it against.
#include <cstdint>
#include <string>

inline constexpr const char* SetupMainExeName = "Tamrisk.Exe";
inline constexpr const char* SetupArchiveName = "Tamrisk._HD";
inline constexpr const char* SetupUninstallerName = "UnInstal.Exe";
// The setup asks for exactly this many disks, one volume each.
inline constexpr int SetupDiskCount = 3;
inline constexpr int MaxVolumes = 4;
// A 1.44 MB floppy disk.
inline constexpr int64_t DefaultDiskSize = 1457664;
inline constexpr int64_t MaxPayloadBytes = 2147483647;  // the trailer's sizes are signed 32-bit
inline constexpr const char* ReportFileName = "mkdist-report.txt";

// "Tamrisk.001" for Index 1, up to "Tamrisk.004".
inline std::string VolumeName(int Index) { return "Tamrisk.00" + std::to_string(Index); }
