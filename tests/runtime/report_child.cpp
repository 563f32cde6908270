// Child process of the report test: a window procedure guarded like every callback of the
// program raises the error named on the command line while DispatchMessageA runs it.
#include <windows.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "runtime/error_report.h"
#include "runtime/file_io.h"

namespace {

const char* Kind = "";

void Raise() {
    if (std::strcmp(Kind, "io") == 0) {
        TFile volume;
        Reset(volume, "C:\\quorbel-report-child-missing.001");
    } else if (std::strcmp(Kind, "memory") == 0) {
        throw std::bad_alloc();
    } else if (std::strcmp(Kind, "std") == 0) {
        throw std::runtime_error("broken promise");
    } else if (std::strcmp(Kind, "unknown") == 0) {
        throw 42;
    }
}

LRESULT CALLBACK ChildWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    return GuardCallback([&]() -> LRESULT {
        if (Message == WM_APP) {
            Raise();
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(Window, Message, WParam, LParam);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) Kind = argv[1];
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ChildWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QuorbelReportChild";
    RegisterClassA(&windowClass);
    const HWND window = CreateWindowExA(0, "QuorbelReportChild", "child", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                        nullptr, windowClass.hInstance, nullptr);
    PostMessageA(window, WM_APP, 0, 0);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;  // only when nothing was raised
}
