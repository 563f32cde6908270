#pragma once
// Paths that name one place on a local disk whatever the process's current drive and folder
// are: what a journal may name for the files of a run and its destination, and what /DIR=
// must give. Text rules only; links and rights are judged where the folder is held.
#include <string>

// "" for a local absolute path ("X:\..."): no UNC or device path, no "\\?\", no empty, "."
// or ".." part, no stream name, no part ending in a dot or a space (Windows would drop
// them), no wildcard or control character. Else what is wrong.
std::string CheckLocalPath(const std::string& Path);

// "" for a local absolute folder: a path CheckLocalPath takes, or a drive's root ("C:\");
// either may be named with closing separators ("C:\Games\"). Else what is wrong.
std::string CheckLocalFolder(const std::string& Folder);
