#pragma once
// Where the process looks for a DLL that it, or a system DLL on its behalf, loads by name.
// setup.exe runs elevated from the folder it was downloaded to, and the uninstaller from
// the product's folder: a DLL that someone placed beside either must never be loaded.

// Limits every later load by bare name to the system folder (SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32) and drops the current directory from the search
// (SetDllDirectoryA("")). Both are looked up at run time, so the program still starts on
// systems that lack them. Call it first in the entry point, before anything that may load
// a library. Returns true when the search is limited to the system folder; false on a
// system without SetDefaultDllDirectories, where only the current directory could be
// dropped and the program's own folder is still searched.
bool RestrictDllSearch() noexcept;
