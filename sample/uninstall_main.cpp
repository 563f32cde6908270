// UnInstal.Exe: removes the Quorbel installation it was installed with.
#include <windows.h>

#include "sample/uninstaller.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunUninstall(SystemUninstallSetting()); }
