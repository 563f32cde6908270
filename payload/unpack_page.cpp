#include "payload/unpack_page.h"

#include <string>
#include <vector>

#include "journal/run_journal.h"
#include "payload/assembly_page.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "payload/payload_messages.h"
#include "payload/progress_meter.h"
#include "payload/progress_page.h"
#include "payload/stream_adapters.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/held_folder.h"
#include "runtime/text.h"
#include "runtime/user_messages.h"
#include "state/shared_state.h"

void (*SplitBlockWrite)(TFile& File, const void* Buffer, int32_t Count) = BlockWrite;
int32_t SplitBlockSize = MaxSplitBlockSize;

namespace {

// The split's one transfer buffer, for the whole run.
uint8_t SplitBuffer[MaxSplitBlockSize];

std::string MainPath() { return JoinPath(DestDir, MainExeName); }
std::string ArchivePath() { return JoinPath(DestDir, ArchiveName); }

std::string EndedEarlyMessage(const std::string& Name) {
    return "The unpacked data in " + MainPath() + " ends before the end of " + Name +
           ".\r\nThe files could not be installed completely.\r\n\r\nCheck the disk of " + DestDir +
           " and run the setup again.";
}

// Creates the entry's file in its target folder, else in the destination. The file goes
// into the record of this run's files before it exists, so an abort removes it again.
bool CreateTarget(const std::string& Name, HANDLE& Handle, std::string& Path, std::string& Fault) {
    const std::string inDest = JoinPath(DestDir, Name);
    const std::string first = SplitExtension(Name) == ".HLP" ? JoinPath(JoinPath(WindowsDir, "Help"), Name) : inDest;
    for (const std::string& path : {first, inDest}) {
        Handle = FileCreateRecorded(path);
        if (Handle != INVALID_HANDLE_VALUE) {
            Path = path;
            return true;
        }
    }
    Fault = first == inDest ? "Cannot create the file " + inDest + "."
                            : "Cannot create the file " + Name + " in " + JoinPath(WindowsDir, "Help") + " or in " +
                                  DestDir + ".";
    Fault += "\r\n\r\nCheck that you may write there and that no program has the file open, then run the setup "
             "again.";
    return false;
}

bool CreateTarget(const std::string& Name, TFile& Target, std::string& Fault) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!CreateTarget(Name, handle, Target.Path, Fault)) return false;
    Target.Handle = handle;
    return true;
}

// Libraries and data the user may have changed since an earlier installation stay.
bool KeptFromEarlier(const std::string& Name) {
    const std::string extension = SplitExtension(Name);
    return (extension == ".LIB" || extension == ".DTP") && FileExists(JoinPath(DestDir, Name));
}

// ---- the split while decoding ----
// The stream's parts, in stream order: the main program, then each catalog entry. The
// writer asks for the next part when the stream reaches the end of the one it writes; the
// files are made then, each recorded before its first byte, by the same rules as the split
// after decoding.

const TCatalogEntry* NextEntry = nullptr;  // the next part's entry; null after the last
// The parts' files, made before decoding starts (MakePartFiles), in catalog order: the
// next part's is at MadeParts[NextMade]. INVALID_HANDLE_VALUE: NextPart makes it then.
std::vector<HANDLE> MadeParts;
std::vector<std::string> MadePartPaths;
size_t NextMade = 0;
bool WritingMain = false;                  // UnpackedHandle is the main program file
bool MainInPlace = false;                  // written over in place: cut it at its end
std::string PartPath;                      // the file being written, for the messages
std::string PartFault;                     // why the last NextPart failed

// Closes the part's file. A whole main program written in place is cut at its last byte,
// since what was there before may be longer.
void ClosePart(bool Whole) {
    if (UnpackedHandle == INVALID_HANDLE_VALUE) return;
    if (Whole && WritingMain && MainInPlace) SetEndOfFile(UnpackedHandle);
    FileClose(UnpackedHandle);
    UnpackedHandle = INVALID_HANDLE_VALUE;
    WritingMain = false;
}

// The file each part goes to first: a help file into the Help folder, any other into the
// destination; "" for a library or data file kept from an earlier installation.
std::string FirstTarget(const std::string& Name) {
    if (KeptFromEarlier(Name)) return "";
    return SplitExtension(Name) == ".HLP" ? JoinPath(JoinPath(WindowsDir, "Help"), Name) : JoinPath(DestDir, Name);
}

// Makes every part's file before the first byte is decoded: each creation is recorded in the
// journal and flushed before it is made, and its identity after, and one flush for all the
// files costs what one file's costs. (Made as decoding reaches each part, two flushes a
// file came to a third of the Unpack page's time at 5 MB.) A file that exists already, or
// cannot be made in its first folder, is left to NextPart, which makes it as before.
void MakePartFiles() {
    MadeParts.clear();
    MadePartPaths.clear();
    NextMade = 0;
    for (const TCatalogEntry* entry = CatalogList.Head; entry != nullptr; entry = entry->Next)
        MadePartPaths.push_back(FirstTarget(entry->NameText()));
    std::vector<std::string> wanted;
    for (const std::string& path : MadePartPaths)
        if (!path.empty()) wanted.push_back(path);
    const std::vector<HANDLE> made = FileCreateRecordedAll(wanted);
    for (size_t i = 0, at = 0; i < MadePartPaths.size(); ++i)
        MadeParts.push_back(MadePartPaths[i].empty() ? INVALID_HANDLE_VALUE : made[at++]);
}

// The files made for parts that decoding did not reach (a stop): closed, so that the
// roll-back can delete them.
void CloseMadeParts() {
    for (HANDLE& handle : MadeParts)
        if (handle != INVALID_HANDLE_VALUE) FileClose(handle);
    MadeParts.clear();
    MadePartPaths.clear();
    NextMade = 0;
}

bool NextPart() {
    ClosePart(true);
    if (NextEntry == nullptr) {
        // Past the last file: nothing that a whole stream holds (the catalog ends with it).
        PassOver = true;
        PartEnd = INT32_MAX;
        return true;
    }
    const TCatalogEntry* entry = NextEntry;
    NextEntry = entry->Next;
    PartEnd = entry->Offset + entry->Size;  // in stream order: within the stream's length
    const std::string name = entry->NameText();
    HANDLE made = INVALID_HANDLE_VALUE;
    if (NextMade < MadeParts.size()) {
        made = MadeParts[NextMade];
        MadeParts[NextMade] = INVALID_HANDLE_VALUE;
        PartPath = MadePartPaths[NextMade];
        ++NextMade;
    }
    if (made != INVALID_HANDLE_VALUE) {
        PassOver = false;
        UnpackedHandle = made;
        return true;
    }
    PassOver = KeptFromEarlier(name);
    if (PassOver) return true;
    return CreateTarget(name, UnpackedHandle, PartPath, PartFault);
}

enum class TCopy : uint8_t { Whole, EndedEarly, WriteFailed };

// Copies Size bytes from the main program file's current position. EndedEarly when that
// file ends first (a block write during decoding fell short); WriteFailed with the runtime's
// I/O code in Code when the target could not take the bytes (a full disk).
TCopy CopyEntry(TFile& Main, TFile& Target, int32_t Size, uint8_t* Buffer, int& Code) {
    const auto put = [&](int32_t Count) {
        try {
            SplitBlockWrite(Target, Buffer, Count);
            return true;
        } catch (const EInOutError& error) {
            Code = error.ErrorCode;
            return false;
        }
    };
    const int32_t block = SplitBlockSize < 1 || SplitBlockSize > MaxSplitBlockSize ? MaxSplitBlockSize : SplitBlockSize;
    int32_t copied = 0;
    while (copied + block < Size) {
        const int32_t read = BlockReadSome(Main, Buffer, block);
        if (!put(read)) return TCopy::WriteFailed;
        copied += read;
        if (read < block) return TCopy::EndedEarly;
    }
    const int32_t rest = Size - copied;  // at most one block
    if (rest <= 0) return TCopy::Whole;
    const int32_t read = BlockReadSome(Main, Buffer, rest);
    if (!put(read)) return TCopy::WriteFailed;
    return read == rest ? TCopy::Whole : TCopy::EndedEarly;
}

// The archive to decode: the handle the Volume assembly page made it through and held
// since, so that nothing can change it in between; else (the page run on its own) the
// archive opened through a checked handle in its held folder, shared with nobody. Either
// way with delete access: it is deleted through the same handle.
HANDLE TakeArchive() {
    HANDLE archive = AssembledArchive;
    AssembledArchive = INVALID_HANDLE_VALUE;
    if (archive != INVALID_HANDLE_VALUE) {
        LONG high = 0;
        if (SetFilePointer(archive, 0, &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR)
            return archive;
        FileClose(archive);
        return INVALID_HANDLE_VALUE;
    }
    TFileState state;
    std::string fault;
    DWORD error = 0;
    archive = OpenHeldFile(ArchivePath(), GENERIC_READ | DELETE, 0, state, fault, error);
    return archive == INVALID_HANDLE_VALUE ? archive : RememberOpenFile(archive);
}

void UnpackPayload(HWND Page) {
    const int savedMode = FileMode;
    ArchiveHandle = INVALID_HANDLE_VALUE;
    UnpackedHandle = INVALID_HANDLE_VALUE;
    AdapterStop = TAdapterStop::None;
    BytesPastArchiveEnd = 0;
    std::string stop;
    // A catalog whose files follow one another through the stream is split as it is
    // decoded: no file holds the whole stream, and no byte is written twice. Any other
    // (mkdist makes none) is decoded whole into the main program file and split after.
    const bool splitWhileDecoding = CatalogInStreamOrder();
    PartPath = MainPath();
    WritingMain = false;

    UnpackedHandle = FileCreateRecorded(MainPath());
    // An earlier main program that can be neither moved aside nor replaced (in use without
    // delete sharing) is written over in place; a stop then cannot give it back. A link or
    // a second name by its name is never written through.
    bool inPlace = false;
    int inPlaceCode = UnpackedHandle == INVALID_HANDLE_VALUE && GetLastError() == IoLinkedName ? IoLinkedName : 0;
    if (UnpackedHandle == INVALID_HANDLE_VALUE && inPlaceCode == 0 && HeldNameTaken(MainPath())) {
        UnpackedHandle = OpenForWritingInPlace(MainPath(), inPlaceCode);
        inPlace = UnpackedHandle != INVALID_HANDLE_VALUE;
    }
    const int32_t onDiskBefore = OutputOnDisk;
    if (UnpackedHandle == INVALID_HANDLE_VALUE) {
        ContinueFlag = 0;
        stop = inPlaceCode == IoLinkedName
                   ? "The file " + MainPath() + " could not be written: " + InOutErrorMessage(IoLinkedName) +
                         ".\r\n\r\nRemove it, or choose another folder, and run the setup again."
                   : "The file " + MainPath() + " could not be created or opened for writing.\r\n\r\nClose " +
                         MainExeName + " if it is running, check that you may write in " + DestDir +
                         ", and run the setup again.";
    } else {
        StartArchiveInput();
        StartUnpackedOutput();
        if (splitWhileDecoding) {
            NextEntry = CatalogList.Head;
            WritingMain = true;
            MainInPlace = inPlace;
            PartEnd = CatalogList.Head != nullptr ? CatalogList.Head->Offset : TotalUnpackedSize;
            NextOutputPart = NextPart;
            MakePartFiles();
        }
        ArchiveHandle = TakeArchive();
        if (ArchiveHandle == INVALID_HANDLE_VALUE) {
            ContinueFlag = 0;
            stop = "The archive " + ArchivePath() +
                   " could not be opened.\r\n\r\nCheck that no other program uses it, and run the setup again.";
        } else {
            PayloadCheckActive = PayloadChecksOn();
            if (PayloadCheckActive) PayloadCheck.Start(CheckedPayloadFiles);
            UnpackLzh(TotalUnpackedSize, DecoderReadProc, DecoderWriteProc);
            if (ContinueFlag != 0) {
                uint8_t none = 0;
                uint16_t accepted = 0;
                DecoderWriteProc(&none, 0, accepted);  // the final flush
            }
            // Every file must have been seen whole: a stream that came out short without
            // a stop of its own is as damaged as one with a changed byte.
            if (PayloadCheckActive && ContinueFlag != 0 && !PayloadCheck.Complete()) {
                AdapterStop = TAdapterStop::Damaged;
                ContinueFlag = 0;
            }
            PayloadCheckActive = false;
            // Files after the last byte: the empty ones at the stream's end.
            while (splitWhileDecoding && ContinueFlag != 0 && NextEntry != nullptr) {
                if (!NextPart()) {
                    AdapterStop = TAdapterStop::PartFailed;
                    ContinueFlag = 0;
                }
            }
            // Through the handle it was checked and read by: what goes is the archive.
            DWORD error = 0;
            DeleteHeldFile(ArchiveHandle, error);
            FileClose(ArchiveHandle);
            ArchiveHandle = INVALID_HANDLE_VALUE;
        }
        ClosePart(ContinueFlag != 0);
        CloseMadeParts();
        NextOutputPart = nullptr;
    }

    if (AdapterStop != TAdapterStop::None) {
        stop = AdapterStopMessage();
    } else if (ContinueFlag != 0 && splitWhileDecoding) {
        FreeCatalog();  // every file is written; the catalog has served
    } else if (ContinueFlag != 0) {
        stop = SplitPayload();
        if (!stop.empty()) ContinueFlag = 0;
    }
    // Shown after the files are closed: the driver's abort clean-up follows at once.
    if (!stop.empty()) ShowMessage(Page, stop, ProductName, MB_OK | MB_ICONSTOP);
    // The roll-back restores everything else; this one file the user must be told about.
    if (inPlace && ContinueFlag == 0 && (OutputOnDisk != onDiskBefore || AdapterStop != TAdapterStop::None)) {
        const std::string lost = MainPath() + " was in use, so the setup wrote over it in place. The earlier " +
                                 MainExeName + " could not be kept and is now incomplete.\r\n\r\nClose every program "
                                 "that uses it and run the setup again to repair the installation.";
        ShowMessage(Page, lost, ProductName, MB_OK | MB_ICONWARNING);
    }

    FileMode = savedMode;
    DetachMeter();
    EndDialog(Page, ContinueFlag);
}

}  // namespace

std::string SplitExtension(const std::string& Name) { return UpperCase(ExtractFileExt(Name)); }

std::string AdapterStopMessage() {
    switch (AdapterStop) {
    case TAdapterStop::None:
        break;
    case TAdapterStop::DiskFull:
        return WriteFailedMessage(PartPath.empty() ? MainPath() : PartPath, IoDiskFull);
    case TAdapterStop::PartFailed:
        return PartFault;
    case TAdapterStop::ReadFailed:
        return "The archive " + ArchivePath() +
               " could not be read.\r\n\r\nCheck that the disk of " + DestDir +
               " works, then run the setup again.";
    case TAdapterStop::ArchiveEnded:
        return "The archive " + ArchivePath() +
               " ends too early.\r\nA disk of the installation set is damaged or incomplete.\r\n\r\n"
               "Copy the installation files again, or ask your supplier for a new set.";
    case TAdapterStop::Damaged:
        return DamagedFileMessage(PayloadCheck.Damaged() ? PayloadCheck.DamagedName() : PayloadCheck.PendingName());
    }
    return "";
}

std::string SplitPayload() {
    FileMode = 2;
    TFile main;
    Reset(main, MainPath());
    for (const TCatalogEntry* entry = CatalogList.Head; entry != nullptr; entry = entry->Next) {
        Seek(main, entry->Offset);
        const std::string name = entry->NameText();
        if (KeptFromEarlier(name)) continue;

        TFile target;
        std::string fault;
        if (!CreateTarget(name, target, fault)) {
            CloseFile(main);
            return fault;
        }
        int code = 0;
        const TCopy copy = CopyEntry(main, target, entry->Size, SplitBuffer, code);
        try {
            CloseFile(target);
        } catch (const EInOutError& error) {
            if (copy == TCopy::Whole) return WriteFailedMessage(target.Path, error.ErrorCode);
        }
        if (copy != TCopy::Whole) {
            CloseFile(main);
            return copy == TCopy::EndedEarly ? EndedEarlyMessage(name) : WriteFailedMessage(target.Path, code);
        }
    }
    if (CatalogList.Head != nullptr) {
        Seek(main, CatalogList.Head->Offset);
        Truncate(main);
    }
    CloseFile(main);
    FreeCatalog();
    return "";
}

INT_PTR CALLBACK UnpackPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM) {
    return ProgressPageMessage(Page, Message, WParam, UnpackPayload);
}
