#pragma once
// The Volume assembly page: reads the catalog, then joins the payload volumes (one per
// disk, asking for each further disk) into the archive in the destination directory.
// With check values, each volume is compared as it is copied: a damaged one is named and
// copied again on Retry; Cancel, a full disk or a catalog that does not fit stop the page
// with 0 and a message, and the driver's abort clean-up follows.
#include <windows.h>

#include <cstdint>
#include <string>

#include "runtime/file_io.h"

INT_PTR CALLBACK AssemblyPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam);

// The archive as the page made it, still open through the handle it was created by
// (read, write and delete access, shared with nobody), for the Unpack page to decode and
// delete: closed in between, it could be changed by anybody who can write the destination.
// INVALID_HANDLE_VALUE when the page stopped; the handle is one of file_io's, so the
// abort clean-up's CloseAllOpenFiles closes it.
extern HANDLE AssembledArchive;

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

// How VolumeCopy writes a block to the archive and reads one from a volume: WriteArchiveRun
// and ReadVolumeRun; tests put in a disk that fills up or cannot be read (BlockWrite and
// BlockReadSome with their faults, one file call per block).
extern void (*ArchiveBlockWrite)(TFile& File, const void* Buffer, int32_t Count);
extern int32_t (*VolumeBlockRead)(TFile& File, void* Buffer, int32_t Count);
// The copy still takes 2048-byte blocks (the meter, the check values and Cancel go by them),
// but the files are read and written in runs of FileRunSize bytes: a file call costs tens of
// microseconds under Wine, most of it waiting on the wineserver, whatever its size.
// ReadVolumeRun serves the blocks of the volume VolumeCopy has begun from a run read ahead;
// WriteArchiveRun holds blocks back until a run is full, and VolumeCopy writes out the rest
// before it returns, so the archive holds every block copied once a volume is done. A
// write that fails surfaces at the run's write, still within the same volume's copy.
inline constexpr int32_t FileRunSize = 65536;
int32_t ReadVolumeRun(TFile& Volume, void* Buffer, int32_t Count);
void WriteArchiveRun(TFile& Archive, const void* Buffer, int32_t Count);

// Copies the rest of Volume to Archive in 2048-byte blocks while ContinueFlag holds,
// adding to Copied, continuing Crc over the copied bytes when the check values are on,
// and updating the meter after each block, then empties the queue when the dispatch clock
// says so (after the first block, then every DispatchIntervalMs: payload/message_pump.h).
// Returns 0, or the runtime's I/O code of a write to the archive that failed (a full disk:
// 101); ContinueFlag is cleared then and the page tells the user. A failed read of the
// volume raises EInOutError, as the runtime does: the page offers Retry for that disk.
int VolumeCopy(TFile& Volume, TFile& Archive, int32_t& Copied, uint32_t& Crc, bool ForceRedraw, bool CapAt100);
// Asks for the disk until VolumePath exists; Cancel while it is still missing clears
// ContinueFlag.
void DiskPrompt(HWND Page, const std::string& Prompt, const std::string& VolumePath);
