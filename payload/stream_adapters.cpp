#include "payload/stream_adapters.h"

#include <algorithm>
#include <cstring>

#include "payload/message_pump.h"
#include "payload/progress_meter.h"
#include "runtime/file_io.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"

HANDLE ArchiveHandle = INVALID_HANDLE_VALUE;
HANDLE UnpackedHandle = INVALID_HANDLE_VALUE;
uint16_t InputPos = 1;
int32_t InputFill = 0;
uint16_t OutputPos = 1;
int32_t OutputWritten = 0;
int32_t OutputOnDisk = 0;
bool (*NextOutputPart)() = nullptr;
int32_t PartEnd = 0;
bool PassOver = false;
int32_t OutputRouted = 0;
int32_t (*OutputFileWrite)(HANDLE Handle, const void* Buffer, int32_t Count) = FileWrite;

TAdapterStop AdapterStop = TAdapterStop::None;
TStreamCheck PayloadCheck;
bool PayloadCheckActive = false;
int32_t BytesPastArchiveEnd = 0;

namespace {

// Delivered bytes until the reader next asks the clock.
int32_t ClockCountdown = DispatchClockStride;

// The blocks passed on and not yet written to the main program file.
uint8_t UnpackedRun[UnpackedRunSize];
int32_t UnpackedRunFill = 0;

// The decoder then ends at its next symbol; the page finds the reason and tells the user.
void StopDecoding(TAdapterStop Reason) {
    AdapterStop = Reason;
    ContinueFlag = 0;
}

// Positions are counted from 1, as the decoder's state is described.
uint8_t* InputAt(int32_t Position) { return DecoderInBuffer + Position - 1; }
uint8_t* OutputAt(int32_t Position) { return DecoderOutBuffer + Position - 1; }

// Feeds the gathered bytes to the check; false (decoding stopped) when a file is damaged.
bool Checked(int32_t Gathered) {
    if (!PayloadCheckActive || PayloadCheck.Feed(OutputAt(1), static_cast<size_t>(Gathered))) return true;
    StopDecoding(TAdapterStop::Damaged);
    return false;
}

// The archive is read ahead in runs of ArchiveRunSize; DecoderInBuffer still takes it block
// by block. Pos..Fill is what the blocks have not taken.
struct TArchiveAhead {
    uint8_t Bytes[ArchiveRunSize];
    int32_t Pos = 0;
    int32_t Fill = 0;
} ArchiveAhead;

// Refills DecoderInBuffer with the archive's next block; false when the archive had
// nothing more (or failed), with InputFill 0.
bool Refill() {
    if (ArchiveAhead.Pos == ArchiveAhead.Fill) {
        const int32_t read = FileRead(ArchiveHandle, ArchiveAhead.Bytes, ArchiveRunSize);
        if (read < 0) {
            InputFill = 0;
            StopDecoding(TAdapterStop::ReadFailed);
            return false;
        }
        ArchiveAhead.Pos = 0;
        ArchiveAhead.Fill = read;
    }
    InputFill = std::min(AdapterBlockSize, ArchiveAhead.Fill - ArchiveAhead.Pos);
    std::memcpy(InputAt(1), ArchiveAhead.Bytes + ArchiveAhead.Pos, static_cast<size_t>(InputFill));
    ArchiveAhead.Pos += InputFill;
    InputPos = 1;
    return InputFill != 0;
}

// Counts the bytes asked for past the archive's end and stops once a whole stream could
// not have asked for them.
void NotePastEnd(int32_t Missing) {
    BytesPastArchiveEnd += Missing;
    if (BytesPastArchiveEnd > ArchiveReadAhead) StopDecoding(TAdapterStop::ArchiveEnded);
}

// Asks the clock, once per DispatchClockStride delivered bytes (about two microseconds of
// decoding), or after every request with EveryByte.
[[gnu::noinline]] void AskClock() {
    ClockCountdown = DispatchClockStride;
    PumpWhenDue();
}

// After Delivered bytes: the message queue when it is due.
void ServeQueue(int32_t Delivered) {
    ClockCountdown -= Delivered;
    if (DispatchPolicy == TDispatchPolicy::EveryByte || ClockCountdown <= 0) AskClock();
}

// Writes the run to its files: the whole of it to UnpackedHandle, or, split, each part's
// bytes to that part's file. False, decoding stopped, when a disk took less or the next
// part's file could not be made.
bool WriteRun() {
    const uint8_t* at = UnpackedRun;
    int32_t left = UnpackedRunFill;
    UnpackedRunFill = 0;
    while (left > 0) {
        int32_t take = left;
        if (NextOutputPart != nullptr) {
            while (OutputRouted >= PartEnd) {
                if (!NextOutputPart()) {
                    StopDecoding(TAdapterStop::PartFailed);
                    return false;
                }
            }
            take = std::min(left, PartEnd - OutputRouted);
        }
        if (!PassOver) {
            const int32_t written = OutputFileWrite(UnpackedHandle, at, take);
            if (written > 0) OutputOnDisk += written;
            if (written != take) {
                StopDecoding(TAdapterStop::DiskFull);
                return false;
            }
        }
        OutputRouted += take;
        at += take;
        left -= take;
    }
    return true;
}

// Adds the gathered bytes to the run, writing the run first when they do not fit in it and
// after them when they fill it; false when a write stopped decoding.
bool PassOn(int32_t Gathered) {
    if (UnpackedRunFill + Gathered > UnpackedRunSize && !WriteRun()) return false;
    std::memcpy(UnpackedRun + UnpackedRunFill, OutputAt(1), static_cast<size_t>(Gathered));
    UnpackedRunFill += Gathered;
    return UnpackedRunFill < UnpackedRunSize || WriteRun();
}

}  // namespace

void StartArchiveInput() {
    InputPos = 1;
    InputFill = 0;
    ArchiveAhead.Pos = ArchiveAhead.Fill = 0;
}

void StartUnpackedOutput() {
    OutputPos = 1;
    UnpackedRunFill = 0;
    OutputRouted = 0;
    PassOver = false;
}

// The decoder asks for a run of input at a time: it gets what is left of the current
// block, the next block when that is used up. A request that finds the archive ended
// delivers nothing, which the decoder takes as one 0 byte: such requests are counted.
void ArchiveReader(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    Delivered = 0;
    if (ContinueFlag == 0 || Count == 0) return;
    if (InputPos > InputFill && !Refill()) {
        if (AdapterStop == TAdapterStop::None) NotePastEnd(1);
        return;
    }
    const int32_t take = std::min<int32_t>(Count, InputFill - InputPos + 1);
    std::memcpy(Buffer, InputAt(InputPos), static_cast<size_t>(take));
    InputPos = static_cast<uint16_t>(InputPos + take);
    Delivered = static_cast<uint16_t>(take);
    ServeQueue(take);
}

// The decoder hands out its bytes in runs of up to 4096: they are gathered into the
// 2048-byte blocks of DecoderOutBuffer, each full block passed on (checked, counted by the
// meter) when the next byte arrives, the last part of a block at the final flush.
void UnpackedWriter(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    Accepted = 0;
    if (ContinueFlag == 0) return;
    if (Count == 0) {
        // The final flush: what is left after the last whole block, and the run. A short
        // write here would lose the end of the payload as surely as one during decoding.
        const int32_t gathered = OutputPos - 1;
        if (!Checked(gathered) || !PassOn(gathered)) return;
        if (UnpackedRunFill > 0) WriteRun();
        return;
    }
    while (Count > 0) {
        if (OutputPos > AdapterBlockSize) {
            const int32_t gathered = OutputPos - 1;
            if (!Checked(gathered) || !PassOn(gathered)) return;
            OutputWritten += gathered;
            OutputPos = 1;
            UpdateMeter(OutputWritten, TotalUnpackedSize, false, false);
        }
        const auto take = static_cast<uint16_t>(std::min<int32_t>(Count, AdapterBlockSize + 1 - OutputPos));
        std::memcpy(OutputAt(OutputPos), Buffer, take);
        OutputPos = static_cast<uint16_t>(OutputPos + take);
        Buffer += take;
        Count = static_cast<uint16_t>(Count - take);
        Accepted = static_cast<uint16_t>(Accepted + take);
    }
}
