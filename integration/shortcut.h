#pragma once
// The Start-menu shortcut: <Programs folder>\<GroupName>.LNK pointing at the installed
// main program, made with the shell's link object. Shows nothing; true when the link was
// saved. A GroupName that leads out of the Programs folder (rules/group_name.h; the Program
// Group page refuses it) makes no link at all.
bool CreateProgramShortcut();
