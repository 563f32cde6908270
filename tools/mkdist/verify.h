#pragma once
// mkdist verify: a distribution folder checked the way the setup will use it.
#include <string>
#include <vector>

struct TVerifyOptions {
    std::string Directory;
    std::string Setup;                // the setup program; empty: the one found in Directory
    std::vector<std::string> Against;  // sources, in catalog order after the main program
    bool HasAgainst = false;
};

struct TVerifyResult {
    std::vector<std::string> Lines;   // what was checked, for the console
    std::vector<std::string> Faults;  // one line each; empty when everything matches
};

// Throws TMkdistError only when the folder cannot be examined at all.
TVerifyResult VerifyDistribution(const TVerifyOptions& Options);
