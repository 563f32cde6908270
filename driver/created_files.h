#pragma once
// The files this run brought into being. The abort clean-up removes exactly these: a file
// that was there before the run (an earlier installation, the setup's own folder) and was
// only replaced or opened is not ours to delete.
#include <windows.h>

#include <string>
#include <vector>

#include "runtime/file_io.h"

void RecordCreatedFile(const std::string& Path);
const std::vector<std::string>& CreatedFiles();

// Rewrite / FileCreate that record the file when it did not exist before.
void RewriteRecorded(TFile& File, const std::string& Path);
HANDLE FileCreateRecorded(const std::string& Path);

// Deletes every recorded file that still exists; failures are not reported.
void DeleteCreatedFiles();
