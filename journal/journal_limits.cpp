#include "journal/journal_limits.h"

#include <algorithm>

#include "distribution/catalog_format.h"
#include "product/setup_config.h"
#include "rules/uninstall_entry.h"

namespace {

char Folded(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C == '/' ? '\\' : C; }

// Letters of ASCII compared without case, both separators alike. Letters beyond ASCII
// compare exactly: a path that Windows would take for the same one reads as another, which
// makes a journal foreign and never lets one through.
bool SameText(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return Folded(X) == Folded(Y); });
}

bool EndsWith(const std::string& Text, const std::string& End) {
    return Text.size() >= End.size() && SameText(Text.substr(Text.size() - End.size()), End);
}

std::string WithoutTrailingSeparator(std::string Folder) {
    while (Folder.size() > 3 && (Folder.back() == '\\' || Folder.back() == '/')) Folder.pop_back();
    return Folder;
}

void Split(const std::string& Path, std::string& Folder, std::string& Name) {
    const size_t cut = Path.find_last_of("\\/");
    Folder = Path.substr(0, cut == 2 ? 3 : cut);  // "C:\" keeps its separator
    Name = Path.substr(cut + 1);
}

bool SameFolder(const std::string& A, const std::string& B) {
    return SameText(WithoutTrailingSeparator(A), WithoutTrailingSeparator(B));
}

enum class TPlace { Destination, Help, Programs, Outside };

TPlace PlaceOf(const std::string& Folder, const TJournalContents& Contents, const TJournalLimits& Limits) {
    if (SameFolder(Folder, Contents.Destination)) return TPlace::Destination;
    if (!Limits.HelpFolder.empty() && SameFolder(Folder, Limits.HelpFolder)) return TPlace::Help;
    for (const std::string& programs : Limits.ProgramsFolders)
        if (!programs.empty() && SameFolder(Folder, programs)) return TPlace::Programs;
    return TPlace::Outside;
}

// "" when the run writes a file of that name in that place.
std::string CheckWrittenName(const std::string& Name, TPlace Place) {
    switch (Place) {
    case TPlace::Destination:
        if (SameText(Name, ArchiveName) || SameText(Name, MainProgramName) || CheckCatalogName(Name).empty()) return "";
        return "no file of the installation is named " + Name;
    case TPlace::Help:
        if (EndsWith(Name, ".HLP") && CheckCatalogName(Name).empty()) return "";
        return "only help files go to the Help folder, not " + Name;
    case TPlace::Programs:
        // The link is the program group's name and ".LNK"; the name was typed into a field
        // of at most 255 characters.
        if (EndsWith(Name, ".LNK") && Name.size() > 4 && Name.size() <= 259 && Name.find(':') == std::string::npos)
            return "";
        return "only the link goes to the Programs folder, not " + Name;
    case TPlace::Outside:
        break;
    }
    return "it lies outside the destination, the Help folder and the Programs folder";
}

// "" when Path is a file the run writes: see CheckJournalLimits. Aside: Path may also be
// the set-aside form of such a name.
std::string CheckFile(const std::string& Path, bool MayBeAside, const TJournalContents& Contents,
                      const TJournalLimits& Limits) {
    if (std::string fault = CheckLocalPath(Path); !fault.empty()) return fault;
    std::string folder, name;
    Split(Path, folder, name);
    const TPlace place = PlaceOf(folder, Contents, Limits);
    if (place == TPlace::Outside) return CheckWrittenName(name, place);
    if (MayBeAside) {
        const std::string original = AsideOriginalName(name);
        if (original.empty()) return name + " is no set-aside name of this setup";
        return CheckWrittenName(original, place);
    }
    return CheckWrittenName(name, place);
}

// What an uninstall entry's value may hold when the run found it. A value the journal puts
// back is written by an administrator's process: each is bound to the type and the size this
// setup gives it (rules/uninstall_entry.h), so a planted journal carries nothing else back.
enum class TEntryData {
    Text,   // REG_SZ of at most MaxRegistryValueBytes
    Date,   // REG_SZ of 8 decimal digits
    Size,   // REG_DWORD of at most MaxEstimatedSizeKb
    Flag,   // REG_DWORD 0 or 1
};

struct TEntryRule {
    const char* Name;
    TEntryData Data;
};

constexpr TEntryRule EntryRules[] = {
    {"DisplayName", TEntryData::Text},
    {"UnInstallString", TEntryData::Text},
    {"QuietUninstallString", TEntryData::Text},
    {"DisplayVersion", TEntryData::Text},
    {"Publisher", TEntryData::Text},
    {"DisplayIcon", TEntryData::Text},
    {"InstallLocation", TEntryData::Text},
    {"EstimatedSize", TEntryData::Size},
    {"InstallDate", TEntryData::Date},
    {"NoModify", TEntryData::Flag},
    {"NoRepair", TEntryData::Flag},
};

// The rule of a name the entry has (UninstallEntryNames), else nullptr.
const TEntryRule* EntryRuleOf(const std::string& Name) {
    for (const std::string& entryName : UninstallEntryNames())
        if (SameText(Name, entryName))
            for (const TEntryRule& rule : EntryRules)
                if (entryName == rule.Name) return &rule;
    return nullptr;
}

// "" when Value's data is what the rule allows; else what is wrong.
std::string CheckEntryData(const TRegistryValue& Value, TEntryData Data) {
    if (Data == TEntryData::Text || Data == TEntryData::Date) {
        if (Value.Type != RegistryStringType) return "the value " + Value.Name + " of a type other than REG_SZ";
        if (Value.Data.size() > MaxRegistryValueBytes) return "the value " + Value.Name + " longer than any of ours";
        if (Data == TEntryData::Text) return "";
        // As the registry gives it back: with its closing NUL, or without one when it was written so.
        const size_t digits = !Value.Data.empty() && Value.Data.back() == 0 ? Value.Data.size() - 1 : Value.Data.size();
        const auto digit = [](uint8_t B) { return B >= '0' && B <= '9'; };
        if (digits != 8 || !std::all_of(Value.Data.begin(), Value.Data.begin() + 8, digit))
            return "the value " + Value.Name + " other than a date of 8 digits";
        return "";
    }
    if (Value.Type != RegistryNumberType || Value.Data.size() != 4)
        return "the value " + Value.Name + " other than a REG_DWORD of 4 bytes";
    uint32_t number = 0;  // little-endian, as REG_DWORD is
    for (size_t i = 4; i-- > 0;) number = number << 8 | Value.Data[i];
    if (Data == TEntryData::Size && number > MaxEstimatedSizeKb)
        return "the value " + Value.Name + " larger than any of ours";
    if (Data == TEntryData::Flag && number > 1) return "the value " + Value.Name + " other than 0 or 1";
    return "";
}

std::string CheckRegistry(const TJournalRecord& Record) {
    if (Record.Root != LocalMachineRoot) return "a registry root other than HKEY_LOCAL_MACHINE";
    if (!SameText(Record.Path, std::string(UninstallParentKey) + "\\" + ProductName))
        return "a registry key other than the uninstall entry: " + Record.Path;
    if (Record.Values.empty() || Record.Values.size() > UninstallEntryNames().size())
        return "other than the uninstall entry's values";
    for (size_t i = 0; i < Record.Values.size(); ++i) {
        const TRegistryValue& value = Record.Values[i];
        const TEntryRule* rule = EntryRuleOf(value.Name);
        if (rule == nullptr) return "the value " + value.Name + ", which is not the uninstall entry's";
        for (size_t j = 0; j < i; ++j)
            if (SameText(value.Name, Record.Values[j].Name)) return "the value " + value.Name + " twice";
        if (!value.Present) {
            if (value.Type != 0 || !value.Data.empty()) return "data for the absent value " + value.Name;
            continue;
        }
        if (std::string fault = CheckEntryData(value, rule->Data); !fault.empty()) return fault;
    }
    return "";
}

}  // namespace

std::string AsideOriginalName(const std::string& Aside) {
    static const std::string middle = ".QuorbelSetup-";
    if (Aside.size() < 5 || Aside[0] != '~' || !EndsWith(Aside, ".old")) return "";
    const std::string inner = Aside.substr(1, Aside.size() - 5);  // name, middle, number
    const size_t dash = inner.find_last_of('-');
    if (dash == std::string::npos) return "";
    const std::string number = inner.substr(dash + 1);
    if (number.empty() || number.size() > 10 || number[0] == '0' ||
        !std::all_of(number.begin(), number.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return "";
    const size_t nameEnd = dash + 1 - middle.size();
    if (dash + 1 < middle.size() + 1 || !SameText(inner.substr(nameEnd, middle.size()), middle)) return "";
    return inner.substr(0, nameEnd);
}

std::string CheckJournalLimits(const TJournalContents& Contents, const TJournalLimits& Limits) {
    if (Contents.State != TJournalState::Unfinished && Contents.State != TJournalState::Committed) return "";
    if (!CheckLocalFolder(Contents.Destination).empty())
        return "the destination: " + Contents.Destination + " is no local absolute folder";
    for (size_t i = 0; i < Contents.Records.size(); ++i) {
        const TJournalRecord& record = Contents.Records[i];
        std::string fault;
        switch (record.Kind) {
        case TJournalKind::Created:
        case TJournalKind::CreatedAs:
        case TJournalKind::WrittenInPlace:
            fault = CheckFile(record.Path, false, Contents, Limits);
            break;
        case TJournalKind::MovedAside:
        case TJournalKind::AsideFailed: {
            fault = CheckFile(record.Path, false, Contents, Limits);
            if (fault.empty()) fault = CheckFile(record.Aside, true, Contents, Limits);
            std::string folder, name, asideFolder, asideName;
            Split(record.Path, folder, name);
            Split(record.Aside, asideFolder, asideName);
            if (fault.empty() && (!SameText(folder, asideFolder) || !SameText(AsideOriginalName(asideName), name)))
                fault = record.Aside + " is no set-aside name of " + record.Path;
            break;
        }
        case TJournalKind::RegistryValues:
            fault = CheckRegistry(record);
            break;
        case TJournalKind::RunStarted:
        case TJournalKind::Committed:
            fault = "a record out of its place";
            break;
        }
        if (!fault.empty()) return "record " + std::to_string(i + 1) + ": " + fault;
    }
    return "";
}
