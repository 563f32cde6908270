#pragma once
// The few file-system operations the tool needs, over the C library and, on Windows, the
// "A" API, so that names pass through in the ANSI code page as the setup sees them.
#include <cstdint>
#include <string>
#include <vector>

// Size of a regular file; throws TMkdistError naming the file when it is missing, a
// folder or unreadable.
int64_t RegularFileSize(const std::string& Path);
bool IsRegularFile(const std::string& Path);
bool IsDirectory(const std::string& Path);

std::vector<uint8_t> ReadWholeFile(const std::string& Path);
// The last Count bytes of a file (fewer when the file is shorter).
std::vector<uint8_t> ReadFileTail(const std::string& Path, size_t Count);
void WriteWholeFile(const std::string& Path, const std::vector<uint8_t>& Bytes);

// Moves From over To, replacing To. Throws on failure.
void MoveFileOver(const std::string& From, const std::string& To);
// Both quiet: false when nothing was removed.
bool RemoveFileQuietly(const std::string& Path);
bool RemoveEmptyDirectory(const std::string& Path);
void MakeDirectory(const std::string& Path);

// Names of the regular files directly inside a folder, sorted.
std::vector<std::string> ListFiles(const std::string& Directory);

// The last part of a path: after the last "/" (and on Windows also "\" and ":").
std::string BaseName(const std::string& Path);
std::string JoinDir(const std::string& Directory, const std::string& Name);

bool StderrIsTerminal();

// Whole-file reads stop here: no payload can be larger, and memory is finite.
inline constexpr int64_t MaxReadableBytes = 2147483647;
