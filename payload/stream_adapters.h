#pragma once
// The decoder's input and output procedures on the Unpack page: the archive read in runs
// of 64 KiB and handed out in 2048-byte blocks, with the page's messages served from inside
// the decoder, and the decoded bytes passed on in 2048-byte blocks with the meter, which
// reach the files in runs of 64 KiB: the whole stream into the main program file, or each
// part of it into its own file as the page splits it while decoding.
#include <windows.h>

#include <cstdint>

#include "distribution/stream_check.h"
#include "payload/message_pump.h"

extern HANDLE ArchiveHandle;
extern HANDLE UnpackedHandle;
extern uint16_t InputPos;
extern int32_t InputFill;
extern uint16_t OutputPos;
// Bytes of whole blocks passed on to the main program file: what the meter counts. The
// final flush does not count.
extern int32_t OutputWritten;
// Bytes that have reached the files: the runs written so far, the final flush included.
extern int32_t OutputOnDisk;

// The stream split while it is written. With NextOutputPart set, UnpackedHandle is the
// file of the part being written, which ends at stream position PartEnd, or the part is
// passed over (PassOver: decoded and checked, written nowhere). When the stream has reached
// PartEnd and more bytes come, the writer calls NextOutputPart, which closes that part's
// file, makes the next part's and moves PartEnd on (past every empty part: called again
// while PartEnd is still reached). False when it could not: decoding stops as PartFailed
// and the page, which knows why, tells the user. Null: the whole stream goes to
// UnpackedHandle.
extern bool (*NextOutputPart)();
extern int32_t PartEnd;
extern bool PassOver;
// Bytes of the stream handed to the files or passed over: the position of the next run.
extern int32_t OutputRouted;
// How a run's bytes are written: FileWrite; tests put in a disk that fills up.
extern int32_t (*OutputFileWrite)(HANDLE Handle, const void* Buffer, int32_t Count);

// Before the first byte of a stream: an empty block and an empty run, nothing routed, the
// first part written.
void StartUnpackedOutput();
// Before the first byte is read from ArchiveHandle: an empty block, nothing read ahead.
void StartArchiveInput();

void ArchiveReader(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered);
void UnpackedWriter(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted);

inline constexpr int32_t AdapterBlockSize = 2048;
// The blocks go to the file 32 at a time: a file call costs more under Wine than the
// decoding of a block, and nothing the user sees depends on when a block reaches the disk.
// A full disk is found at the run's write, at most 62 KiB of output later, with the same
// stop; a stop for any reason leaves the run's unwritten blocks unwritten.
inline constexpr int32_t UnpackedRunSize = 32 * AdapterBlockSize;
// The archive is read in runs of 64 KiB for the same reason, and handed to DecoderInBuffer
// in 2048-byte blocks as before. A failed read is found at the run's read, which comes when
// the blocks read ahead are used up.
inline constexpr int32_t ArchiveRunSize = 32 * AdapterBlockSize;

// Why the adapters stopped the decoder. The user's Cancel records nothing. The adapters
// show nothing themselves (a message box from inside the decoder would re-enter the
// page): they record the reason, clear ContinueFlag, and the Unpack page tells the user.
enum class TAdapterStop : uint8_t {
    None,
    DiskFull,      // a run's write or the final flush failed or wrote fewer bytes
    PartFailed,    // the next part's file could not be made (NextOutputPart knows why)
    ReadFailed,    // reading the archive failed
    ArchiveEnded,  // the decoder asked for more bytes past the archive's end than a whole stream needs
    Damaged,       // a file of the decoded payload does not match its check value (PayloadCheck names it)
};
extern TAdapterStop AdapterStop;

// The writer's check of the decoded bytes, file by file, as they go to the main program
// file; the Unpack page starts it when the distribution carries check values and sets
// PayloadCheckActive. Each block is fed to the check just before it is passed on; a file's
// value is known at its last byte, so the block in which a damaged file ends is not written,
// nor the blocks of its run.
extern TStreamCheck PayloadCheck;
extern bool PayloadCheckActive;

// Requests that found the archive ended: each stands for one 0 byte that the decoder takes.
// The bit reader tops itself up while it holds 8 bits or fewer, so a whole stream costs at
// most one such byte past its last one; a second one means the archive ended before the
// stream did.
extern int32_t BytesPastArchiveEnd;
inline constexpr int32_t ArchiveReadAhead = 1;

// The reader serves the message queue by the clock of payload/message_pump.h
// (DispatchPolicy, DispatchIntervalMs): it asks the clock once per DispatchClockStride
// delivered bytes, or after every request with EveryByte.
inline constexpr int32_t DispatchClockStride = 64;
