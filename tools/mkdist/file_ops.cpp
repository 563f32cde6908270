/*
 * Implements the file-system helpers twice, over Win32 "A" calls and over POSIX, chosen at compile
 * time; the shared functions after the branches build on RegularFileSize and JoinDir from either
 * one. Operations that throw name the path and the system's reason in a TMkdistError, while the
 * quiet ones return false or an empty list. ReadWholeFile takes the size first, reads exactly that
 * much and then refuses a short read or extra bytes.
 */
#include "tools/mkdist/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/mkdist/mkdist_error.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Must run before anything else that can set errno, since strerror reads its current value.
std::string ErrnoText() { return std::strerror(errno); }

#ifdef _WIN32
// Turns GetLastError into text, dropping the trailing CR, LF and full stop that FormatMessageA
// leaves; with no message it falls back to "error <code>".
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char buffer[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == '.'))
        --length;
    if (length == 0) return "error " + std::to_string(code);
    return std::string(buffer, length);
}
#endif

// Closes on every way out; a failed close on the write path is checked by the caller.
struct TCFile {
    FILE* F = nullptr;
    ~TCFile() {
        if (F != nullptr) std::fclose(F);
    }
};

}  // namespace

#ifdef _WIN32
int64_t RegularFileSize(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &data))
        throw TMkdistError("cannot read " + Path + ": " + LastErrorText());
    // Unlike the POSIX branch, only folders are refused here; other attribute kinds pass as files.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw TMkdistError("cannot read " + Path + ": it is a folder");
    // The size comes in two 32-bit halves: a high word of 1 and a low word of 0 give 4294967296.
    return static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

bool IsRegularFile(const std::string& Path) {
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const std::string& Path) {
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void MoveFileOver(const std::string& From, const std::string& To) {
    if (!MoveFileExA(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw TMkdistError("cannot write " + To + ": " + LastErrorText());
}

bool RemoveEmptyDirectory(const std::string& Path) { return RemoveDirectoryA(Path.c_str()) != 0; }

void MakeDirectory(const std::string& Path) {
    if (!CreateDirectoryA(Path.c_str(), nullptr))
        throw TMkdistError("cannot create the folder " + Path + ": " + LastErrorText());
}

std::vector<std::string> ListFiles(const std::string& Directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(JoinDir(Directory, "*").c_str(), &found);
    // A folder that cannot be opened yields an empty list rather than an error, as in the POSIX
    // branch.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // Entries with the folder attribute, "." and ".." among them, are skipped.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Sorted so the order does not depend on what the file system returns.
    std::sort(names.begin(), names.end());
    return names;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string BaseName(const std::string& Path) {
    // The colon counts as a separator too, so "C:name" gives "name".
    const size_t cut = Path.find_last_of("/\\:");
    return cut == std::string::npos ? Path : Path.substr(cut + 1);
}
#else
int64_t RegularFileSize(const std::string& Path) {
    struct stat status;
    if (stat(Path.c_str(), &status) != 0) throw TMkdistError("cannot read " + Path + ": " + ErrnoText());
    if (S_ISDIR(status.st_mode)) throw TMkdistError("cannot read " + Path + ": it is a folder");
    if (!S_ISREG(status.st_mode)) throw TMkdistError("cannot read " + Path + ": it is not a regular file");
    return static_cast<int64_t>(status.st_size);
}

bool IsRegularFile(const std::string& Path) {
    struct stat status;
    return stat(Path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsDirectory(const std::string& Path) {
    struct stat status;
    return stat(Path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void MoveFileOver(const std::string& From, const std::string& To) {
    if (std::rename(From.c_str(), To.c_str()) != 0) throw TMkdistError("cannot write " + To + ": " + ErrnoText());
}

bool RemoveEmptyDirectory(const std::string& Path) { return rmdir(Path.c_str()) == 0; }

void MakeDirectory(const std::string& Path) {
    if (mkdir(Path.c_str(), 0777) != 0)
        throw TMkdistError("cannot create the folder " + Path + ": " + ErrnoText());
}

std::vector<std::string> ListFiles(const std::string& Directory) {
    std::vector<std::string> names;
    DIR* folder = opendir(Directory.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Each entry is checked by stat on its joined path, which drops "." and ".." and keeps
        // symlinks that lead to regular files.
        if (IsRegularFile(JoinDir(Directory, name))) names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }

std::string BaseName(const std::string& Path) {
    const size_t cut = Path.find_last_of('/');
    return cut == std::string::npos ? Path : Path.substr(cut + 1);
}
#endif

bool RemoveFileQuietly(const std::string& Path) { return std::remove(Path.c_str()) == 0; }

std::vector<uint8_t> ReadWholeFile(const std::string& Path) {
    const int64_t size = RegularFileSize(Path);
    // The limit is checked before the vector is sized, so a larger file never reaches the
    // allocation.
    if (size > MaxReadableBytes) throw TMkdistError("cannot read " + Path + ": it holds more than 2 GB");
    TCFile file;
    file.F = std::fopen(Path.c_str(), "rb");
    if (file.F == nullptr) throw TMkdistError("cannot read " + Path + ": " + ErrnoText());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // fread is skipped for an empty file, whose vector may have no data pointer.
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file.F);
    if (std::ferror(file.F)) throw TMkdistError("cannot read " + Path + ": " + ErrnoText());
    // A file that grew or shrank since its size was taken is being written by someone else.
    if (got != bytes.size() || std::fgetc(file.F) != EOF)
        throw TMkdistError("cannot read " + Path + ": the file changed while it was read");
    return bytes;
}

std::vector<uint8_t> ReadFileTail(const std::string& Path, size_t Count) {
    const std::vector<uint8_t> bytes = ReadWholeFile(Path);
    const size_t keep = std::min(Count, bytes.size());
    // With Count past the file's length, keep is the length and the whole file comes back: a
    // 10-byte file with Count 16 gives all 10.
    return std::vector<uint8_t>(bytes.end() - static_cast<ptrdiff_t>(keep), bytes.end());
}

void WriteWholeFile(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    FILE* file = std::fopen(Path.c_str(), "wb");
    if (file == nullptr) throw TMkdistError("cannot write " + Path + ": " + ErrnoText());
    const size_t put = Bytes.empty() ? 0 : std::fwrite(Bytes.data(), 1, Bytes.size(), file);
    const bool flushed = std::fflush(file) == 0;
    // The reason is taken before fclose, which may change errno; a short write, a failed flush and
    // a failed close all report it.
    const std::string reason = ErrnoText();
    const bool closed = std::fclose(file) == 0;
    if (put != Bytes.size() || !flushed || !closed) throw TMkdistError("cannot write " + Path + ": " + reason);
}

std::string JoinDir(const std::string& Directory, const std::string& Name) {
    // An empty folder stands for the current one, so the name is returned alone.
    if (Directory.empty()) return Name;
    const char last = Directory.back();
    // No second separator is added after one already there: "dist/" and "a" give "dist/a".
    if (last == '/'
#ifdef _WIN32
        || last == '\\' || last == ':'
#endif
    )
        return Directory + Name;
    return Directory + "/" + Name;
}
