#include "tools/mkdist/pack.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32.h"
#include "codec/lzh_encoder.h"
#include "distribution/program_layout.h"
#include "distribution/setup_data.h"
#include "tools/mkdist/check_values.h"
#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/mkdist_error.h"
#include "tools/mkdist/pack_report.h"
#include "tools/mkdist/staged_output.h"
#include "tools/mkdist/volume_split.h"

namespace {

void CheckOptions(const TPackOptions& Options) {
    if (Options.Setup.empty()) throw TMkdistError("no setup program given (--setup)");
    if (Options.Main.empty()) throw TMkdistError("no main program given (--main)");
    if (Options.OutDir.empty()) throw TMkdistError("no output folder given (--out)");
    // The setup copies exactly its disks; a set of another count could never install.
    if (Options.Volumes != DiskCount)
        throw TMkdistError("--volumes " + std::to_string(Options.Volumes) + ": the setup copies exactly " +
                           std::to_string(DiskCount) + " disks");
    if (Options.DiskSize < 1) throw TMkdistError("--disk-size must be at least 1 byte");
    if (Options.Files.empty()) throw TMkdistError("no files given: the catalog needs at least one");
    if (Options.Files.size() > CatalogMaxEntries)
        throw TMkdistError(std::to_string(Options.Files.size()) + " files given, but the catalog holds at most " +
                           std::to_string(CatalogMaxEntries));
}

// The setup's own copy must not take the name of anything else the folder holds.
void CheckSetupName(const std::string& Name) {
    for (int i = 1; i <= MaxVolumes; ++i)
        if (SameFileName(Name, VolumeName(i)))
            throw TMkdistError("the setup program may not be named " + Name + ", the name of a volume");
    if (SameFileName(Name, ReportFileName))
        throw TMkdistError("the setup program may not be named " + Name + ", the name of the report");
}

int FindUninstaller(const TPackOptions& Options) {
    if (Options.Uninstaller.empty()) return -1;
    for (size_t i = 0; i < Options.Files.size(); ++i)
        if (SameFileName(BaseName(Options.Files[i]), BaseName(Options.Uninstaller))) return static_cast<int>(i);
    throw TMkdistError("--uninstaller " + Options.Uninstaller + " is none of the files to pack");
}

// The catalog from the sizes on disk, judged as the setup judges it before any byte is read.
// StampedBytes: the uninstaller's size as it goes into the stream, its trailer (and a
// signature) included.
TCatalog LayOut(const TPackOptions& Options, int64_t MainBytes, int Stamped, int64_t StampedBytes) {
    int64_t offset = MainBytes;
    std::vector<int64_t> sizes;
    for (size_t i = 0; i < Options.Files.size(); ++i) {
        const int64_t size = static_cast<int>(i) == Stamped ? StampedBytes : RegularFileSize(Options.Files[i]);
        sizes.push_back(size);
        offset += size;
        if (offset > MaxPayloadBytes) break;
    }
    if (offset > MaxPayloadBytes)
        throw TMkdistError("the payload holds more than " + std::to_string(MaxPayloadBytes) +
                           " bytes, the most a catalog can describe");
    TCatalog catalog;
    offset = MainBytes;
    for (size_t i = 0; i < Options.Files.size(); ++i) {
        catalog.Records.push_back({BaseName(Options.Files[i]), static_cast<int32_t>(offset),
                                   static_cast<int32_t>(sizes[i])});
        offset += sizes[i];
    }
    catalog.TotalUnpackedSize = static_cast<int32_t>(offset);
    // The very check the setup makes: the tool never builds a distribution it would refuse.
    if (const std::string fault = CheckCatalog(catalog, MainProgramName, ArchiveName); !fault.empty())
        throw TMkdistError(fault);
    return catalog;
}

// The program's image alone, from a template as the vendor hands it in: a signature is
// removed (pack signs, or the vendor signs, what pack writes; data is never written behind
// a certificate), and so is the catalog of an earlier pack. Anything else behind the image
// is refused: setup.exe would take it for a damaged check block. Notes say what was removed.
std::vector<uint8_t> ProgramImage(const std::string& Path, std::vector<uint8_t> Bytes, bool IsSetup,
                                  std::vector<std::string>& Notes) {
    const std::string name = BaseName(Path);
    TProgramLayout layout;
    const TReadAt read = [&Bytes](uint64_t At, void* Buffer, size_t Count) { std::memcpy(Buffer, Bytes.data() + At, Count); };
    if (const std::string fault = ReadProgramLayout(read, Bytes.size(), layout); !fault.empty()) {
        // The uninstaller is the product's business; only the setup must be a program we can read.
        if (!IsSetup) return Bytes;
        throw TMkdistError("the setup program " + Path + " cannot be used: " + fault);
    }
    if (layout.Signed()) {
        Bytes.resize(static_cast<size_t>(layout.DataEnd));
        std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(layout.SecurityEntryAt), 8, uint8_t{0});
        // The checksum the signing tool set is of the signed file: none is right for the rest.
        std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(layout.ChecksumAt), 4, uint8_t{0});
        Notes.push_back(name + " was signed: its signature is removed (a signature covers the file as it was)");
    }
    const auto imageEnd = static_cast<size_t>(layout.ImageEnd);
    if (Bytes.size() == imageEnd) return Bytes;
    const auto behind = Bytes.begin() + static_cast<std::ptrdiff_t>(imageEnd);
    // A signing tool pads the file to a multiple of 8 before its table.
    const bool padding = layout.Signed() && Bytes.size() - imageEnd < 8 &&
                         std::all_of(behind, Bytes.end(), [](uint8_t b) { return b == 0; });
    TSetupData earlier;
    JudgeSetupBytes(Bytes.data(), Bytes.size(), MainProgramName, ArchiveName, earlier);
    if (!padding && earlier.FaultKind != TCatalogFault::None)
        throw TMkdistError(name + " carries " + std::to_string(Bytes.size() - imageEnd) +
                           " bytes behind its image that are no catalog of pack's: " +
                           (IsSetup ? "the setup would take them for damage" : "its catalog could not be found") +
                           "; give pack the program as it was built");
    if (!padding)
        Notes.push_back(name + " ends in a catalog" +
                        (earlier.Status == TCheckBlockStatus::Valid ? " and check values" : "") +
                        " already: packed before, it gets this distribution's in their place");
    Bytes.resize(imageEnd);
    return Bytes;
}

void Append(std::vector<uint8_t>& Stream, const std::string& Path, int64_t Expected) {
    const std::vector<uint8_t> bytes = ReadWholeFile(Path);
    if (static_cast<int64_t>(bytes.size()) != Expected)
        throw TMkdistError("cannot read " + Path + ": the file changed while it was packed");
    Stream.insert(Stream.end(), bytes.begin(), bytes.end());
}


// Signs Bytes (a whole program file named Name) through the vendor's signer and checks
// that the signature was only added: the program's own bytes end where the certificate
// table begins, with no padding in between (the readers find the trailer there).
std::vector<uint8_t> Signed(const TPackOptions& Options, const std::vector<uint8_t>& Bytes, const std::string& Name) {
    if (Bytes.size() % 8 != 0)
        throw TMkdistError(Name + " would be padded by its signature, which would hide its catalog: its image ends at "
                           "no multiple of 8 bytes; give pack the program as the linker made it");
    std::vector<uint8_t> result = Options.Sign(Bytes, Name);
    TProgramLayout layout;
    const TReadAt read = [&result](uint64_t At, void* Buffer, size_t Count) { std::memcpy(Buffer, result.data() + At, Count); };
    const std::string fault = ReadProgramLayout(read, result.size(), layout);
    if (!fault.empty() || !layout.Signed() || layout.DataEnd != Bytes.size())
        throw TMkdistError("signing " + Name + " did not give the file with a signature appended" +
                           (fault.empty() ? std::string() : ": " + fault));
    return result;
}

}  // namespace

TPackSummary Pack(const TPackOptions& Options) {
    CheckOptions(Options);
    TPackSummary summary;
    summary.SetupName = BaseName(Options.Setup);
    CheckSetupName(summary.SetupName);
    // The templates first: a setup program that cannot be used stops pack before the encoder runs.
    std::vector<uint8_t> setup = ProgramImage(Options.Setup, ReadWholeFile(Options.Setup), true, summary.Notes);
    summary.SetupImageBytes = static_cast<int64_t>(setup.size());
    summary.MainSource = BaseName(Options.Main);
    const int64_t mainBytes = RegularFileSize(Options.Main);
    if (mainBytes == 0) throw TMkdistError("the main program " + Options.Main + " is empty");
    if (mainBytes > MaxPayloadBytes) throw TMkdistError("the main program " + Options.Main + " is larger than 2 GB");
    summary.StampedIndex = FindUninstaller(Options);
    const bool signing = static_cast<bool>(Options.Sign);
    std::vector<uint8_t> uninstaller;  // its image, then as it goes into the stream
    int64_t stampedBytes = 0;
    if (summary.StampedIndex >= 0) {
        const std::string& path = Options.Files[static_cast<size_t>(summary.StampedIndex)];
        uninstaller = ProgramImage(path, ReadWholeFile(path), false, summary.Notes);
        // Zero bytes in front of the trailer keep the signed file free of padding behind it.
        if (signing) uninstaller.resize((uninstaller.size() + CatalogTrailerBytes(Options.Files.size()) + 7) / 8 * 8 -
                                        CatalogTrailerBytes(Options.Files.size()));
        stampedBytes = static_cast<int64_t>(uninstaller.size() + CatalogTrailerBytes(Options.Files.size()));
    }
    // The catalog lists the signed uninstaller's real size, and the uninstaller carries that
    // catalog: a signature of a new length makes a new catalog, signed again.
    std::vector<uint8_t> stamped;
    for (int attempt = 0;; ++attempt) {
        summary.Catalog = LayOut(Options, mainBytes, summary.StampedIndex, stampedBytes);
        summary.Trailer = WriteCatalogTrailer(summary.Catalog);
        if (summary.StampedIndex < 0) break;
        stamped = uninstaller;
        stamped.insert(stamped.end(), summary.Trailer.begin(), summary.Trailer.end());
        if (signing) stamped = Signed(Options, stamped, UninstallerName);
        if (static_cast<int64_t>(stamped.size()) == stampedBytes) break;
        if (attempt == 4)
            throw TMkdistError("signing " + std::string(UninstallerName) + " gives a signature of another length each time");
        stampedBytes = static_cast<int64_t>(stamped.size());
    }
    summary.DiskSize = Options.DiskSize;

    bool hasUninstaller = false;
    for (const TCatalogRecord& record : summary.Catalog.Records)
        hasUninstaller = hasUninstaller || SameFileName(record.Name, UninstallerName);
    if (!hasUninstaller)
        summary.Notes.push_back(std::string("no ") + UninstallerName +
                                " among the files: the uninstall entry that the setup writes will name a missing file");
    else if (summary.StampedIndex < 0)
        summary.Notes.push_back(std::string(UninstallerName) +
                                " is packed without --uninstaller: it gets no list of the files to remove");

    std::vector<uint8_t> stream;
    stream.reserve(static_cast<size_t>(summary.Catalog.TotalUnpackedSize));
    Append(stream, Options.Main, mainBytes);
    for (size_t i = 0; i < Options.Files.size(); ++i) {
        if (static_cast<int>(i) == summary.StampedIndex)
            stream.insert(stream.end(), stamped.begin(), stamped.end());
        else
            Append(stream, Options.Files[i], summary.Catalog.Records[i].Size);
    }

    summary.Checks.FileCrcs = PayloadFileCrcs(stream, summary.Catalog);
    summary.Checks.TrailerCrc = Crc32Update(0, summary.Trailer.data(), summary.Trailer.size());

    TLzhEncodeOptions encode;
    encode.Parse = TLzhParse::Best;
    encode.Progress = Options.Progress;
    const std::vector<uint8_t> packed = EncodeLzh(stream.data(), stream.size(), encode);
    summary.StreamBytes = static_cast<int64_t>(packed.size());
    // The setup counts the joined volumes in a signed 32-bit number.
    if (summary.StreamBytes > MaxPayloadBytes)
        throw TMkdistError("the compressed stream of " + std::to_string(summary.StreamBytes) +
                           " bytes is larger than the setup can assemble (2,147,483,647 bytes)");
    summary.VolumeSizes = SplitVolumes(summary.StreamBytes, Options.Volumes, Options.DiskSize);
    if (summary.VolumeSizes.empty()) {
        const int64_t needed = (summary.StreamBytes + Options.DiskSize - 1) / Options.DiskSize;
        throw TMkdistError("the compressed stream of " + std::to_string(summary.StreamBytes) +
                           " bytes does not fit " + std::to_string(Options.Volumes) + " volume(s) of " +
                           std::to_string(Options.DiskSize) + " bytes; it needs " + std::to_string(needed) +
                           " or larger disks");
    }

    size_t at = 0;
    for (const int64_t volumeBytes : summary.VolumeSizes) {
        const auto size = static_cast<size_t>(volumeBytes);
        summary.Checks.Volumes.push_back(VolumeCheckOf(packed.data() + at, size));
        at += size;
    }
    const std::vector<uint8_t> block = WriteCheckBlock(summary.Checks);
    summary.CheckBlockBytes = block.size();
    setup.insert(setup.end(), block.begin(), block.end());
    setup.insert(setup.end(), summary.Trailer.begin(), summary.Trailer.end());
    if (signing) setup = Signed(Options, setup, summary.SetupName);
    summary.Signed = signing;

    TStagedOutput output(Options.OutDir);
    output.Add(summary.SetupName, setup);
    at = 0;
    for (size_t i = 0; i < summary.VolumeSizes.size(); ++i) {
        const auto size = static_cast<size_t>(summary.VolumeSizes[i]);
        output.Add(VolumeName(static_cast<int>(i) + 1),
                   std::vector<uint8_t>(packed.begin() + static_cast<ptrdiff_t>(at),
                                        packed.begin() + static_cast<ptrdiff_t>(at + size)));
        at += size;
    }
    const std::string report = FormatPackReport(summary);
    output.Add(ReportFileName, std::vector<uint8_t>(report.begin(), report.end()));
    // Volumes of an earlier, longer distribution would otherwise look like part of this one.
    for (int i = Options.Volumes + 1; i <= MaxVolumes; ++i) output.RemoveOnCommit(VolumeName(i));
    output.Commit();
    return summary;
}
