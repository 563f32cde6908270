#pragma once
// Output files written under temporary names and renamed into place only when every one
// of them is complete, so that a failure leaves the folder as it was.
#include <cstdint>
#include <string>
#include <vector>

class TStagedOutput {
public:
    // Creates Directory (one level) when it is missing; it is removed again on failure.
    explicit TStagedOutput(std::string Directory);
    ~TStagedOutput();  // without Commit: removes every temporary file (and a folder it made)
    TStagedOutput(const TStagedOutput&) = delete;
    TStagedOutput& operator=(const TStagedOutput&) = delete;

    void Add(const std::string& Name, const std::vector<uint8_t>& Bytes);
    // Files of these names are removed at Commit (left-overs of an earlier run).
    void RemoveOnCommit(const std::string& Name);
    // Renames every temporary file to its name. Throws on the first failure, after putting
    // back the files it replaced and removing every temporary file.
    void Commit();

private:
    struct TFile {
        std::string Temporary, Final;
    };
    std::string Directory;
    bool CreatedDirectory = false;
    bool Committed = false;
    std::vector<TFile> Files;
    std::vector<std::string> Obsolete;
};
