/*
 * Builds the payload pages' error texts by joining paths, disk numbers and I/O code texts with
 * fixed advice. Catalog faults are routed by the shared CatalogFault. A disk-full write also
 * computes the room the installation needs from the catalog's sizes, preferring the check values'
 * per-volume sizes over ExpectedArchiveSize.
 */
#include "payload/payload_messages.h"

#include <algorithm>
#include <numeric>

#include "payload/assembly_page.h"
#include "payload/catalog.h"
#include "payload/check_values.h"
#include "runtime/errors.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "state/shared_state.h"

namespace {

const std::string NewSetAdvice = "Copy the installation files again, or ask your supplier for a new set.";

// The folder part of a path, without its last "\".
std::string FolderOf(const std::string& Path) {
    // Splits at the last backslash or drive colon; a colon is kept, so "C:file" gives "C:" rather
    // than "C", and a path with neither comes back whole.
    const size_t slash = Path.find_last_of("\\:");
    if (slash == std::string::npos) return Path;
    return Path.substr(0, Path[slash] == ':' ? slash + 1 : slash);
}

int64_t ArchiveBytesExpected() {
    // Without check values the recorded archive size stands; with them, the sum of the volume
    // sizes is used, so volumes of 1000 and 500 bytes give 1500.
    if (!HaveCheckValues) return ExpectedArchiveSize;
    return std::accumulate(CheckValues.Volumes.begin(), CheckValues.Volumes.end(), int64_t{0},
                           [](int64_t Sum, const TVolumeCheck& Volume) { return Sum + Volume.Size; });
}

}  // namespace

std::string IncompleteSetMessage(const std::string& SetupPath, const std::string& Fault) {
    return SetupPath + " is not a complete " + ProductName + " installation set: " + Fault + "\r\n\r\n" +
           NewSetAdvice;
}

std::string DamagedCheckValuesMessage(const std::string& SetupPath, const std::string& Fault) {
    return SetupPath + " is damaged: " + Fault + "\r\n\r\n" + NewSetAdvice;
}

std::string CatalogFaultMessage(const std::string& Fault) {
    // Only a CheckValues fault reads as damage; every other kind of fault reads as an incomplete
    // set.
    return CatalogFault == TCatalogFault::CheckValues ? DamagedCheckValuesMessage(CatalogSourcePath, Fault)
                                                      : IncompleteSetMessage(CatalogSourcePath, Fault);
}

namespace {

std::string RetryAdvice(int32_t Disk) {
    return "\r\n\r\nInsert the right disk " + IntToStr(Disk) +
           " and choose Retry, or choose Cancel to stop the installation.";
}

}  // namespace

std::string DamagedVolumeMessage(int32_t Disk, const std::string& VolumeName) {
    return "Disk " + IntToStr(Disk) + ", " + VolumeName + ", is damaged, or is not a disk of this installation set." +
           RetryAdvice(Disk);
}

std::string UnreadableVolumeMessage(int32_t Disk, const std::string& VolumeName, int Code) {
    return "Disk " + IntToStr(Disk) + ", " + VolumeName + ", could not be read (" + InOutErrorMessage(Code) + ")." +
           RetryAdvice(Disk);
}

std::string DamagedFileMessage(const std::string& Name) {
    return "The file " + Name +
           " is damaged: it does not match the installation set.\r\nA disk of the installation set is "
           "damaged.\r\n\r\n" +
           NewSetAdvice;
}

int64_t RoomNeededBytes(int64_t ArchiveBytes) {
    const int64_t total = TotalUnpackedSize;
    // Split while decoding, each file grows beside the archive, which goes after decoding.
    if (CatalogInStreamOrder()) return ArchiveBytes + total;
    // Without a head entry the whole stream counts as main, so the second term reduces to P. With
    // A 40, P 100 and M 30 the result is max(140, 170) = 170.
    const int64_t main = CatalogList.Head != nullptr ? CatalogList.Head->Offset : total;
    return std::max(ArchiveBytes + total, 2 * total - main);
}

std::string WriteFailedMessage(const std::string& Path, int Code) {
    const std::string folder = FolderOf(Path);
    if (Code == IoDiskFull) {
        constexpr int64_t MB = 1024 * 1024;
        // The size is rounded up to whole megabytes and is at least 1, so 1 byte needed reports 1
        // MB and exactly 2 MB reports 2.
        const int64_t needed = std::max<int64_t>(1, (RoomNeededBytes(ArchiveBytesExpected()) + MB - 1) / MB);
        return "The disk is full: " + Path + " could not be written.\r\n\r\nThe installation needs about " +
               std::to_string(needed) + " MB free in " + folder +
               ". Make room on that disk, or choose another folder, and run the setup again.";
    }
    return Path + " could not be written (" + InOutErrorMessage(Code) + ").\r\n\r\nCheck that the disk of " +
           folder + " works and may be written to, then run the setup again.";
}
