#include "driver/run_journal.h"

#include <algorithm>

namespace {

std::vector<std::string> Created;
std::vector<TMovedAside> Aside;

bool SamePath(const std::string& A, const std::string& B) { return lstrcmpiA(A.c_str(), B.c_str()) == 0; }

bool IsCreated(const std::string& Path) {
    return std::any_of(Created.begin(), Created.end(), [&](const std::string& known) { return SamePath(known, Path); });
}

bool IsMovedAside(const std::string& Path) {
    return std::any_of(Aside.begin(), Aside.end(), [&](const TMovedAside& known) { return SamePath(known.Original, Path); });
}

// Anything at all by that name, a folder too: the aside name must not be taken by either.
bool NameTaken(const std::string& Path) { return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Where the journal stands before a replacement, so a replacement that fails can be undone.
enum class TPrepared { New, MovedAside, InPlace };

TPrepared PrepareReplacement(const std::string& Path) {
    if (!FileExists(Path)) return TPrepared::New;
    // Ours already (created or moved aside by this run): the earlier file is safe either way.
    if (IsCreated(Path) || IsMovedAside(Path)) return TPrepared::InPlace;
    return MoveAsideRecorded(Path) ? TPrepared::MovedAside : TPrepared::InPlace;
}

void Recorded(const std::string& Path, TPrepared Prepared) {
    if (Prepared == TPrepared::New) RecordCreatedFile(Path);
}

}  // namespace

void RecordCreatedFile(const std::string& Path) {
    if (!IsCreated(Path)) Created.push_back(Path);
}

const std::vector<std::string>& CreatedFiles() { return Created; }
const std::vector<TMovedAside>& MovedAsideFiles() { return Aside; }

std::string AsideName(const std::string& Path) {
    const size_t cut = Path.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : Path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? Path : Path.substr(cut + 1);
    for (unsigned counter = 1;; ++counter) {
        const std::string candidate = folder + "~" + name + ".QuorbelSetup-" + std::to_string(counter) + ".old";
        if (!NameTaken(candidate)) return candidate;
    }
}

bool MoveAsideRecorded(const std::string& Path) {
    if (!FileExists(Path) || IsCreated(Path) || IsMovedAside(Path)) return false;
    // MoveFileA never replaces: a name taken between the test and the rename fails with
    // ERROR_ALREADY_EXISTS and the next free name is tried.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string aside = AsideName(Path);
        if (MoveFileA(Path.c_str(), aside.c_str())) {
            Aside.push_back({Path, aside});
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

void PutBackMovedAside(const std::string& Path) {
    for (auto it = Aside.rbegin(); it != Aside.rend(); ++it) {
        if (!SamePath(it->Original, Path)) continue;
        if (MoveFileExA(it->Aside.c_str(), it->Original.c_str(), MOVEFILE_REPLACE_EXISTING))
            Aside.erase(std::next(it).base());
        return;
    }
}

void RewriteRecorded(TFile& File, const std::string& Path) {
    const TPrepared prepared = PrepareReplacement(Path);
    try {
        Rewrite(File, Path);
    } catch (...) {
        if (prepared == TPrepared::MovedAside) PutBackMovedAside(Path);
        throw;
    }
    Recorded(Path, prepared);
}

HANDLE FileCreateRecorded(const std::string& Path) {
    const TPrepared prepared = PrepareReplacement(Path);
    const HANDLE handle = FileCreate(Path);
    if (handle == INVALID_HANDLE_VALUE) {
        // The caller's fallback (the main program opened in place, a help file in the
        // destination) must find the earlier file where it was.
        if (prepared == TPrepared::MovedAside) PutBackMovedAside(Path);
        return handle;
    }
    Recorded(Path, prepared);
    return handle;
}

std::vector<std::string> RollBack() {
    std::vector<std::string> left;
    // Newest first: the split's files before the main program, the archive last; then the
    // earlier files over whatever this run left at their place.
    for (auto it = Created.rbegin(); it != Created.rend(); ++it)
        if (FileExists(*it) && !DeleteFileA(it->c_str()) && FileExists(*it))
            left.push_back(*it + " (new) could not be deleted.");
    for (auto it = Aside.rbegin(); it != Aside.rend(); ++it)
        if (!MoveFileExA(it->Aside.c_str(), it->Original.c_str(), MOVEFILE_REPLACE_EXISTING))
            left.push_back(it->Original + ": the earlier file is kept as " + it->Aside + ".");
    Created.clear();
    Aside.clear();
    return left;
}

void CommitJournal() {
    for (const TMovedAside& moved : Aside) {
        // A read-only earlier file would refuse the deletion now and at the restart alike.
        const DWORD attributes = GetFileAttributesA(moved.Aside.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesA(moved.Aside.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        if (!DeleteFileA(moved.Aside.c_str()) && FileExists(moved.Aside))
            MoveFileExA(moved.Aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    Created.clear();
    Aside.clear();
}
