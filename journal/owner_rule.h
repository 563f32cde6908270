#pragma once
// Whether the user this program runs as counts as a trusted owner of the journal's folder
// and file (besides SYSTEM and the Administrators), and as one whose right to change them
// is harmless. Portable, tested natively; the facts come from journal/journal_place.cpp.
//
// Only where this user's token makes its objects owned by the user itself (TokenOwner ==
// TokenUser): a standard user's token, or an administrator's where Windows keeps no split
// token. With a split administrator token (UAC), the elevated token's default owner is the
// Administrators group, so what the elevated setup makes is owned by the Administrators;
// a folder or file owned by the user was made by the same user's unelevated processes,
// which any program the user runs can be, and must not steer the elevated run.
//
// Wine: every process of a prefix runs with the same full token (TokenElevationTypeFull,
// with or without a manifest), whose TokenOwner is the primary group
// (S-1-5-21-0-0-0-513) and not the user (S-1-5-21-0-0-0-1000); yet Wine reports the owner
// of every file and folder as the user, the folder this setup makes with owner
// Administrators included. By the rule alone nothing would ever pass there, not even the
// setup's own folder. Wine runs no process of the prefix with another token and checks no
// access entry between them (they are one Unix user), so the hazard the rule guards
// against does not exist there, and the user counts. Wine is told by its ntdll, which
// exports wine_get_version: no ntdll of Windows does, and ntdll is mapped from the system
// folder before any code of the program runs.
struct TOwnerFacts {
    bool TokenRead = false;    // TokenUser and TokenOwner were read
    bool OwnerIsUser = false;  // TokenOwner == TokenUser
    bool Wine = false;         // ntdll exports wine_get_version
};

bool UserCountsAsOwner(const TOwnerFacts& Facts);
