// The runtime's file routines over kernel32, on real files of the Wine prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/file_io.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder under the temp path, named with the process id. The global
// FileMode is saved in SetUp and restored in TearDown. The two record files A and B are closed
// through the runtime if a test leaves them open.
class FileIoTest : public testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        Dir = std::string(temp) + "quorbel-file-io-" + std::to_string(GetCurrentProcessId());
        // Clears anything left by an earlier run that had the same process id, so that files such
        // as "x" start absent.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        SavedMode = FileMode;
    }
    void TearDown() override {
        FileMode = SavedMode;
        // Through the runtime, so that its list of open files stays true for the next test.
        for (TFile* file : {&A, &B})
            if (file->IsOpen()) {
                // CloseFile raises EInOutError on failure. An exception escaping TearDown would
                // hide the test's own result, so it is swallowed.
                try {
                    CloseFile(*file);
                } catch (...) {
                }
            }
        std::error_code ignored;
        // The error_code overload keeps a file that is still held from throwing out of TearDown.
        // Such a file is simply left behind.
        fs::remove_all(Dir, ignored);
    }

    std::string Path(const std::string& Name) const { return Dir + "\\" + Name; }

    std::string Make(const std::string& Name, const std::string& Content) const {
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before the runtime opens the file.
        std::ofstream(Path(Name), std::ios::binary) << Content;
        return Path(Name);
    }

    static std::string Content(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string Dir;
    // Overwritten in SetUp. The initial value matters only if TearDown runs without SetUp.
    int SavedMode = 2;
    TFile A, B;
};

// Runs Operation and returns the runtime code it raised, 0 when it raised nothing.
template <class Operation>
int RaisedCode(Operation&& operation, std::string* Message = nullptr) {
    try {
        operation();
    } catch (const EInOutError& error) {
        if (Message) *Message = error.Message();
        return error.ErrorCode;
    }
    return 0;
}

TEST_F(FileIoTest, ResetHonoursTheOpenMode) {
    struct Case {
        int Mode;
        int ReadCode, WriteCode;
        const char* After;  // a read of one byte, then a write of "X", each where permitted
    };
    // Mode 0 reads but refuses the write with code 5. Mode 1 refuses the read, so the write lands
    // at offset 0 and gives "X123456789". Mode 2 reads one byte, which moves the position to 1, so
    // the write replaces '1' and gives "0X23456789".
    const Case cases[] = {{0, 0, 5, "0123456789"}, {1, 5, 0, "X123456789"}, {2, 0, 0, "0X23456789"}};
    for (const auto& c : cases) {
        // The file is remade for each case, so every mode starts from the same ten bytes.
        const std::string path = Make("mode.bin", "0123456789");
        FileMode = c.Mode;
        Reset(A, path);
        char byte = 0;
        std::string message;
        EXPECT_EQ(RaisedCode([&] { BlockRead(A, &byte, 1); }, &message), c.ReadCode) << "mode " << c.Mode;
        if (c.ReadCode == 5) {
            EXPECT_EQ(message, "File access denied");
        }
        EXPECT_EQ(RaisedCode([&] { BlockWrite(A, "X", 1); }), c.WriteCode) << "mode " << c.Mode;
        if (c.Mode == 0) {
            // Windows says 5, Wine 87: the code is the system's; that it fails is what counts.
            EXPECT_NE(RaisedCode([&] { Truncate(A); }), 0) << "a read-only file is not cut";
        }
        // The file is closed before its content is read, so the written bytes are on disk and the
        // handle no longer blocks the read.
        CloseFile(A);
        EXPECT_EQ(Content(path), c.After) << "mode " << c.Mode;
    }
}

TEST_F(FileIoTest, ResetFailuresCarryTheirCodes) {
    // Opening a folder as a record file must fail with 5, not as not-found.
    fs::create_directories(Path("folder"));
    struct Case {
        std::string Path;
        int Code;
        const char* Message;
    };
    const Case cases[] = {
        {Path("missing.001"), 2, "File not found"},
        {Path("no-such-dir\\x.001"), 3, "I/O error 3"},
        {Path("folder"), 5, "File access denied"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(RaisedCode([&] { Reset(A, c.Path); }, &message), c.Code) << c.Path;
        EXPECT_EQ(message, c.Message) << c.Path;
        EXPECT_FALSE(A.IsOpen());
    }
    // FileMode 3 is outside the three modes above and is refused with 12.
    FileMode = 3;  // no such open mode
    EXPECT_EQ(RaisedCode([&] { Reset(A, Make("x", "x")); }), 12);
}

TEST_F(FileIoTest, RewriteReplacesAndOpensForReadingAndWritingInAnyMode) {
    const std::string path = Make("target.dat", "old content that is long");
    FileMode = 0;  // creating does not depend on the open mode
    Rewrite(A, path);
    // Rewrite empties an existing file, so its size is 0 before anything is written.
    EXPECT_EQ(FileSize(A), 0);
    BlockWrite(A, "new", 3);
    // Back to the start, so the read sees the three bytes just written through the same handle.
    Seek(A, 0);
    char back[3] = {};
    BlockRead(A, back, 3);
    EXPECT_EQ(std::string(back, 3), "new");
    CloseFile(A);
    EXPECT_EQ(Content(path), "new");

    Rewrite(B, Path("fresh.dat"));
    CloseFile(B);
    EXPECT_TRUE(FileExists(Path("fresh.dat")));
    // A missing folder gives 3, the same code Reset gives for it.
    EXPECT_EQ(RaisedCode([&] { Rewrite(A, Path("no-such-dir\\x")); }), 3);
}

TEST_F(FileIoTest, ExactReadsAndCountedReads) {
    Reset(A, Make("five.bin", "ABCDE"));
    char buffer[8] = {};
    std::string message;
    // BlockRead requires the full count. Asking for 8 bytes from a 5-byte file raises 100 instead
    // of returning a short read.
    EXPECT_EQ(RaisedCode([&] { BlockRead(A, buffer, 8); }, &message), 100);
    EXPECT_EQ(message, "Read beyond end of file");

    Seek(A, 0);
    // BlockReadSome returns the count it got: 3 from offset 0, then the remaining 2 ("DE"), then 0
    // at the end without raising.
    EXPECT_EQ(BlockReadSome(A, buffer, 3), 3);
    EXPECT_EQ(BlockReadSome(A, buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "DE");
    EXPECT_EQ(BlockReadSome(A, buffer, 8), 0) << "0 at the end, no error";
    // A read of zero bytes at the end raises nothing.
    BlockRead(A, buffer, 0);

    Seek(A, 0);
    BlockRead(A, buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "ABCDE");
    // A negative count is refused instead of being taken as a huge unsigned one.
    EXPECT_NE(RaisedCode([&] { BlockReadSome(A, buffer, -1); }), 0);
    EXPECT_NE(RaisedCode([&] { BlockWrite(A, buffer, -1); }), 0);
}

TEST_F(FileIoTest, SeekSizePositionEndOfFileAndTruncate) {
    // Truncate cuts at the current position. After the seek to 4 the size becomes 4, and Eof holds
    // because the position equals the size.
    Reset(A, Make("ten.bin", "0123456789"));
    EXPECT_EQ(FileSize(A), 10);
    EXPECT_EQ(FilePos(A), 0);
    EXPECT_FALSE(Eof(A));
    Seek(A, 4);
    EXPECT_EQ(FilePos(A), 4);
    Truncate(A);
    EXPECT_EQ(FileSize(A), 4);
    EXPECT_TRUE(Eof(A));
    // Beyond the end is a valid position; a write there fills the gap.
    Seek(A, 6);
    EXPECT_EQ(FilePos(A), 6);
    EXPECT_TRUE(Eof(A));
    BlockWrite(A, "X", 1);
    // Writing one byte at position 6 extends the file to 7 bytes. Bytes 4 and 5 come back as
    // zeros.
    EXPECT_EQ(FileSize(A), 7);
    // Before the start is an error, and the position stays.
    EXPECT_NE(RaisedCode([&] { Seek(A, -1); }), 0);
    // The position stays at 7, just after the write, because the failed seek to -1 left it there.
    EXPECT_EQ(FilePos(A), 7);
    CloseFile(A);
    EXPECT_EQ(Content(Path("ten.bin")), std::string("0123\0\0X", 7));
}

TEST_F(FileIoTest, RoutinesOnAFileThatIsNotOpen) {
    char byte;
    std::string message;
    // Closing a file that was never opened gives 103.
    EXPECT_EQ(RaisedCode([&] { CloseFile(A); }, &message), 103);
    EXPECT_EQ(message, "I/O error 103");
    Reset(A, Make("x", "x"));
    CloseFile(A);
    EXPECT_FALSE(A.IsOpen());
    // After a successful close, every routine gives 103, including a second CloseFile.
    for (auto operation : std::vector<std::function<void()>>{
             [&] { BlockRead(A, &byte, 1); }, [&] { BlockWrite(A, &byte, 1); }, [&] { Seek(A, 0); },
             [&] { FileSize(A); }, [&] { Eof(A); }, [&] { Truncate(A); }, [&] { CloseFile(A); }})
        EXPECT_EQ(RaisedCode(operation), 103);
}

TEST_F(FileIoTest, ErrorsPointAtTheCallingCode) {
    try {
        Reset(A, Path("missing"));
        FAIL();
    } catch (const EInOutError& error) {
        HMODULE module = nullptr;
        // FROM_ADDRESS looks up the module that contains the address. UNCHANGED_REFCOUNT means no
        // FreeLibrary is needed. A match with the program's own module shows the address lies in
        // the caller, not in a system DLL.
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(error.Address), &module);
        EXPECT_EQ(module, GetModuleHandleA(nullptr)) << "the address lies in this program";
    }
}

TEST_F(FileIoTest, FileExistsForFilesOnly) {
    fs::create_directories(Path("folder"));
    EXPECT_TRUE(FileExists(Make("file.txt", "")));
    EXPECT_FALSE(FileExists(Path("folder")));
    EXPECT_FALSE(FileExists(Path("missing.txt")));
    // An empty path is not a file.
    EXPECT_FALSE(FileExists(""));
}

TEST_F(FileIoTest, FileOpenSharing) {
    const std::string path = Make("shared.bin", "abc");
    struct Case {
        uint32_t First, Second;
        bool SecondOpens;
    };
    // A first open with no sharing bits behaves as exclusive. DenyWrite lets a reader in but not a
    // read-write opener. A writer that denies nothing admits a read-write opener.
    const Case cases[] = {
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead, fmOpenRead | fmShareDenyNone, false},  // no sharing bits: not shared
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
        {fmOpenWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
    };
    for (const auto& c : cases) {
        const HANDLE first = FileOpen(path, c.First);
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << std::hex << c.First;
        const HANDLE second = FileOpen(path, c.Second);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.SecondOpens) << std::hex << c.First << " then " << c.Second;
        // The second handle is closed only if it opened, and before the first, so the next case
        // starts with nothing held.
        if (second != INVALID_HANDLE_VALUE) FileClose(second);
        FileClose(first);
    }
    // A created file is not shared either, and a record file cannot be reset while it is held.
    const HANDLE created = FileCreate(path);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileOpen(path, fmOpenRead | fmShareDenyNone), INVALID_HANDLE_VALUE);
    EXPECT_EQ(RaisedCode([&] { Reset(A, path); }), 32);
    FileClose(created);
    // The "abc" written by Make is gone once FileCreate has run.
    EXPECT_EQ(Content(path), "") << "FileCreate replaces";
}

TEST_F(FileIoTest, HandleReadsAndWritesReportByResult) {
    const std::string path = Make("h.bin", "abcde");
    char buffer[8];
    const HANDLE reader = FileOpen(path, fmOpenRead | fmShareDenyNone);
    // FileRead returns the byte count, 0 at the end, and -1 on failure. It never raises.
    EXPECT_EQ(FileRead(reader, buffer, 8), 5);
    EXPECT_EQ(FileRead(reader, buffer, 8), 0);
    // Writing through a handle opened for reading fails with -1.
    EXPECT_EQ(FileWrite(reader, "x", 1), -1) << "opened for reading only";
    FileClose(reader);

    const HANDLE writer = FileOpen(path, fmOpenWrite | fmShareDenyNone);
    EXPECT_EQ(FileWrite(writer, "XY", 2), 2);
    // Reading through a handle opened for writing fails with -1. A negative count also gives -1.
    EXPECT_EQ(FileRead(writer, buffer, 1), -1) << "opened for writing only";
    EXPECT_EQ(FileRead(writer, buffer, -1), -1);
    FileClose(writer);
    // Opening for writing does not empty the file: only the first two bytes change.
    EXPECT_EQ(Content(path), "XYcde") << "opening does not empty the file";

    EXPECT_EQ(FileRead(INVALID_HANDLE_VALUE, buffer, 1), -1);
    EXPECT_EQ(FileWrite(INVALID_HANDLE_VALUE, "x", 1), -1);
    EXPECT_EQ(FileOpen(Path("missing"), fmOpenRead), INVALID_HANDLE_VALUE);
    // Access value 3 is neither read, write nor read-write, so the open is refused.
    EXPECT_EQ(FileOpen(path, 3), INVALID_HANDLE_VALUE) << "no such access";
}

}  // namespace

// The fatal-error path closes whatever the run still holds, so that Windows lets the
// earlier installation be put back: a file open without delete sharing can be neither
// deleted nor renamed over.
TEST_F(FileIoTest, CloseAllOpenFilesClosesWhatTheRoutinesOpenedAndNothingElse) {
    // Counts are taken relative to this baseline, since anything still open from earlier work
    // would also be counted.
    const int before = OpenFileCount();
    Rewrite(A, Path("record"));
    Reset(B, Make("existing", "x"));
    const HANDLE created = FileCreate(Path("created"));
    const HANDLE opened = FileOpen(Make("opened", "y"), fmOpenRead);
    const HANDLE closed = FileOpen(Make("closed", "z"), fmOpenRead);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileOpen(Path("missing"), fmOpenRead), INVALID_HANDLE_VALUE);
    FileClose(closed);
    // The four are A, B, created and opened. The failed open adds nothing, and the closed handle
    // is no longer counted.
    EXPECT_EQ(OpenFileCount(), before + 4) << "a failed open and a closed handle are not counted";
    // The created handle does not share deletion, so DeleteFileA fails while it is open.
    EXPECT_FALSE(DeleteFileA(Path("created").c_str())) << "held open, not shared for deletion";

    // A handle that the runtime did not open stays open.
    const HANDLE foreign = CreateFileA(Path("foreign").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(foreign, INVALID_HANDLE_VALUE);
    // The count falls to 0, not just to the baseline, because anything counted before this test is
    // closed as well.
    CloseAllOpenFiles();
    EXPECT_EQ(OpenFileCount(), 0);
    // Each deletion succeeds only because no handle to that file remains.
    for (const char* name : {"record", "existing", "created", "opened"})
        EXPECT_TRUE(DeleteFileA(Path(name).c_str())) << name;
    DWORD written = 0;
    // The foreign handle still writes, so CloseAllOpenFiles left it alone.
    EXPECT_TRUE(WriteFile(foreign, "z", 1, &written, nullptr));
    CloseHandle(foreign);
    A.Handle = B.Handle = INVALID_HANDLE_VALUE;  // closed under them
}
