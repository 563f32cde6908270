#include "payload/assembly_page.h"

#include "driver/created_files.h"
#include "driver/shared_state.h"
#include "payload/catalog.h"
#include "payload/message_pump.h"
#include "payload/progress_meter.h"
#include "payload/progress_page.h"
#include "runtime/text.h"

int32_t AssemblyDiskCount = DiskCount;
std::string (*AssemblyCatalogReader)() = ReadCatalog;

namespace {

constexpr int32_t BlockSize = 2048;
constexpr const char* VolumeExtensions[MaxVolumeCount + 1] = {"", "", ".002", ".003", ".004"};

// Ends the page's work; the result is whatever ContinueFlag says by now.
void EndWork(HWND Page, int SavedMode) {
    DetachMeter();
    EndDialog(Page, ContinueFlag);
    FileMode = SavedMode;
}

void AssembleVolumes(HWND Page) {
    const int savedMode = FileMode;
    FileMode = 0;

    // A catalog that would install garbage stops the run before a byte is copied.
    const std::string fault = AssemblyCatalogReader();
    if (!fault.empty()) {
        MessageBoxA(Page, fault.c_str(), ProductName, MB_OK | MB_ICONSTOP);
        ContinueFlag = 0;
        EndWork(Page, savedMode);
        return;
    }

    TFile volume, archive;
    Reset(volume, JoinPath(SourceDir, FirstVolumeName));
    RewriteRecorded(archive, JoinPath(DestDir, ArchiveName));
    int32_t copied = 0;
    VolumeCopy(volume, archive, copied, true, false);
    CloseFile(volume);

    for (int32_t number = 2; number <= MaxVolumeCount; ++number) {
        if (AssemblyDiskCount < number || ContinueFlag == 0) continue;
        const std::string prompt = "Please Insert Disk number " + IntToStr(number);
        FirstVolumeName = ChangeFileExt(FirstVolumeName, VolumeExtensions[number]);
        const std::string path = JoinPath(SourceDir, FirstVolumeName);
        DiskPrompt(Page, prompt, path);
        if (ContinueFlag == 0) continue;
        Reset(volume, path);
        VolumeCopy(volume, archive, copied, false, true);
        CloseFile(volume);
    }
    CloseFile(archive);
    EndWork(Page, savedMode);
}

}  // namespace

void VolumeCopy(TFile& Volume, TFile& Archive, int32_t& Copied, bool ForceRedraw, bool CapAt100) {
    uint8_t buffer[BlockSize];
    while (!Eof(Volume) && ContinueFlag != 0) {
        const int32_t read = BlockReadSome(Volume, buffer, BlockSize);
        if (read == 0) break;  // the file shrank under us: nothing more to copy
        BlockWrite(Archive, buffer, read);
        Copied += read;
        UpdateMeter(Copied, ExpectedArchiveSize, ForceRedraw, CapAt100);
        PumpWaitingMessages();
    }
}

void DiskPrompt(HWND Page, const std::string& Prompt, const std::string& VolumePath) {
    while (!FileExists(VolumePath) && ContinueFlag != 0) {
        if (MessageBoxA(Page, Prompt.c_str(), ProductName, MB_OKCANCEL) == IDOK) {
            if (!FileExists(VolumePath)) MessageBoxA(Page, WrongDiskMessage, "", MB_OK);
        } else if (!FileExists(VolumePath)) {
            ContinueFlag = 0;
        }
    }
}

INT_PTR CALLBACK AssemblyPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM) {
    return ProgressPageMessage(Page, Message, WParam, AssembleVolumes);
}
