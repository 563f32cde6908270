#include "runtime/error_report.h"

#include <windows.h>

#include <new>
#include <string>

#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/run_log.h"
#include "runtime/user_messages.h"

namespace {

// Base name of the module whose image holds Address; the program's own file for none.
std::string ModuleNameOf(const void* Address) {
    HMODULE module = nullptr;
    if (Address != nullptr &&
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(Address), &module))
        module = nullptr;
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    const std::string full(path, length < MAX_PATH ? length : MAX_PATH);
    const auto slash = full.find_last_of("\\/:");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

TFatalErrorCleanUp FatalErrorCleanUp = nullptr;
int FatalExitCode = 1;

// Before the box, not after it: the box waits for a person, and whatever ends the process
// meanwhile (a logoff, the task manager, a second click on the setup's icon) must find the
// earlier files back in place. The clean-up is taken out first so that an error raised
// from inside it cannot run it a second time.
void CleanUpBeforeTheEnd() noexcept {
    const TFatalErrorCleanUp cleanUp = FatalErrorCleanUp;
    FatalErrorCleanUp = nullptr;
    CloseAllOpenFiles();
    if (cleanUp != nullptr) cleanUp();
}

struct Report {
    std::string ClassName = "Exception";
    std::string Message = "Unknown error";
    const void* Address = nullptr;
};

Report Describe(const std::exception_ptr& Error) {
    Report report;
    if (!Error) return report;
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& e) {
        report = {e.ClassName(), e.Message(), e.Address};
    } catch (const std::bad_alloc&) {
        const EOutOfMemory e;
        report = {e.ClassName(), e.Message(), nullptr};
    } catch (const std::exception& e) {
        report.Message = e.what();
    } catch (...) {
    }
    return report;
}

}  // namespace

void SetFatalErrorCleanUp(TFatalErrorCleanUp CleanUp) noexcept { FatalErrorCleanUp = CleanUp; }

void SetFatalExitCode(int Code) noexcept { FatalExitCode = Code; }

void ReportUnhandledException(std::exception_ptr Error) noexcept {
    CleanUpBeforeTheEnd();
    // Nothing may escape from here: a failure to build the text still ends the process.
    try {
        const Report report = Describe(Error);
        const std::string text = FormatExceptionReport(report.ClassName.c_str(), ModuleNameOf(report.Address),
                                                       report.Address, report.Message);
        ShowMessage(nullptr, text, "Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    } catch (...) {
        MessageBoxA(nullptr, "Out of memory", "Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
    ExitProcess(static_cast<UINT>(LogRunEnd(FatalExitCode)));
}
