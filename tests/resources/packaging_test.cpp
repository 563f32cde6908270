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

    // A manifest the loader cannot read stops the program before it starts.
    ACTCTXA context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE handle = CreateActCtxA(&context);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ReleaseActCtx(handle);
}

INSTANTIATE_TEST_SUITE_P(Programs, Packaging, testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<Packaged>& info) {
                             std::string name = info.param.OriginalFilename;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
