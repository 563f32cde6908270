// UnInstal.Exe: removes the Quorbel installation it was installed with.
#include <windows.h>

#include <string>

#include "product/setup_config.h"
#include "rules/command_line.h"
#include "rules/exit_codes.h"
#include "runtime/dll_search.h"
#include "runtime/held_folder.h"
#include "runtime/run_log.h"
#include "runtime/user_messages.h"
#include "sample/uninstaller.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR CommandLine, int) {
    // It runs elevated from the product's folder: only system DLLs, never one placed there.
    RestrictDllSearch();
    EnableRedirectionGuard();  // where the system has it: no junction another user made is followed
    const TUninstallSwitches switches = ParseUninstallSwitches(CommandLine != nullptr ? CommandLine : "");
    const bool unattended = Unattended(switches.Mode);
    MessagesSuppressed = switches.SuppressMsgBoxes || switches.Mode == TRunMode::VerySilent;
    if (switches.Log) {
        std::string fault;
        if (!OpenRunLog(switches.LogFile, std::string(ProductName) + " Uninstall", fault)) {
            ShowMessage(nullptr, fault, UninstallCaption, MB_OK | MB_ICONSTOP);
            return ExitBadCommandLine;
        }
    }
    LogRunStart(std::string(ProductName) + " Uninstall " + ProductVersion, CommandLine);
    int code = 0;
    if (!switches.Fault.empty() || switches.Help) {
        if (unattended) MessagesSuppressed = true;  // only the log, nobody to read a box
        ShowMessage(nullptr, (switches.Fault.empty() ? std::string() : switches.Fault + "\r\n\r\n") + UninstallHelpText(),
                    UninstallCaption, MB_OK | (switches.Fault.empty() ? MB_ICONINFORMATION : MB_ICONSTOP));
        code = switches.Fault.empty() ? ExitSuccess : ExitBadCommandLine;
    } else {
        TUninstallSetting setting = SystemUninstallSetting();
        setting.Unattended = unattended;
        code = RunUninstall(setting);
    }
    return LogRunEnd(code);
}
