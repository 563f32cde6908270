// The product is started with the rights of the user at the desktop: as a child of the
// desktop's shell, when there is one; an elevated process without a shell that can be the
// parent starts nothing; one that is not elevated starts it as before. A stand-in shell
// (this program started with "shell") claims the shell window, and a stand-in product
// reports its parent. Wine runs every program elevated (TokenElevation 1,
// TokenElevationTypeFull), with or without a manifest, and its desktop has no shell window.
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

bool Elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    DWORD elevated = 0, length = 0;
    const BOOL known = GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(20), &elevated,
                                           sizeof elevated, &length);
    CloseHandle(token);
    return known && elevated != 0;
}

// Starts the stand-in product (or Program) from a scratch folder; the process that started
// it, or 0 when nothing reported within Wait milliseconds.
DWORD ParentOfStartedProduct(TProductStart& How, const std::string& Program = "", int Wait = 10000) {
    const fs::path scratch = fs::temp_directory_path() / ("quorbel-start-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string program = Program.empty() ? FolderOf(OwnPath()) + "\\product_stand_in.exe" : Program;
    How = StartProduct(program, scratch.string(), nullptr);
    DWORD parent = 0;
    for (int i = 0; i < Wait / 50 && parent == 0; ++i) {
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

TEST(ProductStart, WithoutAShellOnlyWhenNotElevated) {
    if (GetShellWindow() != nullptr) GTEST_SKIP() << "this desktop has a shell of its own";
    TProductStart how = TProductStart::Failed;
    if (Elevated()) {
        // Elevated and no shell: nothing may start with this process's token.
        EXPECT_EQ(PlannedProductStart(), TStartWay::NotStarted);
        EXPECT_EQ(ParentOfStartedProduct(how, "", 3000), 0u) << "nothing started";
        EXPECT_EQ(how, TProductStart::NotStarted);
    } else {
        EXPECT_EQ(PlannedProductStart(), TStartWay::Directly);
        EXPECT_EQ(ParentOfStartedProduct(how), GetCurrentProcessId());
        EXPECT_EQ(how, TProductStart::Directly);
    }
}

// The start under the shell fails (here: no such program): no fall-back to this process,
// which would have failed as ShellExecute's Failed.
TEST(ProductStart, NoFallBackWhenTheStartUnderTheShellFails) {
    if (GetShellWindow() != nullptr) GTEST_SKIP() << "this desktop has a shell of its own";
    StandInShell shell;
    ASSERT_NE(GetShellWindow(), nullptr) << "the stand-in shell could not claim the shell window";
    if (!Elevated()) GTEST_SKIP() << "this process is not elevated, so it starts the product itself";
    EXPECT_EQ(PlannedProductStart(), TStartWay::UnderShell);
    TProductStart how = TProductStart::Failed;
    EXPECT_EQ(ParentOfStartedProduct(how, FolderOf(OwnPath()) + "\\no_such_program.exe", 1000), 0u);
    EXPECT_EQ(how, TProductStart::NotStarted);
}

// A shell window of this very process is no desktop user's shell.
TEST(ProductStart, NotUnderAShellWindowOfItsOwn) {
    if (GetShellWindow() != nullptr) GTEST_SKIP() << "this desktop has a shell of its own";
    if (!Elevated()) GTEST_SKIP() << "this process is not elevated, so it starts the product itself";
    using TSetShellWindow = BOOL(WINAPI*)(HWND);
    auto setShell = reinterpret_cast<TSetShellWindow>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetShellWindow"));
    HWND window = CreateWindowExA(0, "STATIC", "own shell", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    if (setShell == nullptr || !setShell(window)) {
        DestroyWindow(window);
        GTEST_SKIP() << "SetShellWindow is refused here";
    }
    EXPECT_EQ(DesktopShellProcess(), 0u);
    EXPECT_EQ(PlannedProductStart(), TStartWay::NotStarted);
    TProductStart how = TProductStart::Failed;
    EXPECT_EQ(ParentOfStartedProduct(how, "", 3000), 0u);
    EXPECT_EQ(how, TProductStart::NotStarted);
    DestroyWindow(window);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "shell") return RunShell();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
