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
    // Files of an earlier run step aside first, so that a rename failing half-way can put
    // the folder back as it was instead of leaving new and old files mixed.
    std::vector<TFile> setAside;
    size_t placed = 0;
    auto rollBack = [&] {
        for (size_t i = 0; i < placed; ++i) RemoveFileQuietly(Files[i].Final);
        for (const TFile& file : Files) RemoveFileQuietly(file.Temporary);
        for (const TFile& old : setAside) {
            try {
                MoveFileOver(old.Temporary, old.Final);
            } catch (const TMkdistError&) {
                // Nothing better to do: the earlier file keeps its step-aside name.
            }
        }
        Committed = true;
    };
    try {
        for (const TFile& file : Files)
            if (IsRegularFile(file.Final)) {
                const TFile old{file.Final + ".mkdist-old", file.Final};
                MoveFileOver(old.Final, old.Temporary);
                setAside.push_back(old);
            }
        for (; placed < Files.size(); ++placed) MoveFileOver(Files[placed].Temporary, Files[placed].Final);
    } catch (...) {
        rollBack();
        throw;
    }
    Committed = true;
    for (const TFile& old : setAside) RemoveFileQuietly(old.Temporary);
    for (const std::string& path : Obsolete)
        if (IsRegularFile(path)) RemoveFileQuietly(path);
}
