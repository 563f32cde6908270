#include <windows.h>

#include <string>

#include "driver/setup_sequence.h"
#include "payload/own_file.h"
#include "product/setup_config.h"
#include "rules/exit_codes.h"
#include "runtime/dll_search.h"
#include "runtime/error_report.h"
#include "runtime/held_folder.h"
#include "runtime/run_log.h"
#include "runtime/user_messages.h"
#include "state/shared_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR CommandLine, int) {
    // The program's first act: its own file, held until the process ends so that nobody can
    // write, rename or replace it. Everything read from it later (catalog, check block, the
    // signature's place) goes through this handle; the instant before it is the only one in
    // which the file can still be swapped (docs/security.md). It loads no library.
    OpenOwnFile();
    // Elevated, from the download folder: a DLL planted beside setup.exe must not be loaded
    // by anything the setup or the system does on its behalf, so before anything else.
    RestrictDllSearch();
    // Where the system has it: no junction made by another user is followed for this process.
    EnableRedirectionGuard();
    // Errors the program does not handle (file, registry, memory) end here with the
    // runtime's report and exit code 1 (1603 unattended); every path of the sequence itself
    // ends with the code of its end.
    return GuardCallback([&] {
        Switches = ParseSetupSwitches(CommandLine != nullptr ? CommandLine : "");
        const bool unattended = UnattendedRun();
        // No window at all, or no message wanted: every message goes to the log only.
        MessagesSuppressed = Switches.SuppressMsgBoxes || Switches.Mode == TRunMode::VerySilent;
        if (unattended) SetFatalExitCode(ExitFailed);
        if (Switches.Log) {
            std::string fault;
            if (!OpenRunLog(Switches.LogFile, std::string(ProductName) + " Setup", fault)) {
                ShowMessage(nullptr, fault, ProductName, MB_OK | MB_ICONSTOP);
                return ExitBadCommandLine;
            }
        }
        LogRunStart(std::string(ProductName) + " Setup " + ProductVersion, CommandLine);
        if (!Switches.Fault.empty() || Switches.Help) {
            // Shown where a person runs the setup; unattended only logged. Nothing changes.
            if (unattended) MessagesSuppressed = true;
            const std::string text =
                (Switches.Fault.empty() ? std::string() : Switches.Fault + "\r\n\r\n") + SetupHelpText();
            ShowMessage(nullptr, text, (std::string(ProductName) + " Setup").c_str(),
                        MB_OK | (Switches.Fault.empty() ? MB_ICONINFORMATION : MB_ICONSTOP));
            return LogRunEnd(Switches.Fault.empty() ? ExitSuccess : ExitBadCommandLine);
        }
        // A file that cannot be held, or that is not the image that runs: one sentence, and
        // nothing is shown or changed before it.
        if (const std::string refusal = JudgeOwnFile(); !refusal.empty()) {
            ShowMessage(nullptr, refusal, ProductName, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
            return LogRunEnd(unattended ? ExitFailed : 0);
        }
        return LogRunEnd(RunSetup());
    });
}
