/*
 * Checks an opened file or folder against what its path should name, and splits and compares path
 * text. The judges return an empty string when all is well, or else a clause that describes the
 * fault. Reparse points are refused first, then the wrong kind and a file's extra names, and last
 * a final path that differs from the expected one. Path text is compared without regard to case,
 * separator kind or a trailing separator.
 */
#include "runtime/file_checks.h"

#include <cctype>

namespace {

std::string WithoutTrailingSeparator(const std::string& Path) {
    // "C:\" keeps its separator: without it, it names the drive's current folder.
    if (Path.size() > 3 && (Path.back() == '\\' || Path.back() == '/')) return Path.substr(0, Path.size() - 1);
    return Path;
}

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

bool LocalAbsolute(const std::string& Path) {
    return Path.size() >= 3 && std::isalpha(static_cast<unsigned char>(Path[0])) != 0 && Path[1] == ':' &&
           IsSeparator(Path[2]);
}

// The clause about where the handle leads, "" when it leads to Expected.
std::string JudgeFinalPath(const TOpenedFacts& Facts, const std::string& Expected) {
    if (!Facts.FinalPathKnown) return "";  // a system before Vista: the attribute checks stand alone
    if (Facts.FinalPath.empty()) return "it cannot be told where its name leads";
    if (!SamePathText(Facts.FinalPath, Expected)) return "its name leads to " + Facts.FinalPath;
    return "";
}

}  // namespace

std::string JudgeOpenedFile(const TOpenedFacts& Facts, const std::string& Expected) {
    if ((Facts.Attributes & AttributeReparsePoint) != 0) return "it is a junction or a symbolic link";
    if ((Facts.Attributes & AttributeDirectory) != 0) return "it is a folder, not a file";
    // Anything but exactly one name, 0 included, is refused.
    if (Facts.Links != 1) return "it has another name elsewhere (a hard link)";
    return JudgeFinalPath(Facts, Expected);
}

std::string JudgeOpenedFolder(const TOpenedFacts& Facts, const std::string& Confirmed) {
    if ((Facts.Attributes & AttributeReparsePoint) != 0) return "it is a junction or a symbolic link";
    if ((Facts.Attributes & AttributeDirectory) == 0) return "it is a file, not a folder";
    return JudgeFinalPath(Facts, Confirmed);
}

std::vector<std::string> FolderChain(const std::string& Folder) {
    std::vector<std::string> chain;
    const std::string path = WithoutTrailingSeparator(Folder);
    // A path without a drive letter, colon and separator, such as a UNC or relative one, gives an
    // empty chain.
    if (!LocalAbsolute(path)) return chain;
    chain.push_back(path.substr(0, 3));
    for (size_t at = 3; at < path.size(); ++at) {
        if (IsSeparator(path[at])) {
            // Only a separator that follows a name adds a prefix, so doubled separators add
            // nothing: "C:\A\\B" gives "C:\", "C:\A" and then the whole path.
            if (at > 3 && !IsSeparator(path[at - 1])) chain.push_back(path.substr(0, at));
        }
    }
    if (path.size() > 3) chain.push_back(path);
    return chain;
}

bool SplitFolderAndName(const std::string& Path, std::string& Folder, std::string& Name) {
    const size_t cut = Path.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    Name = Path.substr(cut + 1);
    // A cut at index 2 after a drive letter keeps the root's separator: "C:\x" gives the folder
    // "C:\" and the name "x".
    Folder = cut == 2 && Path[1] == ':' ? Path.substr(0, 3) : Path.substr(0, cut);
    // Refuses an empty name, "." and "..", a name holding a colon, and an empty folder, as "\x"
    // would give.
    return !Name.empty() && Name != "." && Name != ".." && Name.find(':') == std::string::npos && !Folder.empty();
}

std::string PlainFinalPath(const std::string& Final) {
    // The "\\?\UNC\" prefix is 8 characters, so "\\?\UNC\srv\share" becomes "\\srv\share".
    if (Final.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + Final.substr(8);
    if (Final.rfind("\\\\?\\", 0) == 0) return Final.substr(4);
    return Final;
}

bool SamePathText(const std::string& A, const std::string& B) {
    const std::string a = WithoutTrailingSeparator(A), b = WithoutTrailingSeparator(B);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Equal lengths are required first, then each byte is compared case-insensitively, so
        // "C:\A\" and "c:/a" match.
        const char x = IsSeparator(a[i]) ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
        const char y = IsSeparator(b[i]) ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (x != y) return false;
    }
    return true;
}
