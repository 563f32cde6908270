#include "tools/mkdist/pack.h"

#include "payload/crc32.h"
#include "payload/lzh_encoder.h"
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
    if (Options.Volumes < 1 || Options.Volumes > MaxVolumes)
        throw TMkdistError("--volumes must be 1 to " + std::to_string(MaxVolumes) + ", not " +
                           std::to_string(Options.Volumes));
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
TCatalog LayOut(const TPackOptions& Options, int64_t MainBytes, int Stamped) {
    const int64_t trailerBytes = static_cast<int64_t>(CatalogTrailerBytes(Options.Files.size()));
    int64_t offset = MainBytes;
    std::vector<int64_t> sizes;
    for (size_t i = 0; i < Options.Files.size(); ++i) {
        int64_t size = RegularFileSize(Options.Files[i]);
        if (static_cast<int>(i) == Stamped) size += trailerBytes;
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

// A trailer has no mark of its own; one that parses and passes the setup's check is as sure
// a sign as there is that a program went through pack before.
bool CarriesCatalog(const std::vector<uint8_t>& Program, bool& WithCheckBlock) {
    TCatalog catalog;
    WithCheckBlock = false;
    if (!ParseCatalogTrailer(Program.data(), Program.size(), catalog).empty() ||
        !CheckCatalog(catalog, MainProgramName, ArchiveName).empty())
        return false;
    TCheckBlock block;
    std::string fault;
    WithCheckBlock = ParseCheckBlock(Program.data(), Program.size() - CatalogTrailerBytes(catalog.Records.size()),
                                     block, fault) != TCheckBlockStatus::Absent;
    return true;
}

void Append(std::vector<uint8_t>& Stream, const std::string& Path, int64_t Expected) {
    const std::vector<uint8_t> bytes = ReadWholeFile(Path);
    if (static_cast<int64_t>(bytes.size()) != Expected)
        throw TMkdistError("cannot read " + Path + ": the file changed while it was packed");
    Stream.insert(Stream.end(), bytes.begin(), bytes.end());
}

}  // namespace

TPackSummary Pack(const TPackOptions& Options) {
    CheckOptions(Options);
    TPackSummary summary;
    summary.SetupName = BaseName(Options.Setup);
    CheckSetupName(summary.SetupName);
    summary.SetupImageBytes = RegularFileSize(Options.Setup);
    summary.MainSource = BaseName(Options.Main);
    const int64_t mainBytes = RegularFileSize(Options.Main);
    if (mainBytes == 0) throw TMkdistError("the main program " + Options.Main + " is empty");
    if (mainBytes > MaxPayloadBytes) throw TMkdistError("the main program " + Options.Main + " is larger than 2 GB");
    summary.StampedIndex = FindUninstaller(Options);
    summary.Catalog = LayOut(Options, mainBytes, summary.StampedIndex);
    summary.Trailer = WriteCatalogTrailer(summary.Catalog);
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

    if (Options.Volumes != DiskCount)
        summary.Notes.push_back("the setup asks for " + std::to_string(DiskCount) + " disks, this distribution has " +
                                std::to_string(Options.Volumes));

    std::vector<uint8_t> stream;
    stream.reserve(static_cast<size_t>(summary.Catalog.TotalUnpackedSize));
    Append(stream, Options.Main, mainBytes);
    for (size_t i = 0; i < Options.Files.size(); ++i) {
        const TCatalogRecord& record = summary.Catalog.Records[i];
        const bool stamped = static_cast<int>(i) == summary.StampedIndex;
        const int64_t sourceBytes = record.Size - (stamped ? static_cast<int64_t>(summary.Trailer.size()) : 0);
        Append(stream, Options.Files[i], sourceBytes);
        if (stamped) stream.insert(stream.end(), summary.Trailer.begin(), summary.Trailer.end());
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

    std::vector<uint8_t> setup = ReadWholeFile(Options.Setup);
    if (static_cast<int64_t>(setup.size()) != summary.SetupImageBytes)
        throw TMkdistError("cannot read " + Options.Setup + ": the file changed while it was packed");
    // The old block, if any, becomes part of the image like the old trailer: the setup
    // looks for check values only right in front of the last trailer.
    if (bool oldChecks = false; CarriesCatalog(setup, oldChecks))
        summary.Notes.push_back(summary.SetupName + " ends in a catalog already" +
                                (oldChecks ? " and its check values" : "") +
                                ": it was packed before and now carries two (the setup reads only the last)");

    size_t at = 0;
    for (const int64_t volumeBytes : summary.VolumeSizes) {
        const auto size = static_cast<size_t>(volumeBytes);
        summary.Checks.Volumes.push_back({static_cast<int32_t>(size), Crc32Update(0, packed.data() + at, size)});
        at += size;
    }
    const std::vector<uint8_t> block = WriteCheckBlock(summary.Checks);
    summary.CheckBlockBytes = block.size();
    setup.insert(setup.end(), block.begin(), block.end());
    setup.insert(setup.end(), summary.Trailer.begin(), summary.Trailer.end());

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
