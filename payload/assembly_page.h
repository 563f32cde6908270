#pragma once
// The Volume assembly page: reads the catalog, then joins the payload volumes (one per
// disk, asking for each further disk) into the archive in the destination directory.
#include <windows.h>

#include <cstdint>
#include <string>

#include "runtime/file_io.h"

INT_PTR CALLBACK AssemblyPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);

// Copied bytes that count as 100 % on the meter, whatever the volumes really hold.
inline constexpr int32_t ExpectedArchiveSize = 3390000;
// Volumes beyond the first: at most three more (".002" to ".004").
inline constexpr int32_t MaxVolumeCount = 4;

// The number of volumes the page joins: DiskCount, a variable so that tests can try
// other counts (above 4 acts as 4, 1 or less copies volume 1 only).
extern int32_t AssemblyDiskCount;
// Where the page takes the catalog from: ReadCatalog (the setup program's own trailer);
// tests point it at a file of theirs.
extern std::string (*AssemblyCatalogReader)();

// Copies the rest of Volume to Archive in 2048-byte blocks while ContinueFlag holds,
// adding to Copied and updating the meter after each block, then empties the queue.
void VolumeCopy(TFile& Volume, TFile& Archive, int32_t& Copied, bool ForceRedraw, bool CapAt100);
// Asks for the disk until VolumePath exists; Cancel while it is still missing clears
// ContinueFlag.
void DiskPrompt(HWND Page, const std::string& Prompt, const std::string& VolumePath);
