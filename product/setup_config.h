#pragma once
// SetupConfig: everything particular to the product, in one place. setup.exe has these
// compiled in; a distribution and the product's uninstaller must match them, so the
// packaging tool and the sample take them from here rather than keeping copies.
// Portable: no Windows headers.
#include <cstdint>
#include <string>

// ---- fixed values ----
inline constexpr const char* ProductName = "Quorbel";
// What the uninstall entry shows beside the name in Apps & features.
inline constexpr const char* ProductVersion = "1.0";
inline constexpr const char* Publisher = "Halderon Software Ltd.";
// The main program's name at start-up (MainExeName below).
inline constexpr const char* MainProgramName = "Tamrisk.Exe";
inline constexpr const char* ArchiveName = "Tamrisk._HD";
// The product's uninstaller, which the uninstall entry names in the destination.
inline constexpr const char* UninstallerName = "UnInstal.Exe";
// The setup asks for exactly this many disks, one volume each.
inline constexpr int32_t DiskCount = 3;
// Below HKEY_LOCAL_MACHINE: the uninstall entry is the subkey ProductName.
inline constexpr const char* UninstallParentKey = "Software\\microsoft\\windows\\currentversion\\uninstall";

// Colours as COLORREF values (0x00BBGGRR).
inline constexpr uint32_t GradientStartColor = 0x00FF0000;  // blue 255
inline constexpr uint32_t GradientEndColor = 0x00000000;    // black
inline constexpr uint32_t TitleColor = 0x0000FFFF;          // yellow
inline constexpr const char* DefaultGroupName = "Quorbel";
inline constexpr const char* MakerNotice = "(c) Halderon Software Ltd.";
inline constexpr const char* BackdropTitle = "Quorbel Installation";
inline constexpr const char* ExitMessage = "Do you really want to terminate the Setup program?";
inline constexpr const char* AbortMessage = "The Installation process has been terminated.";
inline constexpr const char* WrongDiskMessage =
    "This is not the appropriate disk.\r\nPlease insert the correct disk and Press Enter";
inline constexpr const char* CompletionMessage =
    "Quorbel has been successfully installed.\r\n\r\nDo you wish to run ";

// ---- values the run changes (defined in setup.exe only) ----
extern std::string GroupName;        // "Quorbel" until the Group page replaces it
extern std::string MainExeName;      // MainProgramName
extern std::string FirstVolumeName;  // "Tamrisk.001", then the last volume asked for
extern std::string SuggestedDir;     // filled by the Destination page
