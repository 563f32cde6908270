#pragma once
// The payload pages' messages for what went wrong, in the user's terms: what happened,
// to which disk, file or folder, and what to do. Each is shown captioned ProductName.
#include <cstdint>
#include <string>

// The catalog behind SetupPath is unusable (Fault: CheckCatalog's or the trailer parser's line).
std::string IncompleteSetMessage(const std::string& SetupPath, const std::string& Fault);
// The check values behind SetupPath are damaged or do not fit the catalog (Fault: which).
std::string DamagedCheckValuesMessage(const std::string& SetupPath, const std::string& Fault);
// The message for the fault the last ReadCatalog returned, by its CatalogFault.
std::string CatalogFaultMessage(const std::string& Fault);
// A volume whose size or CRC-32 is not the one recorded; answered with Retry or Cancel.
std::string DamagedVolumeMessage(int32_t Disk, const std::string& VolumeName);
// A volume that could not be opened or read (Code: the runtime's I/O code); answered with
// Retry or Cancel.
std::string UnreadableVolumeMessage(int32_t Disk, const std::string& VolumeName, int Code);
// A file of the decoded payload whose CRC-32 is not the one recorded.
std::string DamagedFileMessage(const std::string& Name);
// Writing Path failed with the runtime's I/O code Code: "Disk full" (101) gets the room
// the installation needs in the destination; any other code its text.
std::string WriteFailedMessage(const std::string& Path, int Code);

// The most the destination's disk holds at once during the payload pages: the archive
// beside the installed files as they are decoded (A + P); for a catalog that is split only
// after decoding, the larger of the archive beside the decoded stream and the decoded
// stream beside the files split out of it (max(A + P, 2P - M)).
int64_t RoomNeededBytes(int64_t ArchiveBytes);
