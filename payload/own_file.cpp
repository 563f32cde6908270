#include "payload/own_file.h"

#include <stdexcept>
#include <vector>

#include "product/setup_config.h"
#include "runtime/system_error.h"

namespace {

HANDLE Held = INVALID_HANDLE_VALUE;
DWORD OpenError = ERROR_SUCCESS;
bool Opened = false;
std::string HeldPath;
bool Judged = false;
std::string Judgement;

using TNtAreMappedFilesTheSame = LONG(NTAPI*)(PVOID, PVOID);
constexpr LONG StatusSuccess = 0;
constexpr LONG StatusNotSameDevice = static_cast<LONG>(0xC00000D4);

// The failure of a read, carried out of the portable comparison.
struct TReadFailure : std::runtime_error {
    TReadFailure(const char* What, DWORD Code) : std::runtime_error(What), Error(Code) {}
    DWORD Error;
};

void ReadFileAt(HANDLE File, uint64_t At, void* Buffer, size_t Bytes) {
    auto* to = static_cast<uint8_t*>(Buffer);
    while (Bytes > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(At);
        at.OffsetHigh = static_cast<DWORD>(At >> 32);
        const DWORD ask = Bytes > (1u << 20) ? (1u << 20) : static_cast<DWORD>(Bytes);
        DWORD got = 0;
        if (!ReadFile(File, to, ask, &got, &at)) throw TReadFailure("file", GetLastError());
        if (got == 0) throw TReadFailure("file", ERROR_HANDLE_EOF);
        to += got;
        At += got;
        Bytes -= got;
    }
}

// Asks the system whether the image and a view of File are of one file. Windows compares the
// files behind both views (NtAreMappedFilesTheSame, which its loader uses for the same
// question); Wine compares the Unix files (device and inode).
TFileIdentity AskIdentity(HANDLE File, HMODULE Image) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto same = ntdll == nullptr ? nullptr
                                 : reinterpret_cast<TNtAreMappedFilesTheSame>(
                                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtAreMappedFilesTheSame")));
    if (same == nullptr) return TFileIdentity::Unknown;
    HANDLE mapping = CreateFileMappingA(File, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return TFileIdentity::Unknown;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    TFileIdentity identity = TFileIdentity::Unknown;
    if (view != nullptr) {
        const LONG status = same(Image, view);
        if (status == StatusSuccess) identity = TFileIdentity::Same;
        if (status == StatusNotSameDevice) identity = TFileIdentity::Different;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return identity;
}

std::string Narrow(const std::wstring& Wide) {
    if (Wide.empty()) return "";
    const int bytes = WideCharToMultiByte(CP_ACP, 0, Wide.c_str(), static_cast<int>(Wide.size()), nullptr, 0, nullptr,
                                          nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, Wide.c_str(), static_cast<int>(Wide.size()), text.data(), bytes, nullptr,
                            nullptr);
    return text;
}

}  // namespace

void OpenOwnFile() noexcept {
    if (Opened) return;
    Opened = true;
    try {
        // The wide path: an ANSI one may stand a "?" for a letter outside the code page and
        // so name no file, or another one.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) {
                OpenError = GetLastError();
                return;
            }
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2);  // truncated: a long path
        }
        // Others may read it, nothing more: no write, no delete (and so no rename) while held.
        Held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (Held == INVALID_HANDLE_VALUE) OpenError = GetLastError();
        HeldPath = Narrow(path);
    } catch (...) {
        // Out of memory before the first page: judged as a file that could not be opened.
        if (Held == INVALID_HANDLE_VALUE && OpenError == ERROR_SUCCESS) OpenError = ERROR_NOT_ENOUGH_MEMORY;
    }
}

HANDLE OwnFileHandle() { return Held; }

const std::string& OwnFilePath() { return HeldPath; }

TOwnFileEvidence CompareWithRunningImage(HANDLE File, bool AskSystem) {
    return CompareWithImage(File, GetModuleHandleA(nullptr), AskSystem);
}

TOwnFileEvidence CompareWithImage(HANDLE File, HMODULE Module, bool AskSystem) {
    TOwnFileEvidence evidence;
    const auto* image = reinterpret_cast<const uint8_t*>(Module);
    if (AskSystem) evidence.Identity = AskIdentity(File, Module);
    if (evidence.Identity == TFileIdentity::Different) {
        evidence.Fault = "it is another file than the one the program was started from";
        return evidence;
    }
    try {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(File, &size)) throw TReadFailure("file", GetLastError());
        // The mapped image's own size; its pages are read through ReadProcessMemory, which
        // answers an unreadable page with an error rather than a fault.
        uint64_t imageBytes = 0;
        auto readImage = [image](uint64_t At, void* Buffer, size_t Bytes) {
            SIZE_T got = 0;
            if (!ReadProcessMemory(GetCurrentProcess(), image + At, Buffer, Bytes, &got) || got != Bytes)
                throw TReadFailure("image", GetLastError());
        };
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
        imageBytes = nt->OptionalHeader.SizeOfImage;
        evidence.Fault = CompareFileWithImage(
            [File](uint64_t At, void* Buffer, size_t Bytes) { ReadFileAt(File, At, Buffer, Bytes); },
            static_cast<uint64_t>(size.QuadPart), readImage, imageBytes, reinterpret_cast<uintptr_t>(image),
            &evidence.Compared);
    } catch (const TReadFailure& failure) {
        evidence.Fault = std::string(failure.what()) == "image"
                             ? "the running program's image cannot be read (" + SystemErrorText(failure.Error) + ")"
                             : "it cannot be read (" + SystemErrorText(failure.Error) + ")";
    }
    return evidence;
}

std::string OwnFileRefusal(const std::string& Path, DWORD OpenError, const std::string& Fault) {
    const std::string named = Path.empty() ? std::string("its own file") : "its own file, " + Path + ",";
    const std::string why = OpenError != ERROR_SUCCESS
                                ? " cannot be opened so that no other program can change it (" +
                                      SystemErrorText(OpenError) + ")"
                                : " is not the program that is running (" + Fault + ")";
    return std::string(ProductName) + " Setup cannot go on, because " + named + why + "; nothing has been installed.";
}

std::string JudgeOwnFile() {
    if (!Opened) return OwnFileRefusal(HeldPath, ERROR_INVALID_HANDLE, "");  // not judged yet: nothing held
    if (Judged) return Judgement;
    Judged = true;
    if (Held == INVALID_HANDLE_VALUE) {
        Judgement = OwnFileRefusal(HeldPath, OpenError != ERROR_SUCCESS ? OpenError : ERROR_INVALID_HANDLE, "");
        return Judgement;
    }
    const TOwnFileEvidence evidence = CompareWithRunningImage(Held);
    if (!evidence.Fault.empty()) Judgement = OwnFileRefusal(HeldPath, ERROR_SUCCESS, evidence.Fault);
    return Judgement;
}
