/*
 * Judges a program group name by its separators, colons and parts. A leading separator, any colon,
 * or a part that Windows reads as ".." each lead outside the Programs folder. GroupNameFault
 * reports the first of these, and GroupNameRefusal turns it into the page's sentence with the name
 * as typed.
 */
#include "rules/group_name.h"

namespace {

bool Separator(char C) { return C == '\\' || C == '/'; }

// A part that Windows reads as "..": two dots or more, nothing but dots and spaces (the
// path routines drop a part's trailing dots and spaces).
bool ClimbingPart(const std::string& Part) {
    // Spaces are passed over, not counted, so " . ." climbs just as ".." does. An empty part has
    // no dots and passes; it comes from "A\\B" or from a closing separator.
    size_t dots = 0;
    for (char c : Part) {
        if (c == '.') ++dots;
        else if (c != ' ') return false;
    }
    return dots >= 2;
}

}  // namespace

TGroupNameFault GroupNameFault(const std::string& Name) {
    if (!Name.empty() && Separator(Name.front())) return TGroupNameFault::Root;
    if (Name.find(':') != std::string::npos) return TGroupNameFault::Colon;
    size_t start = 0;
    // The loop runs while start <= size, so the text after the last separator is checked too. An
    // empty name is one empty part and passes.
    while (start <= Name.size()) {
        size_t end = start;
        while (end < Name.size() && !Separator(Name[end])) ++end;
        if (ClimbingPart(Name.substr(start, end - start))) return TGroupNameFault::ParentPart;
        start = end + 1;
    }
    return TGroupNameFault::None;
}

std::string GroupNameRefusal(const std::string& Name, TGroupNameFault Fault) {
    const std::string named = "The program group \"" + Name + "\" cannot be used, because ";
    switch (Fault) {
    case TGroupNameFault::None:
        return "";
    case TGroupNameFault::ParentPart:
        return named + "\"..\" would lead out of the Start menu's Programs folder; enter a name such as Quorbel "
                       "or Tools\\Quorbel.";
    case TGroupNameFault::Colon:
        return named + "a colon names a drive or another place outside the Start menu's Programs folder; enter a "
                       "name such as Quorbel or Tools\\Quorbel.";
    case TGroupNameFault::Root:
        return named + "a name that begins with \\ or / starts outside the Start menu's Programs folder; enter a "
                       "name such as Quorbel or Tools\\Quorbel.";
    }
    return "";
}
