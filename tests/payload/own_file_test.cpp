// The program's own file, held from its first act, under Wine: this test program's own file
// is the running image's; other files are not (a copy with a code byte changed, another
// program, and, where the system can tell files apart, an exact copy); while held, nobody
// can write, rename or delete it through Windows.
#include "payload/own_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload/catalog.h"
#include "runtime/errors.h"
#include "runtime/system_error.h"
#include "tests/support/program_fixture.h"

namespace {

std::string ModulePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::vector<uint8_t> ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScratchProgram {
public:
    explicit ScratchProgram(const std::vector<uint8_t>& Bytes) {
        char folder[MAX_PATH];
        GetTempPathA(sizeof folder, folder);
        static int serial = 0;
        Path = std::string(folder) + "quorbel-own-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++serial) + ".exe";
        std::ofstream out(Path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    ~ScratchProgram() {
        if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
        DeleteFileA(Path.c_str());
    }
    HANDLE Open() {
        File = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        return File;
    }
    std::string Path;
    HANDLE File = INVALID_HANDLE_VALUE;
};

const char* Named(TFileIdentity Identity) {
    switch (Identity) {
    case TFileIdentity::Same: return "same";
    case TFileIdentity::Different: return "different";
    case TFileIdentity::Unknown: break;
    }
    return "unknown";
}

// The file offset of the first byte of this program's first executable section.
size_t FirstCodeByte(const std::vector<uint8_t>& Program) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Program.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(Program.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0) return section->PointerToRawData + 100;
    return 0;
}

}  // namespace

TEST(OwnFile, TheRunningProgramsOwnFileIsItsImage) {
    OpenOwnFile();
    ASSERT_NE(OwnFileHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OwnFilePath(), ModulePath());
    const TOwnFileEvidence evidence = CompareWithRunningImage(OwnFileHandle());
    EXPECT_EQ(evidence.Fault, "");
    EXPECT_NE(evidence.Identity, TFileIdentity::Different);
    EXPECT_GE(evidence.Compared.CodeSections, 1u);
    EXPECT_GT(evidence.Compared.SectionBytes, 0u);
    // Also without asking the system: the bytes alone.
    const TOwnFileEvidence bytes = CompareWithRunningImage(OwnFileHandle(), false);
    EXPECT_EQ(bytes.Fault, "");
    EXPECT_EQ(JudgeOwnFile(), "");
    std::printf("identity: %s; compared %llu header bytes, %zu sections (%zu with code), %llu bytes, %zu relocated "
                "words, %llu bytes the loader writes left out; image at %p\n",
                Named(evidence.Identity), static_cast<unsigned long long>(evidence.Compared.HeaderBytes),
                evidence.Compared.Sections, evidence.Compared.CodeSections,
                static_cast<unsigned long long>(evidence.Compared.SectionBytes), evidence.Compared.Relocated,
                static_cast<unsigned long long>(evidence.Compared.LeftOut), static_cast<void*>(GetModuleHandleA(nullptr)));
}

TEST(OwnFile, WhileHeldNobodyWritesRenamesOrDeletesIt) {
    OpenOwnFile();
    ASSERT_NE(OwnFileHandle(), INVALID_HANDLE_VALUE);
    const std::string own = ModulePath();
    HANDLE writer = CreateFileA(own.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    const std::string aside = own + ".renamed";
    const BOOL moved = MoveFileA(own.c_str(), aside.c_str());
    const DWORD moveError = GetLastError();
    if (moved) MoveFileA(aside.c_str(), own.c_str());  // put it back for the other tests
    EXPECT_FALSE(moved);
    EXPECT_EQ(moveError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA(own.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(OwnFile, ACopyWithACodeByteChangedIsNotTheImage) {
    std::vector<uint8_t> bytes = ReadAll(ModulePath());
    const size_t at = FirstCodeByte(bytes);
    ASSERT_GT(at, 0u);
    bytes[at] ^= 0x55;
    ScratchProgram changed(bytes);
    ASSERT_NE(changed.Open(), INVALID_HANDLE_VALUE);
    const TOwnFileEvidence evidence = CompareWithRunningImage(changed.File, false);
    EXPECT_NE(evidence.Fault.find("differs from the running program's at file offset"), std::string::npos)
        << evidence.Fault;
    EXPECT_NE(CompareWithRunningImage(changed.File).Fault, "");
}

TEST(OwnFile, AnotherProgramIsNotTheImage) {
    ScratchProgram other(program_fixture::MinimalProgram(4096));
    ASSERT_NE(other.Open(), INVALID_HANDLE_VALUE);
    EXPECT_NE(CompareWithRunningImage(other.File, false).Fault, "");
    EXPECT_NE(CompareWithRunningImage(other.File).Fault, "");
    ScratchProgram text(std::vector<uint8_t>(3000, 'x'));
    ASSERT_NE(text.Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CompareWithRunningImage(text.File, false).Fault, "it is not a Windows program");
    EXPECT_NE(CompareWithRunningImage(text.File).Fault, "");
}

TEST(OwnFile, AnImageMovedByTheLoaderMatchesItsFileWithItsRelocations) {
    // Two copies of one DLL under two names: the second cannot lie at the preferred base, so
    // the system's loader moves it and applies its base relocations, some of them in its
    // read-only data. (Wine maps a program file loaded as a library away from its base
    // without relocating it, so a DLL it is.)
    const std::vector<uint8_t> dll = ReadAll(QUORBEL_MOVED_IMAGE_DLL);
    ASSERT_FALSE(dll.empty()) << QUORBEL_MOVED_IMAGE_DLL;
    ScratchProgram first(dll), second(dll);
    HMODULE atBase = LoadLibraryA(first.Path.c_str());
    HMODULE moved = LoadLibraryA(second.Path.c_str());
    ASSERT_NE(atBase, nullptr);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, atBase);
    ASSERT_NE(first.Open(), INVALID_HANDLE_VALUE);
    ASSERT_NE(second.Open(), INVALID_HANDLE_VALUE);
    for (HMODULE module : {atBase, moved}) {
        HANDLE file = module == atBase ? first.File : second.File;
        const TOwnFileEvidence evidence = CompareWithImage(file, module);
        std::printf("mapped at %p: identity %s, %zu relocated words, %llu bytes left out, fault \"%s\"\n",
                    static_cast<void*>(module), Named(evidence.Identity), evidence.Compared.Relocated,
                    static_cast<unsigned long long>(evidence.Compared.LeftOut), evidence.Fault.c_str());
        EXPECT_EQ(evidence.Fault, "");
        EXPECT_NE(evidence.Identity, TFileIdentity::Different);
    }
    EXPECT_GT(CompareWithImage(second.File, moved).Compared.Relocated, 0u);
    // The bytes of the one file against the other's image: the same bytes, so only the
    // identity tells them apart.
    EXPECT_EQ(CompareWithImage(first.File, moved, false).Fault, "");
    const TOwnFileEvidence crossed = CompareWithImage(first.File, moved);
    if (crossed.Identity != TFileIdentity::Unknown) {
        EXPECT_EQ(crossed.Identity, TFileIdentity::Different);
    }
    FreeLibrary(moved);
    FreeLibrary(atBase);
}

TEST(OwnFile, AnExactCopyIsToldApartWhereTheSystemCanTell) {
    ScratchProgram copy(ReadAll(ModulePath()));
    ASSERT_NE(copy.Open(), INVALID_HANDLE_VALUE);
    // Its bytes are the image's: only the file's identity tells it apart.
    EXPECT_EQ(CompareWithRunningImage(copy.File, false).Fault, "");
    const TOwnFileEvidence evidence = CompareWithRunningImage(copy.File);
    std::printf("an exact copy: identity %s, fault \"%s\"\n", Named(evidence.Identity), evidence.Fault.c_str());
    if (evidence.Identity == TFileIdentity::Unknown) {
        EXPECT_EQ(evidence.Fault, "");
        GTEST_SKIP() << "this system cannot tell whether two views are of one file";
    }
    EXPECT_EQ(evidence.Identity, TFileIdentity::Different);
    EXPECT_EQ(evidence.Fault, "it is another file than the one the program was started from");
}

TEST(OwnFile, TheRefusalIsOneSentenceThatNamesTheFile) {
    EXPECT_EQ(OwnFileRefusal("C:\\DL\\setup.exe", ERROR_SHARING_VIOLATION, ""),
              "Quorbel Setup cannot go on, because its own file, C:\\DL\\setup.exe, cannot be opened so that no other "
              "program can change it (" +
                  SystemErrorText(ERROR_SHARING_VIOLATION) + "); nothing has been installed.");
    EXPECT_EQ(OwnFileRefusal("C:\\DL\\setup.exe", ERROR_SUCCESS, "it is another file than the one the program was "
                                                                 "started from"),
              "Quorbel Setup cannot go on, because its own file, C:\\DL\\setup.exe, is not the program that is running "
              "(it is another file than the one the program was started from); nothing has been installed.");
}

TEST(OwnFile, TheCatalogIsReadThroughTheHeldFile) {
    // This test program carries no catalog: read through the held handle, it is refused as
    // having none, and the file named is the one held.
    OpenOwnFile();
    try {
        EXPECT_EQ(ReadCatalog(), "No catalog follows the program.");
    } catch (const EInOutError& error) {
        ADD_FAILURE() << "I/O error " << error.ErrorCode;
    }
    EXPECT_EQ(CatalogSourcePath, OwnFilePath());
    FreeCatalog();
}
