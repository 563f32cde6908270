#pragma once
// The distribution's check values as the setup holds them for the run: read with the
// catalog, compared by the Volume assembly page (each volume) and the Unpack page (each
// file of the decoded payload).
#include <string>
#include <vector>

#include "distribution/check_block.h"
#include "distribution/stream_check.h"

// True when the setup program carries a check block that fits its catalog; false for a
// distribution made without check values, which installs unchecked as before.
extern bool HaveCheckValues;
extern TCheckBlock CheckValues;
// The payload's files with their expected CRC-32s, in stream order (main program first).
extern std::vector<TCheckedFile> CheckedPayloadFiles;

// Off only to measure what the checks cost; true in setup.exe.
extern bool PayloadChecksEnabled;
inline bool PayloadChecksOn() { return HaveCheckValues && PayloadChecksEnabled; }
