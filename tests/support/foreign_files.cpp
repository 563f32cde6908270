#include "tests/support/foreign_files.h"

#include <windows.h>

#include <gtest/gtest.h>

TFileIdentity FileIdentityOf(const std::string& Path) {
    TFileIdentity identity;
    const HANDLE file = CreateFileA(Path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info)) {
        identity.Volume = info.dwVolumeSerialNumber;
        identity.Index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
        identity.Size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
        identity.WriteTime = uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return identity;
}

void RunUnix(const std::string& Command, const std::vector<std::string>& Paths) {
    using TUnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    ASSERT_NE(unixName, nullptr) << "runs under Wine only";
    auto nameOf = [&](const std::string& Path) {
        const std::wstring wide(Path.begin(), Path.end());
        char* name = unixName(wide.c_str());
        std::string result = name != nullptr ? name : "";
        if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
        return result;
    };
    // Wine cannot wait for a Unix program it started: the command leaves a mark when done.
    static int serial = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string mark = std::string(temp) + "quorbel-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++serial) + ".done";
    std::string line = "/bin/sh -c \"" + Command;
    for (const std::string& path : Paths) {
        const std::string name = nameOf(path);
        ASSERT_FALSE(name.empty()) << path;
        line += " '" + name + "'";
    }
    line += "; touch '" + nameOf(mark) + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // For a Unix program Wine hands back no handles: the two values are whatever its own stack
    // held, and may name a handle of this process (its window station, say), so they are
    // neither closed nor used. Started suspended, Wine does not resume that value either.
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &process))
        << line;
    for (int waited = 0; waited < 200 && GetFileAttributesA(mark.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited) Sleep(50);
    EXPECT_NE(GetFileAttributesA(mark.c_str()), INVALID_FILE_ATTRIBUTES) << line << ": not done in 10 s";
    DeleteFileA(mark.c_str());
}
