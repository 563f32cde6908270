#pragma once
// The program group's name, as the Program Group page takes it: the link is written as
// <Programs folder>\<name>.LNK, so a name that reaches out of the Programs folder would
// have the elevated setup write a link anywhere (the Startup folder of every user, say).
// Such a name is refused; a name with subfolders (Tools\Quorbel) stays inside and is taken
// as before.
#include <string>

enum class TGroupNameFault {
    None,        // stays inside the Programs folder
    ParentPart,  // a part "..", also with dots or spaces added that Windows drops ("...", ".. ")
    Colon,       // a ":" anywhere: a drive ("C:"), a drive-relative path or a stream name
    Root,        // begins with "\" or "/": the root of the drive, or "\\server", "\\?\"
};

// The first fault of Name, in the order Root, Colon, ParentPart; None when it is taken.
TGroupNameFault GroupNameFault(const std::string& Name);

// The one sentence the page shows for a refused name; "" for None.
std::string GroupNameRefusal(const std::string& Name, TGroupNameFault Fault);
