// The product is started with the rights of the user at the desktop: as a child of the
// desktop's shell, when there is one; otherwise as before. A stand-in shell (this program
// started with "shell") claims the shell window, and a stand-in product reports its parent.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "integration/product_start.h"

namespace fs = std::filesystem;

namespace {

std::string OwnPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string FolderOf(const std::string& Path) { return Path.substr(0, Path.find_last_of('\\')); }

// The stand-in shell: a window that claims to be the shell's, until it is closed.
int RunShell() {
    using TSetShellWindow = BOOL(WINAPI*)(HWND);
    auto setShell = reinterpret_cast<TSetShellWindow>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetShellWindow"));
    HWND window = CreateWindowExA(0, "STATIC", "stand-in shell", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    if (setShell == nullptr || window == nullptr || !setShell(window)) return 2;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_CLOSE || (message.hwnd == window && message.message == WM_USER)) break;
        DispatchMessageA(&message);
    }
    DestroyWindow(window);
    return 0;
}

class StandInShell {
public:
    StandInShell() {
        std::string commandLine = "\"" + OwnPath() + "\" shell";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &Process))
            return;
        for (int i = 0; i < 200 && GetShellWindow() == nullptr; ++i) {
            if (WaitForSingleObject(Process.hProcess, 50) == WAIT_OBJECT_0) break;
        }
    }
    ~StandInShell() {
        if (Process.hProcess == nullptr) return;
        if (HWND shell = GetShellWindow()) PostMessageA(shell, WM_USER, 0, 0);
        if (WaitForSingleObject(Process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(Process.hProcess, 1);
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);
    }
    DWORD Id() const { return Process.dwProcessId; }
    PROCESS_INFORMATION Process = {};
};

// Starts the stand-in product from a scratch folder; the process that started it, or 0.
DWORD ParentOfStartedProduct(TProductStart& How) {
    const fs::path scratch = fs::temp_directory_path() / ("quorbel-start-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string program = FolderOf(OwnPath()) + "\\product_stand_in.exe";
    How = StartProduct(program, scratch.string(), nullptr);
    DWORD parent = 0;
    for (int i = 0; i < 200 && parent == 0; ++i) {
        std::ifstream report(scratch / "started.txt");
        if (!(report >> parent)) Sleep(50);
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return parent;
}

}  // namespace

TEST(ProductStart, ThroughTheDesktopsShellWhenThereIsOne) {
    if (GetShellWindow() != nullptr) GTEST_SKIP() << "this desktop has a shell of its own";
    StandInShell shell;
    ASSERT_NE(GetShellWindow(), nullptr) << "the stand-in shell could not claim the shell window";
    // Only an elevated setup hands the product to the shell; Wine runs its programs elevated.
    if (DesktopShellProcess() == 0) GTEST_SKIP() << "this process is not elevated, so it starts the product itself";
    EXPECT_EQ(DesktopShellProcess(), shell.Id());
    TProductStart how = TProductStart::Failed;
    EXPECT_EQ(ParentOfStartedProduct(how), shell.Id()) << "the product must be the shell's child, with its token";
    EXPECT_EQ(how, TProductStart::ThroughShell);
}

TEST(ProductStart, AsBeforeWithoutAShell) {
    if (GetShellWindow() != nullptr) GTEST_SKIP() << "this desktop has a shell of its own";
    TProductStart how = TProductStart::Failed;
    EXPECT_EQ(ParentOfStartedProduct(how), GetCurrentProcessId());
    EXPECT_EQ(how, TProductStart::Directly);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "shell") return RunShell();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
