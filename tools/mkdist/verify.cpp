#include "tools/mkdist/verify.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32.h"
#include "codec/lzh_encoder.h"
#include "distribution/catalog_format.h"
#include "distribution/program_layout.h"
#include "tools/mkdist/check_values.h"
#include "tools/mkdist/decode_stream.h"
#include "tools/mkdist/dist_names.h"
#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/list_command.h"
#include "tools/mkdist/mkdist_error.h"
#include "tools/mkdist/signing.h"

namespace {

bool IsOwnFile(const std::string& Name) {
    for (int i = 1; i <= MaxVolumes; ++i)
        if (SameFileName(Name, VolumeName(i))) return true;
    if (SameFileName(Name, ReportFileName)) return true;
    return Name.find(".mkdist-tmp") != std::string::npos || Name.find(".mkdist-old") != std::string::npos;
}

// The setup program is the one file of the folder that pack did not write itself.
std::string FindSetup(const std::string& Directory) {
    if (!IsDirectory(Directory)) throw TMkdistError("cannot read the folder " + Directory);
    std::vector<std::string> candidates;
    for (const std::string& name : ListFiles(Directory))
        if (!IsOwnFile(name)) candidates.push_back(name);
    if (candidates.size() == 1) return JoinDir(Directory, candidates.front());
    for (const std::string& name : candidates)
        if (SameFileName(name, "setup.exe")) return JoinDir(Directory, name);
    if (candidates.empty()) throw TMkdistError("no setup program in " + Directory);
    throw TMkdistError("more than one file in " + Directory + " could be the setup program; name it with --setup");
}

std::string Range(int64_t From, int64_t Size) {
    return "bytes " + std::to_string(From) + ".." + std::to_string(From + Size);
}

bool EndsWith(const uint8_t* Bytes, size_t Size, const std::vector<uint8_t>& Tail) {
    return Size >= Tail.size() && std::equal(Tail.begin(), Tail.end(), Bytes + (Size - Tail.size()));
}

// Where a program's own bytes end: in front of its signature, if it is signed (else, and
// for a file that is no program, its size).
TProgramLayout LayoutOf(const uint8_t* Bytes, size_t Size) {
    TProgramLayout layout;
    const TReadAt read = [Bytes](uint64_t At, void* Buffer, size_t Count) { std::memcpy(Buffer, Bytes + At, Count); };
    if (!ReadProgramLayout(read, Size, layout).empty()) {
        layout = {};
        layout.FileSize = layout.DataEnd = Size;
    }
    return layout;
}

// The signature of a program in the set, as one line; a signature that does not match its
// file is a fault.
void ReportSignature(const std::string& Name, const std::vector<uint8_t>& Bytes, TVerifyResult& Result) {
    const TSignatureCheck check = CheckSignature(Bytes, Name);
    const std::string line = SignatureLine(Name, check);
    if (check.State == TSignatureCheck::Broken)
        Result.Faults.push_back(line);
    else
        Result.Lines.push_back(line);
}

// Index of the first differing byte, or -1.
int64_t FirstDifference(const uint8_t* A, const std::vector<uint8_t>& B) {
    const auto mismatch = std::mismatch(B.begin(), B.end(), A);
    return mismatch.first == B.end() ? -1 : mismatch.first - B.begin();
}

std::string Disk(int Index) { return VolumeName(Index) + " (disk " + std::to_string(Index) + ")"; }

std::string CrcMismatch(uint32_t Actual, uint32_t Expected) {
    return "CRC-32 " + CrcText(Actual) + ", expected " + CrcText(Expected);
}

// A file's check value names it; past a few, the rest are counted (damage early in the
// stream spoils every file after it).
constexpr size_t NamedDamagedFiles = 10;

// One volume against its check value. A volume that matches another one's is named as
// that one: a swap or a rename, not damage to the bytes.
std::string JudgeVolume(int Index, const std::vector<uint8_t>& Bytes, const TCheckBlock& Block) {
    const std::vector<TVolumeCheck>& Expected = Block.Volumes;
    const TVolumeCheck& expected = Expected[static_cast<size_t>(Index - 1)];
    const TVolumeCheck actual = VolumeCheckOf(Bytes.data(), Bytes.size(), Block.Version);
    if (actual == expected) return "";
    for (size_t other = 0; other < Expected.size(); ++other)
        if (actual == Expected[other])
            return Disk(Index) + " holds " + Disk(static_cast<int>(other) + 1) +
                   ": the volumes are swapped or renamed";
    if (static_cast<int64_t>(Bytes.size()) != expected.Size)
        return Disk(Index) + " is damaged: " + std::to_string(Bytes.size()) + " bytes, expected " +
               std::to_string(expected.Size);
    if (actual.Crc != expected.Crc) return Disk(Index) + " is damaged: " + CrcMismatch(actual.Crc, expected.Crc);
    // Size and CRC-32 kept, the SHA-256 not: changed on purpose, the CRC forged.
    return Disk(Index) + " is damaged: its size and CRC-32 are right, its SHA-256 is not (altered on purpose?)";
}

}  // namespace

TVerifyResult VerifyDistribution(const TVerifyOptions& Options) {
    TVerifyResult result;
    auto fault = [&result](const std::string& Text) { result.Faults.push_back(Text); };

    const std::string setup = Options.Setup.empty() ? FindSetup(Options.Directory) : Options.Setup;
    // Exactly the setup's own judgement: whatever it would refuse to start with fails here.
    const TSetupData checks = ReadSetupData(setup);
    if (checks.Trailer.empty()) throw TMkdistError(setup + ": " + checks.Fault);
    const TCatalog& catalog = checks.Catalog;
    const std::vector<uint8_t>& trailer = checks.Trailer;
    result.Lines.push_back(BaseName(setup) + ": catalog of " + std::to_string(catalog.Records.size()) +
                           " files, payload " + std::to_string(catalog.TotalUnpackedSize) + " bytes");
    if (checks.FaultKind != TCatalogFault::None) {
        // Without a sound layout there is nothing to split the payload by, and the setup
        // would not copy a byte.
        fault(BaseName(setup) + ": " +
              (checks.FaultKind == TCatalogFault::Catalog ? checks.Fault : CheckValuesStatus(checks)));
        return result;
    }
    const bool checked = checks.Status == TCheckBlockStatus::Valid;
    result.Lines.push_back(CheckValuesStatus(checks));
    if (checked)
        if (const std::string count = JudgeVolumeCount(checks.Block, DiskCount); !count.empty())
            fault(BaseName(setup) + ": the setup refuses it as damaged: " + count);
    const size_t checkedVolumes = checked ? checks.Block.Volumes.size() : 0;

    // The volumes, as the setup joins them: in order, without gaps.
    std::vector<uint8_t> stream;
    std::vector<int64_t> sizes;
    int lastPresent = 0;
    for (int i = 1; i <= MaxVolumes; ++i)
        if (IsRegularFile(JoinDir(Options.Directory, VolumeName(i)))) lastPresent = i;
    if (lastPresent == 0) {
        fault(VolumeName(1) + " is missing");
        return result;
    }
    const size_t faultsBeforeVolumes = result.Faults.size();
    for (int i = 1; i <= lastPresent; ++i) {
        const std::string path = JoinDir(Options.Directory, VolumeName(i));
        if (!IsRegularFile(path)) {
            fault(VolumeName(i) + " is missing (" + VolumeName(lastPresent) + " is there)");
            continue;
        }
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        if (checked && static_cast<size_t>(i) > checkedVolumes) {
            fault(VolumeName(i) + " is not part of this distribution: its check values cover " +
                  std::to_string(checkedVolumes) + " volume(s)");
        } else if (checked) {
            if (const std::string problem = JudgeVolume(i, bytes, checks.Block); !problem.empty())
                fault(problem);
        }
        sizes.push_back(static_cast<int64_t>(bytes.size()));
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    for (size_t i = static_cast<size_t>(lastPresent) + 1; i <= checkedVolumes; ++i)
        fault(Disk(static_cast<int>(i)) + " is missing");
    if (checked && result.Faults.size() == faultsBeforeVolumes)
        result.Lines.push_back("the " + std::to_string(checkedVolumes) + " volume(s) match their check values");
    std::string line = std::to_string(sizes.size()) + " volume(s) of";
    for (int64_t size : sizes) line += " " + std::to_string(size);
    result.Lines.push_back(line + " bytes, " + std::to_string(stream.size()) + " in all");
    // The setup copies exactly its disks: fewer leaves a disk that it asks for in vain,
    // more a stream cut short.
    if (!checked && lastPresent != DiskCount)
        fault("the setup copies " + std::to_string(DiskCount) + " disks, the folder holds " +
              std::to_string(lastPresent) + " volume(s)");
    // pack cuts volumes of equal size, the first ones a byte longer when the stream does
    // not divide: anything else is a volume cut short or swapped.
    for (size_t i = 1; i < sizes.size(); ++i)
        if (sizes[i] > sizes[i - 1] || sizes[i - 1] - sizes[i] > 1) {
            fault(VolumeName(static_cast<int>(i) + 1) + " holds " + std::to_string(sizes[i]) + " bytes, " +
                  VolumeName(static_cast<int>(i)) + " " + std::to_string(sizes[i - 1]) +
                  ": a volume is cut short, or is not one that pack cut");
            break;
        }
    // Without check values nothing past a fault could say more; with them, decoding goes on
    // to name the files the damage reaches.
    if (result.Faults.size() > faultsBeforeVolumes && !checked) return result;

    TDecoded decoded;
    try {
        decoded = DecodeStream(stream, catalog.TotalUnpackedSize);
    } catch (const TMkdistError& error) {
        fault(error.what());
        return result;
    }
    if (decoded.BytesRequested > stream.size() + DecoderLookAhead)
        fault("the volumes end " + std::to_string(decoded.BytesRequested - DecoderLookAhead - stream.size()) +
              " or more bytes before the payload is decoded: the stream is cut short or damaged");
    else if (decoded.BytesRequested < stream.size())
        fault(std::to_string(stream.size() - decoded.BytesRequested) +
              " bytes of the volumes follow the decoded payload: the stream is damaged or has bytes appended");
    else
        result.Lines.push_back("decoded " + std::to_string(decoded.Bytes.size()) +
                               " bytes; the stream ends where the payload does");

    if (checked) {
        const std::vector<uint32_t> crcs = PayloadFileCrcs(decoded.Bytes, catalog);
        const std::vector<std::string> names = PayloadFileNames(catalog);
        size_t damaged = 0;
        for (size_t i = 0; i < crcs.size(); ++i) {
            if (crcs[i] == checks.Block.FileCrcs[i]) continue;
            if (++damaged <= NamedDamagedFiles)
                fault(names[i] + " is damaged: " + CrcMismatch(crcs[i], checks.Block.FileCrcs[i]));
        }
        if (damaged > NamedDamagedFiles)
            fault("and " + std::to_string(damaged - NamedDamagedFiles) + " more files are damaged");
        if (damaged == 0)
            result.Lines.push_back("the " + std::to_string(crcs.size()) + " files match their check values");
    }

    // The stream itself carries no check value, and a volume cut by a byte or two still
    // decodes to the full length. pack's encoder is deterministic, though: the payload
    // decoded from an intact distribution encodes to exactly its volumes again. Without
    // check values this is the one test of the bytes.
    const bool sameStream = EncodeLzh(decoded.Bytes.data(), decoded.Bytes.size()) == stream;
    if (sameStream)
        result.Lines.push_back("the volumes are exactly the stream that pack makes of this payload");
    else if (Options.HasAgainst)
        result.Lines.push_back("note: the volumes are not the stream that this mkdist makes of the decoded payload "
                               "(packed by another version?); the sources decide");
    else
        fault("the volumes are not the stream that pack makes of the payload they decode to: a volume is damaged "
              "(or was packed by another version of mkdist; check with --against)");

    const uint8_t* payload = decoded.Bytes.data();
    const int64_t mainBytes = catalog.Records.front().Offset;
    ReportSignature(BaseName(setup), ReadWholeFile(setup), result);
    for (const TCatalogRecord& record : catalog.Records)
        if (SameFileName(record.Name, UninstallerName)) {
            const uint8_t* bytes = payload + record.Offset;
            const auto size = static_cast<size_t>(record.Size);
            if (EndsWith(bytes, static_cast<size_t>(LayoutOf(bytes, size).DataEnd), trailer))
                result.Lines.push_back(record.Name + " carries the setup's catalog trailer");
            else
                result.Lines.push_back("note: " + record.Name + " does not carry the setup's catalog trailer");
            ReportSignature(record.Name, std::vector<uint8_t>(bytes, bytes + size), result);
        }

    if (Options.HasAgainst) {
        // Sources are matched to entries by name; the one source that matches no entry is
        // the main program at the head of the payload.
        size_t compared = 0;
        bool mainSeen = false;
        for (const std::string& path : Options.Against) {
            const std::string name = BaseName(path);
            const auto entry = std::find_if(catalog.Records.begin(), catalog.Records.end(),
                                            [&](const TCatalogRecord& r) { return SameFileName(r.Name, name); });
            const std::vector<uint8_t> source = ReadWholeFile(path);
            int64_t offset = 0, size = mainBytes;
            std::string label = MainProgramName;
            if (entry != catalog.Records.end()) {
                offset = entry->Offset;
                size = entry->Size;
                label = entry->Name;
            } else if (mainSeen) {
                fault(path + " is not in the catalog (and the main program was given already)");
                continue;
            } else {
                mainSeen = true;
            }
            ++compared;
            const uint8_t* bytes = payload + offset;
            const int64_t sourceSize = static_cast<int64_t>(source.size());
            // The stamped uninstaller: the source, up to 7 zero bytes, the trailer, and a
            // signature whose header fields are compared as the source has them.
            const TProgramLayout layout = LayoutOf(bytes, static_cast<size_t>(size));
            const int64_t ownBytes = static_cast<int64_t>(layout.DataEnd);
            const int64_t gap = ownBytes - static_cast<int64_t>(trailer.size()) - sourceSize;
            const bool stamped = gap >= 0 && gap < (layout.Signed() ? 8 : 1) &&
                                 EndsWith(bytes, static_cast<size_t>(ownBytes), trailer);
            std::vector<uint8_t> unsigned_;
            if (stamped && layout.Signed()) {
                unsigned_.assign(bytes, bytes + sourceSize);
                for (const auto& [at, count] : {std::pair<uint64_t, size_t>{layout.ChecksumAt, 4}, {layout.SecurityEntryAt, 8}})
                    for (size_t i = 0; i < count && at + i < unsigned_.size(); ++i) unsigned_[at + i] = source[at + i];
                bytes = unsigned_.data();
            }
            if (sourceSize != size && !stamped) {
                fault(label + " (" + Range(offset, size) + ") holds " + std::to_string(size) + " bytes, but " + path +
                      " holds " + std::to_string(sourceSize));
                continue;
            }
            if (const int64_t at = FirstDifference(bytes, source); at >= 0)
                fault(label + " differs from " + path + " at byte " + std::to_string(at));
        }
        result.Lines.push_back("compared " + std::to_string(compared) + " of " +
                               std::to_string(catalog.Records.size() + 1) + " files byte for byte");
    }
    if (!checked)
        result.Lines.push_back(std::string("the distribution carries no check values: only the stream's own consistency") +
                               (Options.HasAgainst ? " and the sources were" : " was") + " checked");
    return result;
}
