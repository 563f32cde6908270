/*
 * Keeps the list of paths this run created, compared case-insensitively and kept once each, so an
 * abort can delete them. The recorded wrappers test whether the file exists before creating it and
 * add the path only when it was new.
 */
#include "driver/created_files.h"

namespace {

std::vector<std::string> Created;

}  // namespace

void RecordCreatedFile(const std::string& Path) {
    for (const std::string& known : Created)
        if (lstrcmpiA(known.c_str(), Path.c_str()) == 0) return;
    Created.push_back(Path);
}

const std::vector<std::string>& CreatedFiles() { return Created; }

void RewriteRecorded(TFile& File, const std::string& Path) {
    const bool existed = FileExists(Path);
    Rewrite(File, Path);
    if (!existed) RecordCreatedFile(Path);
}

HANDLE FileCreateRecorded(const std::string& Path) {
    const bool existed = FileExists(Path);
    HANDLE handle = FileCreate(Path);
    // Recorded only when the creation succeeded and no file was there before.
    if (handle != INVALID_HANDLE_VALUE && !existed) RecordCreatedFile(Path);
    return handle;
}

void DeleteCreatedFiles() {
    // Newest first: the split's files before the main program, the archive last.
    for (auto it = Created.rbegin(); it != Created.rend(); ++it)
        if (FileExists(*it)) DeleteFileA(it->c_str());
}
