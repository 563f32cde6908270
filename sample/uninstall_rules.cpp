/*
 * Holds the uninstaller's decisions and texts, kept separate from the file system so they can be
 * checked alone. PlanUninstall sorts each record of the stamped catalog, which ReadStampedCatalog
 * parses and checks, into files to delete, files to keep and the uninstaller itself.
 * ComparablePath reduces paths to one upper-case form, so the checks for its own registry entry
 * and for aside names can compare them. The remaining functions build the question, report and
 * warning texts and map how a run ended to an exit code.
 */
#include "sample/uninstall_rules.h"

#include "rules/exit_codes.h"
#include "rules/setup_rules.h"
#include "runtime/text.h"

namespace {

bool SameText(const std::string& A, const std::string& B) { return UpperCase(A) == UpperCase(B); }

}  // namespace

// The main program is always the first file to delete, though it has no catalog record. The
// uninstaller's own record is set apart as Self, and the user's .LIB and .DTP files are kept.
// Extensions are compared in upper case, so ".hlp" counts too.
TUninstallPlan PlanUninstall(const TCatalog& Catalog, const std::string& InstallDir, const std::string& SelfName,
                             const std::string& WindowsDir, const std::function<bool(const std::string&)>& Exists) {
    TUninstallPlan plan;
    plan.Files.push_back(JoinPath(InstallDir, MainProgramName));
    const std::string helpDir = JoinPath(WindowsDir, "Help");
    for (const TCatalogRecord& record : Catalog.Records) {
        const std::string ext = UpperCase(ExtractFileExt(record.Name));
        const std::string inInstallDir = JoinPath(InstallDir, record.Name);
        if (SameText(record.Name, SelfName)) {
            plan.Self = inInstallDir;
        } else if (ext == ".LIB" || ext == ".DTP") {
            plan.Kept.push_back(inInstallDir);
        } else if (ext == ".HLP") {
            const std::string inHelpDir = JoinPath(helpDir, record.Name);
            // The help copy in the Windows Help folder is chosen when it exists there, or when
            // neither copy exists. The copy in the install folder is used only when it alone
            // exists.
            plan.Files.push_back(Exists(inHelpDir) || !Exists(inInstallDir) ? inHelpDir : inInstallDir);
        } else {
            plan.Files.push_back(inInstallDir);
        }
    }
    return plan;
}

std::string ReadStampedCatalog(const std::vector<uint8_t>& Tail, TCatalog& Catalog) {
    if (std::string fault = ParseCatalogTrailer(Tail.data(), Tail.size(), Catalog); !fault.empty()) return fault;
    return CheckCatalog(Catalog, MainProgramName, ArchiveName);
}

// Strips surrounding quotes, turns slashes into backslashes, drops empty and "." steps, resolves
// "..", removes a trailing backslash and upper-cases the result. For example, "c:/Prog/./A/../Q/"
// becomes "C:\PROG\Q".
std::string ComparablePath(const std::string& Path) {
    std::string text = Path;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    for (char& c : text)
        if (c == '/') c = '\\';
    std::string prefix;
    size_t at = 0;
    if (text.starts_with("\\\\")) {
        prefix = "\\\\";
        at = 2;
    } else if (text.size() >= 2 && text[1] == ':') {
        prefix = text.substr(0, 2);
        at = 2;
    }
    // UNC paths and paths with a backslash after the prefix are rooted. A ".." at a root is
    // dropped, but in a relative path it is kept: "..\a" stays "..\A".
    const bool rooted = prefix == "\\\\" || (at < text.size() && text[at] == '\\');
    std::vector<std::string> steps;
    while (at <= text.size()) {
        size_t end = text.find('\\', at);
        if (end == std::string::npos) end = text.size();
        const std::string step = text.substr(at, end - at);
        if (step == "..") {
            if (!steps.empty() && steps.back() != "..")
                steps.pop_back();
            else if (!rooted)
                steps.push_back(step);
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = end + 1;
    }
    std::string result = prefix;
    if (rooted && prefix != "\\\\") result += '\\';
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) result += '\\';
        result += steps[i];
    }
    return UpperCase(result);
}

bool SamePath(const std::string& A, const std::string& B) { return ComparablePath(A) == ComparablePath(B); }

bool IsLinkFileName(const std::string& Name) { return UpperCase(ExtractFileExt(Name)) == ".LNK"; }

bool UninstallEntryIsOurs(const std::string& UninstallString, const std::string& SelfPath) {
    // Quoted as setup.exe writes it now, or bare as earlier versions wrote it.
    std::string named = UninstallString;
    if (named.size() >= 2 && named.front() == '"' && named.back() == '"') named = named.substr(1, named.size() - 2);
    // An empty or "" entry never matches, even when SelfPath would reduce to an empty path.
    return !named.empty() && SamePath(named, SelfPath);
}

bool IsAsideNameOf(const std::string& Candidate, const std::string& Name) {
    // A match needs the head built from Name, then one or more digits, then ".OLD", all compared
    // in upper case. The strict size check rules out a name with nothing between head and tail.
    const std::string head = "~" + UpperCase(Name) + ".QUORBELSETUP-", tail = ".OLD";
    const std::string text = UpperCase(Candidate);
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
    return number.find_first_not_of("0123456789") == std::string::npos;
}

// Chooses between two texts: with a Fault the run's record could not be used, and without one the
// run is still going or was interrupted. In both cases nothing has been removed.
std::string UnfinishedRunMessage(const std::string& JournalPath, const std::string& Fault) {
    const std::string product = ProductName;
    if (!Fault.empty())
        return "An installation of " + product + " did not finish, and its record " + JournalPath +
               " cannot be used (" + Fault + "). Nothing was removed.\r\n\r\nStart setup.exe from the " + product +
               " installation disks: it says what to do.";
    return "An installation of " + product + " has not finished: it is still running, or it was interrupted. "
           "Nothing was removed.\r\n\r\nIf the setup is still running, let it end. Otherwise start setup.exe from "
           "the " + product + " installation disks: it puts back the files that the interrupted installation had "
           "changed, and you can then cancel it. Then start this uninstall program again.";
}

// Each failed or kept item goes on its own line indented by four spaces. The Failed list decides
// between the success and the partial-removal text.
std::string FormatUninstallReport(const TUninstallOutcome& Outcome) {
    std::string text;
    if (Outcome.Failed.empty()) {
        text = std::string(ProductName) + " has been removed from this computer.";
    } else {
        text = std::string(ProductName) + " could not be removed completely. These parts are still there:";
        for (const std::string& item : Outcome.Failed) text += "\r\n    " + item;
    }
    if (!Outcome.Kept.empty()) {
        // Its own line: Wine wraps the longer sentence one letter short of the box and clips it.
        text += "\r\n\r\nThese files may hold your own work\r\nand were left in place:";
        for (const std::string& item : Outcome.Kept) text += "\r\n    " + item;
    }
    if (Outcome.SelfAtRestart) text += "\r\n\r\nThe uninstall program itself will be deleted when Windows restarts.";
    for (const std::string& note : Outcome.Notes) text += "\r\n\r\n" + note;
    return text;
}

std::string UninstallQuestion(const std::string& InstallDir) {
    return "Do you want to remove " + std::string(ProductName) +
           " from this computer?\r\n\r\nThis deletes its program and data files in " + InstallDir +
           ", its help file, its Start-menu shortcut and its uninstall entry.";
}

// A bad command line gives its code in both modes. Interactive runs return only 0 or 1: 0 for a
// declined run or a completed one with no failures. Unattended runs map each end to its own exit
// code, and ExitFailed covers any other end.
int UninstallExitCode(bool Unattended, TUninstallEnd End, const TUninstallOutcome& Outcome) {
    if (End == TUninstallEnd::BadCommandLine) return ExitBadCommandLine;
    if (!Unattended) {
        if (End == TUninstallEnd::Declined) return 0;
        return End == TUninstallEnd::Done && Outcome.Failed.empty() ? 0 : 1;
    }
    switch (End) {
    case TUninstallEnd::Done:
        // The uninstaller's own file, which Windows lets nobody delete while it runs, waits
        // for the next start; the product is gone now, so no restart is needed for it.
        return Outcome.Failed.empty() ? ExitSuccess : ExitFailed;
    case TUninstallEnd::Declined:
        return ExitCancelled;
    case TUninstallEnd::AnotherRunning:
        return ExitAnotherRunning;
    default:
        return ExitFailed;
    }
}
