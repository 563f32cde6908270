#include "tools/mkdist/staged_output.h"

#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/mkdist_error.h"

TStagedOutput::TStagedOutput(std::string Directory) : Directory(std::move(Directory)) {
    if (IsDirectory(this->Directory)) return;
    MakeDirectory(this->Directory);
    CreatedDirectory = true;
}

TStagedOutput::~TStagedOutput() {
    if (Committed) return;
    for (const TFile& file : Files) RemoveFileQuietly(file.Temporary);
    if (CreatedDirectory) RemoveEmptyDirectory(Directory);
}

void TStagedOutput::Add(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    TFile file{JoinDir(Directory, "~" + Name + ".mkdist-tmp"), JoinDir(Directory, Name)};
    // Recorded first: a write that fails half-way still leaves a file to remove.
    Files.push_back(file);
    WriteWholeFile(file.Temporary, Bytes);
}

void TStagedOutput::RemoveOnCommit(const std::string& Name) { Obsolete.push_back(JoinDir(Directory, Name)); }

void TStagedOutput::Commit() {
    size_t done = 0;
    try {
        for (; done < Files.size(); ++done) MoveFileOver(Files[done].Temporary, Files[done].Final);
    } catch (...) {
        for (size_t i = done; i < Files.size(); ++i) RemoveFileQuietly(Files[i].Temporary);
        Committed = true;  // what was renamed stays; nothing temporary is left
        throw;
    }
    Committed = true;
    for (const std::string& path : Obsolete)
        if (IsRegularFile(path)) RemoveFileQuietly(path);
}
