#pragma once
// What the elevated programs decide before they act on a file or folder they opened: that
// the handle is the plain file (or folder) of the name they meant, not what a link, a
// junction or a second name leads to. Portable: the Win32 layer (held_folder.h) gathers
// the facts from the opened handle and acts only when these say so.
#include <cstdint>
#include <string>
#include <vector>

// The attribute bits these rules read, as Windows numbers them.
inline constexpr uint32_t AttributeDirectory = 0x10;
inline constexpr uint32_t AttributeReparsePoint = 0x400;

// What an opened handle says about itself.
struct TOpenedFacts {
    uint32_t Attributes = 0;
    uint32_t Links = 1;           // names the file has (hard links); folders report 1
    bool FinalPathKnown = false;  // the system can say where the handle leads (Vista on)
    std::string FinalPath;        // where it leads, without "\\?\"; "" when it could not say
};

// "" when a handle opened for the file Expected may be written, renamed or deleted: a file
// (no folder), no reparse point, one name only, and, where the system can say, leading to
// Expected itself. Otherwise one clause that says why not, to follow the file's name.
std::string JudgeOpenedFile(const TOpenedFacts& Facts, const std::string& Expected);

// The same for a folder that a run is to hold: a folder, no reparse point, and leading to
// Confirmed (the path the user confirmed, in its long form).
std::string JudgeOpenedFolder(const TOpenedFacts& Facts, const std::string& Confirmed);

// Every folder above Folder and Folder itself, from the root down: "C:\", "C:\A", "C:\A\B".
// A path that is not local and absolute ("X:\..." ) gives nothing.
std::vector<std::string> FolderChain(const std::string& Folder);

// Path cut into its folder and its last name; false when there is no plain last name (no
// folder part, an empty name, "." or "..", a stream name).
bool SplitFolderAndName(const std::string& Path, std::string& Folder, std::string& Name);

// A path as GetFinalPathNameByHandle returns it, in the form a user types: "\\?\C:\A" is
// "C:\A", "\\?\UNC\server\share" is "\\server\share".
std::string PlainFinalPath(const std::string& Final);

// Case-insensitive (ASCII) equality of two paths, a trailing separator ignored.
bool SamePathText(const std::string& A, const std::string& B);
