// The packaging resources that quorbel_packaging_resources() gives a program: the version
// information as Explorer shows it, and an application manifest that the loader accepts.
// Checked on this test program itself and on every program we ship.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Packaged {
    std::string Path;  // empty: this program
    const char* Description;
    const char* OriginalFilename;
    const char* Level;
};

void PrintTo(const Packaged& Program, std::ostream* Out) { *Out << Program.OriginalFilename; }

std::vector<Packaged> Programs() {
    std::vector<Packaged> programs = {{"", "Quorbel packaging check", "packaging_test.exe", "asInvoker"}};
#ifdef QUORBEL_SETUP_EXE
    programs.push_back({QUORBEL_SETUP_EXE, "Quorbel Setup", "setup.exe", "requireAdministrator"});
#endif
#ifdef QUORBEL_TAMRISK_EXE
    programs.push_back({QUORBEL_TAMRISK_EXE, "Quorbel - Tamrisk", "Tamrisk.Exe", "asInvoker"});
#endif
#ifdef QUORBEL_UNINSTAL_EXE
    programs.push_back({QUORBEL_UNINSTAL_EXE, "Quorbel Uninstall", "UnInstal.Exe", "requireAdministrator"});
#endif
    return programs;
}

std::string PathOf(const Packaged& Program) {
    if (!Program.Path.empty()) return Program.Path;
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string VersionString(const std::vector<char>& Info, const char* Name) {
    struct Translation {
        WORD Language, CodePage;
    }* translations = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(Info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation))
        return "<no translation>";
    char key[128];
    wsprintfA(key, "\\StringFileInfo\\%04x%04x\\%s", translations->Language, translations->CodePage, Name);
    char* value = nullptr;
    if (!VerQueryValueA(Info.data(), key, reinterpret_cast<void**>(&value), &size)) return "<missing>";
    return std::string(value);
}

BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR Count) {
    ++*reinterpret_cast<int*>(Count);
    return TRUE;
}

class Packaging : public testing::TestWithParam<Packaged> {};

TEST_P(Packaging, VersionInformation) {
    const std::string path = PathOf(GetParam());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << path << " has no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    char version[64];
    wsprintfA(version, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    EXPECT_STREQ(version, QUORBEL_VERSION);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    EXPECT_EQ(VersionString(info, "CompanyName"), "Halderon Software Ltd.");
    EXPECT_EQ(VersionString(info, "ProductName"), "Quorbel");
    EXPECT_EQ(VersionString(info, "FileDescription"), GetParam().Description);
    EXPECT_EQ(VersionString(info, "OriginalFilename"), GetParam().OriginalFilename);
    EXPECT_EQ(VersionString(info, "FileVersion"), QUORBEL_VERSION);
    EXPECT_EQ(VersionString(info, "ProductVersion"), QUORBEL_VERSION);
}

TEST_P(Packaging, ManifestTheLoaderAccepts) {
    const std::string path = PathOf(GetParam());
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << path;
    // The loader reads the manifest with id 1; a second one would be a toolchain default.
    int count = 0;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(24), CountName, reinterpret_cast<LONG_PTR>(&count));
    EXPECT_EQ(count, 1);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
    ASSERT_NE(found, nullptr) << path << " has no manifest";
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                               SizeofResource(module, found));
    FreeLibrary(module);

    EXPECT_NE(manifest.find(std::string("level=\"") + GetParam().Level + "\""), std::string::npos) << manifest;
    // Vista, 7, 8, 8.1 and 10/11.
    for (const char* os : {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + os + "\"/>"), std::string::npos) << os;
    }

    // Drawn at the screen's DPI, not stretched by the system: per monitor (v2) where the
    // system has it, system-aware before that; the system's visual styles (common controls 6).
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                            "PerMonitorV2, System</dpiAwareness>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
        << manifest;

    // A manifest the loader cannot read stops the program before it starts.
    ACTCTXA context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE handle = CreateActCtxA(&context);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    // The loader reads the awareness the way the system does at the program's start.
    using TQuerySettings = BOOL(WINAPI*)(DWORD, HANDLE, const WCHAR*, const WCHAR*, WCHAR*, SIZE_T, SIZE_T*);
    const auto querySettings = reinterpret_cast<TQuerySettings>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryActCtxSettingsW")));
    if (querySettings != nullptr) {
        WCHAR awareness[64] = {};
        SIZE_T written = 0;
        EXPECT_TRUE(querySettings(0, handle, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
                                  awareness, ARRAYSIZE(awareness), &written));
        EXPECT_EQ(std::wstring(awareness), L"PerMonitorV2, System");
    }
    ReleaseActCtx(handle);
}

// This program carries the same manifest as the shipped ones: what it gets, they get.
TEST(PackagingEffect, TheProgramRunsPerMonitorV2Aware) {
    using TGetContext = HANDLE(WINAPI*)();
    using TEqual = BOOL(WINAPI*)(HANDLE, HANDLE);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    const auto getContext = reinterpret_cast<TGetContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto equal = reinterpret_cast<TEqual>(
        reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
    if (getContext == nullptr || equal == nullptr) GTEST_SKIP() << "this system has no per-monitor awareness";
    using TAwareness = int(WINAPI*)(HANDLE);
    const auto awareness = reinterpret_cast<TAwareness>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    ASSERT_NE(awareness, nullptr);
    // DPI_AWARENESS_PER_MONITOR_AWARE, which version 2 of it is too.
    EXPECT_EQ(awareness(getContext()), 2) << "context " << getContext();
    (void)equal;
}

TEST(PackagingEffect, TheControlsComeFromCommonControls6) {
    // The button class is redirected through the manifest's dependency to common controls 6,
    // which the system loads from its side-by-side store. (Wine's comctl32 reports version 5
    // from DllGetVersion even as version 6, so the place is what is compared.)
    HWND button = CreateWindowExA(0, "BUTTON", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    DestroyWindow(button);
    HMODULE comctl = GetModuleHandleA("comctl32.dll");
    ASSERT_NE(comctl, nullptr) << "no common controls loaded for the button";
    char path[MAX_PATH] = {};
    GetModuleFileNameA(comctl, path, MAX_PATH);
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    EXPECT_NE(lower.find("\\winsxs\\"), std::string::npos) << path;
    EXPECT_NE(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6."), std::string::npos) << path;
}

INSTANTIATE_TEST_SUITE_P(Programs, Packaging, testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<Packaged>& info) {
                             std::string name = info.param.OriginalFilename;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
