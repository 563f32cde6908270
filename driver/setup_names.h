#pragma once
// The names and the disk count that setup.exe has compiled in. A distribution and the
// product's uninstaller must match them, so the packaging tool and the sample take them
// from here rather than keeping copies. Portable: no Windows headers.
#include <cstdint>

inline constexpr const char* ProductName = "Quorbel";
// The main program's name at start-up (MainExeName in the setup's state).
inline constexpr const char* MainProgramName = "Tamrisk.Exe";
inline constexpr const char* ArchiveName = "Tamrisk._HD";
// The product's uninstaller, which the uninstall entry names in the destination.
inline constexpr const char* UninstallerName = "UnInstal.Exe";
// The setup asks for exactly this many disks, one volume each.
inline constexpr int32_t DiskCount = 3;
// Below HKEY_LOCAL_MACHINE: the uninstall entry is the subkey ProductName.
inline constexpr const char* UninstallParentKey = "Software\\microsoft\\windows\\currentversion\\uninstall";
