/*
 * Judges path text only. CheckLocalPath checks the "X:\" start, then walks each part after it and
 * returns the first fault as a sentence naming the path. CheckLocalFolder first drops closing
 * separators, takes a bare drive root, and hands anything longer to CheckLocalPath.
 */
#include "rules/local_path.h"

namespace {

bool Letter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

bool Separator(char C) { return C == '\\' || C == '/'; }

}  // namespace

std::string CheckLocalPath(const std::string& Path) {
    if (Path.size() < 4 || !Letter(Path[0]) || Path[1] != ':' || !Separator(Path[2]))
        return Path + " is no local absolute path";
    size_t start = 3;
    // Because the loop reaches start == size, a path ending in a separator yields an empty last
    // part and is refused. CheckLocalFolder strips closing separators first, so "C:\Games\" passes
    // as a folder.
    while (start <= Path.size()) {
        size_t end = Path.find_first_of("\\/", start);
        if (end == std::string::npos) end = Path.size();
        const std::string part = Path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return Path + " has an empty, \".\" or \"..\" part";
        if (part.back() == '.' || part.back() == ' ') return Path + " has a part that ends in a dot or a space";
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 32 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
                return Path + " has a stream name, a wildcard or a control character";
        }
        start = end + 1;
    }
    return "";
}

std::string CheckLocalFolder(const std::string& Folder) {
    std::string folder = Folder;
    while (folder.size() > 3 && Separator(folder.back())) folder.pop_back();
    if (folder.size() == 3 && Letter(folder[0]) && folder[1] == ':' && Separator(folder[2])) return "";
    if (folder.size() < 4) return Folder + " is no local absolute path";
    return CheckLocalPath(folder);
}
