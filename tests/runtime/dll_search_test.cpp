// A DLL planted beside the program, or in its current directory, is loaded by bare name
// until RestrictDllSearch runs, and never after. Each case runs in a child process (this
// program started with "child"), since the limit holds for the rest of a process's life.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/dll_search.h"

namespace {

// The child's exit codes.
enum : DWORD { kLoaded = 0, kNotFound = 1, kOtherError = 2, kNotRestricted = 3 };

int RunChild(bool Restrict) {
    if (Restrict && !RestrictDllSearch()) return kNotRestricted;
    if (LoadLibraryA("planted.dll") != nullptr) return kLoaded;
    return GetLastError() == ERROR_MOD_NOT_FOUND ? kNotFound : kOtherError;
}

std::string OwnPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string FolderOf(const std::string& Path) { return Path.substr(0, Path.find_last_of('\\')); }

bool Exists(const std::string& Path) { return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs Program as the child, in Directory, and returns its exit code.
DWORD StartChild(const std::string& Program, bool Restrict, const std::string& Directory) {
    std::string commandLine = "\"" + Program + "\" child" + (Restrict ? " restrict" : "");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Directory.c_str(),
                        &startup, &child)) {
        ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
        return 99;
    }
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << commandLine << " did not end within 60 s";
        TerminateProcess(child.hProcess, 98);
        WaitForSingleObject(child.hProcess, 5000);
    }
    DWORD code = 99;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return code;
}

// A scratch folder with two subfolders: "bin", for a copy of this program without the DLL,
// and "cwd", for a DLL that only the current directory offers.
class ScratchFolder {
public:
    ScratchFolder() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        Root = std::string(temp) + "quorbel-dll-search-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(Root.c_str(), nullptr);
        CreateDirectoryA(Bin().c_str(), nullptr);
        CreateDirectoryA(Cwd().c_str(), nullptr);
    }
    ~ScratchFolder() {
        for (const std::string& file : Files) DeleteFileA(file.c_str());
        RemoveDirectoryA(Bin().c_str());
        RemoveDirectoryA(Cwd().c_str());
        RemoveDirectoryA(Root.c_str());
    }
    std::string Bin() const { return Root + "\\bin"; }
    std::string Cwd() const { return Root + "\\cwd"; }
    bool Copy(const std::string& From, const std::string& To) {
        Files.push_back(To);
        return CopyFileA(From.c_str(), To.c_str(), FALSE) != FALSE;
    }
    std::string Root;

private:
    std::vector<std::string> Files;
};

TEST(DllSearch, APlantedDllIsLoadedByBareNameOnlyUntilTheSearchIsRestricted) {
    const std::string program = OwnPath();
    const std::string planted = FolderOf(program) + "\\planted.dll";
    ASSERT_TRUE(Exists(planted)) << planted << " should be built beside the test program";
    ScratchFolder scratch;
    const std::string copy = scratch.Bin() + "\\dll_search_test.exe";
    ASSERT_TRUE(scratch.Copy(program, copy));
    ASSERT_TRUE(scratch.Copy(planted, scratch.Cwd() + "\\planted.dll"));

    struct Case {
        const char* Where;
        std::string Program;    // the DLL beside it, or not
        std::string Directory;  // its current directory: the DLL there, or not
        bool Restrict;
        DWORD Expected;
    };
    const Case cases[] = {
        // Without the limit both places are searched: the planted DLL is found and loaded.
        {"beside the program", program, scratch.Root, false, kLoaded},
        {"in the current directory", copy, scratch.Cwd(), false, kLoaded},
        {"beside the program", program, scratch.Root, true, kNotFound},
        {"in the current directory", copy, scratch.Cwd(), true, kNotFound},
        {"beside the program and in the current directory", program, FolderOf(program), true, kNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartChild(c.Program, c.Restrict, c.Directory), c.Expected)
            << "planted.dll " << c.Where << (c.Restrict ? ", after RestrictDllSearch" : ", no limit")
            << " (0 loaded, 1 not found, 2 other error, 3 RestrictDllSearch reported no limit)";
    }
}

TEST(DllSearch, AfterTheLimitSystemDllsStillLoadByNameAndAnyDllByFullPath) {
    ASSERT_TRUE(RestrictDllSearch());
    ASSERT_EQ(GetModuleHandleA("planted.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("planted.dll"), nullptr);
    // Not imported by this program, so it comes from the system folder now.
    ASSERT_EQ(GetModuleHandleA("version.dll"), nullptr);
    EXPECT_NE(LoadLibraryA("version.dll"), nullptr);
    // An explicit path is not a search: the program can still load a DLL it means to load.
    HMODULE planted = LoadLibraryA((FolderOf(OwnPath()) + "\\planted.dll").c_str());
    ASSERT_NE(planted, nullptr);
    auto marker = reinterpret_cast<int (*)()>(GetProcAddress(planted, "PlantedMarker"));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker(), 0x5151);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "child") == 0)
        return RunChild(argc >= 3 && std::strcmp(argv[2], "restrict") == 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
