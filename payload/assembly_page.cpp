#include "payload/assembly_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/crc32.h"
#include "codec/sha256.h"
#include "journal/run_journal.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "payload/message_pump.h"
#include "payload/payload_messages.h"
#include "payload/progress_meter.h"
#include "payload/progress_page.h"
#include "runtime/errors.h"
#include "runtime/run_log.h"
#include "runtime/text.h"
#include "runtime/user_messages.h"
#include "state/shared_state.h"

int32_t AssemblyDiskCount = DiskCount;
std::string (*AssemblyCatalogReader)() = ReadCatalog;
HANDLE AssembledArchive = INVALID_HANDLE_VALUE;
void (*ArchiveBlockWrite)(TFile& File, const void* Buffer, int32_t Count) = WriteArchiveRun;
int32_t (*VolumeBlockRead)(TFile& File, void* Buffer, int32_t Count) = ReadVolumeRun;

namespace {

std::string HexText(uint32_t Value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", Value);
    return text;
}

std::string HexText(const TSha256Digest& Digest) {
    std::string text;
    for (const uint8_t byte : Digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

constexpr int32_t BlockSize = 2048;
static_assert(FileRunSize % BlockSize == 0, "a run holds whole blocks: only a volume's last block is short");

// The volume being copied, read ahead by a run; Pos..Fill is what the copy has not taken.
struct TReadAhead {
    uint8_t Bytes[FileRunSize];
    int32_t Pos = 0;
    int32_t Fill = 0;
} ReadAhead;

// Blocks copied to the archive that are not in the file yet.
struct TWriteBehind {
    uint8_t Bytes[FileRunSize];
    int32_t Fill = 0;
} WriteBehind;

// Writes out what WriteBehind holds. It is empty afterwards, also when the write failed.
void FlushArchiveRun(TFile& Archive) {
    const int32_t count = WriteBehind.Fill;
    WriteBehind.Fill = 0;
    if (count > 0) BlockWrite(Archive, WriteBehind.Bytes, count);
}
constexpr const char* VolumeExtensions[MaxVolumeCount + 1] = {"", "", ".002", ".003", ".004"};
// The SHA-256 of the volume being copied, over the same bytes as its CRC-32: a CRC can be
// forged by choosing four bytes, the SHA-256 that a signed setup.exe vouches for cannot.
TSha256 VolumeHash;
bool HashVolumes() { return PayloadChecksOn() && CheckValues.Version >= 2; }

// Ends the page's work; the result is whatever ContinueFlag says by now.
void EndWork(HWND Page, int SavedMode) {
    DetachMeter();
    EndDialog(Page, ContinueFlag);
    FileMode = SavedMode;
}

// A stop the user can only acknowledge; the abort clean-up follows the page.
void Stop(HWND Page, const std::string& Text) {
    ShowMessage(Page, Text, ProductName, MB_OK | MB_ICONSTOP);
    ContinueFlag = 0;
}

int32_t VolumesToCopy() { return AssemblyDiskCount < 1 ? 1 : AssemblyDiskCount > MaxVolumeCount ? MaxVolumeCount : AssemblyDiskCount; }

// What the disk prompt asks for; the same words when a damaged disk is asked for again.
std::string DiskPromptText(int32_t Number) { return "Please Insert Disk number " + IntToStr(Number); }

// Lets go of a volume after a failed read; a failure to close it changes nothing now.
void Release(TFile& Volume) {
    if (!Volume.IsOpen()) return;
    try {
        CloseFile(Volume);
    } catch (const EInOutError&) {
    }
}

// Copies volume Number (the file Name in SourceDir) onto the end of the archive and compares
// it with its check value. A damaged volume, or one that cannot be read, is copied again
// from its start for as long as the user chooses Retry. False when the page must stop
// (ContinueFlag is 0 then).
bool CopyVolume(HWND Page, int32_t Number, const std::string& Name, TFile& Archive, int32_t& Copied) {
    const std::string path = JoinPath(SourceDir, Name);
    const bool first = Number == 1;
    const int32_t start = Copied;
    for (;;) {
        TFile volume;
        uint32_t crc = 0;
        int writeFault = 0;
        std::string trouble;
        Sha256Init(VolumeHash);
        // Write failures come back as codes; whatever the runtime raises here is the disk's.
        try {
            Reset(volume, path);
            writeFault = VolumeCopy(volume, Archive, Copied, crc, first, !first);
            CloseFile(volume);
        } catch (const EInOutError& error) {
            Release(volume);
            trouble = UnreadableVolumeMessage(Number, Name, error.ErrorCode);
        }
        if (writeFault != 0) {
            Stop(Page, WriteFailedMessage(Archive.Path, writeFault));
            return false;
        }
        if (trouble.empty()) {
            if (ContinueFlag == 0) return false;
            if (!PayloadChecksOn()) return true;
            const TVolumeCheck& expected = CheckValues.Volumes[static_cast<size_t>(Number - 1)];
            TSha256Digest digest{};
            if (HashVolumes()) Sha256Final(VolumeHash, digest.data());
            const bool sound = Copied - start == expected.Size && crc == expected.Crc && digest == expected.Sha256;
            LogLine("Volume " + IntToStr(Number) + " " + path + ": " + IntToStr(Copied - start) + " bytes, CRC-32 " +
                    HexText(crc) + (HashVolumes() ? ", SHA-256 " + HexText(digest) : std::string()) +
                    (sound ? ": as the check values say." : ": not as the check values say (" +
                                                                 IntToStr(expected.Size) + " bytes, CRC-32 " +
                                                                 HexText(expected.Crc) + ")."));
            if (sound) return true;
            trouble = DamagedVolumeMessage(Number, Name);
        }

        // Unattended no other disk can be put in: the run ends with the disk named.
        if (UnattendedRun()) {
            LogLine(trouble);
            ContinueFlag = 0;
            return false;
        }
        if (ShowMessage(Page, trouble, ProductName, MB_RETRYCANCEL | MB_ICONSTOP) != IDRETRY) {
            ContinueFlag = 0;
            return false;
        }
        // The archive loses what this volume put there; the volume is copied again whole.
        try {
            Seek(Archive, start);
            Truncate(Archive);
        } catch (const EInOutError& error) {
            Stop(Page, WriteFailedMessage(Archive.Path, error.ErrorCode));
            return false;
        }
        Copied = start;
        DiskPrompt(Page, DiskPromptText(Number), path);
        if (ContinueFlag == 0) return false;
    }
}

void AssembleVolumes(HWND Page) {
    const int savedMode = FileMode;
    FileMode = 0;

    // A catalog that would install garbage stops the run before a byte is copied.
    const std::string fault = AssemblyCatalogReader();
    if (!fault.empty()) {
        Stop(Page, CatalogFaultMessage(fault));
        EndWork(Page, savedMode);
        return;
    }
    if (const std::string count = PayloadChecksOn() ? JudgeVolumeCount(CheckValues, VolumesToCopy()) : "";
        !count.empty()) {
        Stop(Page, DamagedCheckValuesMessage(CatalogSourcePath, count));
        EndWork(Page, savedMode);
        return;
    }

    TFile archive;
    const std::string volume1 = JoinPath(SourceDir, FirstVolumeName);
    // Disk 1 is the one the setup program runs from, so it is never asked for: without its
    // volume the setup program was copied on its own, and no disk swap can help.
    if (!FileExists(volume1)) {
        Stop(Page, IncompleteSetMessage(CatalogSourcePath, FirstVolumeName + ", the first disk's part of the "
                                                          "installation, is missing beside it."));
        EndWork(Page, savedMode);
        return;
    }
    try {
        RewriteRecorded(archive, JoinPath(DestDir, ArchiveName));
    } catch (const EInOutError& error) {
        Stop(Page, WriteFailedMessage(JoinPath(DestDir, ArchiveName), error.ErrorCode));
        EndWork(Page, savedMode);
        return;
    }
    int32_t copied = 0;
    CopyVolume(Page, 1, FirstVolumeName, archive, copied);

    for (int32_t number = 2; number <= MaxVolumeCount; ++number) {
        if (AssemblyDiskCount < number || ContinueFlag == 0) continue;
        FirstVolumeName = ChangeFileExt(FirstVolumeName, VolumeExtensions[number]);
        const std::string path = JoinPath(SourceDir, FirstVolumeName);
        DiskPrompt(Page, DiskPromptText(number), path);
        if (ContinueFlag == 0) continue;
        CopyVolume(Page, number, FirstVolumeName, archive, copied);
    }
    if (ContinueFlag != 0) {
        AssembledArchive = archive.Handle;  // held on for the Unpack page
        archive.Handle = INVALID_HANDLE_VALUE;
    } else {
        CloseFile(archive);
    }
    EndWork(Page, savedMode);
}

}  // namespace

int32_t ReadVolumeRun(TFile& Volume, void* Buffer, int32_t Count) {
    if (ReadAhead.Pos == ReadAhead.Fill) {
        ReadAhead.Pos = ReadAhead.Fill = 0;
        ReadAhead.Fill = BlockReadSome(Volume, ReadAhead.Bytes, FileRunSize);
    }
    const int32_t count = std::min(Count, ReadAhead.Fill - ReadAhead.Pos);
    std::memcpy(Buffer, ReadAhead.Bytes + ReadAhead.Pos, static_cast<size_t>(count));
    ReadAhead.Pos += count;
    return count;
}

void WriteArchiveRun(TFile& Archive, const void* Buffer, int32_t Count) {
    if (WriteBehind.Fill + Count > FileRunSize) FlushArchiveRun(Archive);
    if (Count > FileRunSize) {
        BlockWrite(Archive, Buffer, Count);
        return;
    }
    std::memcpy(WriteBehind.Bytes + WriteBehind.Fill, Buffer, static_cast<size_t>(Count));
    WriteBehind.Fill += Count;
}

int VolumeCopy(TFile& Volume, TFile& Archive, int32_t& Copied, uint32_t& Crc, bool ForceRedraw, bool CapAt100) {
    uint8_t buffer[BlockSize];
    RestartDispatchClock();  // each volume's first block is followed by a pass
    // The volume's end is found once, not before every block (two file calls each): a disk
    // does not change while it is copied, and one that shrinks anyway ends with a short read.
    int32_t left = FileSize(Volume) - FilePos(Volume);
    ReadAhead.Pos = ReadAhead.Fill = 0;  // a new volume, or the same one read again
    // Blocks held back for the archive belong to this volume: a disk that fails to read
    // takes them with it, since the page then cuts the archive back to the volume's start.
    struct TDropHeldBack {
        ~TDropHeldBack() { WriteBehind.Fill = 0; }
    } dropHeldBack;
    while (left > 0 && ContinueFlag != 0) {
        const int32_t read = VolumeBlockRead(Volume, buffer, BlockSize);
        if (read == 0) break;  // the file shrank under us: nothing more to copy
        left -= read;
        try {
            ArchiveBlockWrite(Archive, buffer, read);
        } catch (const EInOutError& error) {
            ContinueFlag = 0;
            return error.ErrorCode;
        }
        if (PayloadChecksOn()) Crc = Crc32Update(Crc, buffer, static_cast<size_t>(read));
        if (HashVolumes()) Sha256Update(VolumeHash, buffer, static_cast<size_t>(read));
        Copied += read;
        UpdateMeter(Copied, ExpectedArchiveSize, ForceRedraw, CapAt100);
        PumpWhenDue();
    }
    // Every block copied is in the archive when the volume is done, Cancel or not.
    try {
        FlushArchiveRun(Archive);
    } catch (const EInOutError& error) {
        ContinueFlag = 0;
        return error.ErrorCode;
    }
    return 0;
}

void DiskPrompt(HWND Page, const std::string& Prompt, const std::string& VolumePath) {
    // Unattended every volume lies beside setup.exe: nobody is there to change disks.
    if (UnattendedRun() && !FileExists(VolumePath) && ContinueFlag != 0) {
        LogLine("The volume " + VolumePath + " is missing beside setup.exe: an unattended run asks for no disk, so it ends.");
        ContinueFlag = 0;
        return;
    }
    while (!FileExists(VolumePath) && ContinueFlag != 0) {
        if (ShowMessage(Page, Prompt, ProductName, MB_OKCANCEL) == IDOK) {
            if (!FileExists(VolumePath)) ShowMessage(Page, WrongDiskMessage, "", MB_OK);
        } else if (!FileExists(VolumePath)) {
            ContinueFlag = 0;
        }
    }
}

INT_PTR CALLBACK AssemblyPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM) {
    return ProgressPageMessage(Page, Message, WParam, AssembleVolumes);
}
