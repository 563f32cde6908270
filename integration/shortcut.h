#pragma once
// The Start-menu shortcut: <Programs folder>\<GroupName>.LNK pointing at the installed
// main program, made with the shell's link object. Shows and reports nothing.
void CreateProgramShortcut();
