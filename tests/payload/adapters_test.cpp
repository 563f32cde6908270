// The decoder's stream adapters on their own: block reads and refills, block writes and
// the final flush, the dispatch policy, and the stops they record.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "codec/lzh_decoder.h"
#include "payload/progress_meter.h"
#include "payload/stream_adapters.h"
#include "runtime/file_io.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"
#include "tests/payload/page_fixture.h"

namespace {

// A window that notes the test messages dispatched to it.
int Dispatched = 0;
LRESULT CALLBACK CountingProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_APP) ++Dispatched;
    return DefWindowProcA(Window, Message, WParam, LParam);
}

class AdapterTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        WNDCLASSA cls{};
        cls.lpfnWndProc = CountingProc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "QuorbelAdapterTest";
        RegisterClassA(&cls);
        Window = CreateWindowExA(0, cls.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, cls.hInstance, nullptr);
        Dispatched = 0;
        ContinueFlag = 1;
        AdapterStop = TAdapterStop::None;
        BytesPastArchiveEnd = 0;
        StartArchiveInput();
        StartUnpackedOutput();
        DispatchPolicy = TDispatchPolicy::EveryByte;
    }
    void TearDown() override {
        if (ArchiveHandle != INVALID_HANDLE_VALUE) FileClose(ArchiveHandle);
        if (UnpackedHandle != INVALID_HANDLE_VALUE) FileClose(UnpackedHandle);
        ArchiveHandle = UnpackedHandle = INVALID_HANDLE_VALUE;
        DestroyWindow(Window);
        MSG drain;
        while (PeekMessageA(&drain, nullptr, 0, 0, PM_REMOVE)) {
        }
        PageTest::TearDown();
    }

    void OpenArchive(const TBytes& Bytes) {
        WriteFileBytes(ArchivePath(), Bytes);
        ArchiveHandle = FileOpen(ArchivePath(), fmOpenRead);
        ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    }
    void CreateOutput() {
        UnpackedHandle = FileCreate(MainPath());
        ASSERT_NE(UnpackedHandle, INVALID_HANDLE_VALUE);
    }
    // Swaps the output for a handle that cannot write: a disk that is full from now on.
    void MakeOutputUnwritable() {
        FileClose(UnpackedHandle);
        UnpackedHandle = FileOpen(MainPath(), fmOpenRead | fmShareDenyNone);
    }
    // One request of the decoder's kind; returns the byte or -1 when none was delivered.
    int ReadOne() {
        uint8_t byte = 0;
        uint16_t delivered = 99;
        ArchiveReader(&byte, 1, delivered);
        return delivered == 1 ? byte : -1;
    }
    // The bytes handed to the writer in runs of RunSize, as the decoder hands them out.
    void WriteAll(const TBytes& Bytes, size_t RunSize = 1) {
        TBytes run;
        for (size_t at = 0; at < Bytes.size(); at += RunSize) {
            run.assign(Bytes.begin() + static_cast<ptrdiff_t>(at),
                       Bytes.begin() + static_cast<ptrdiff_t>(std::min(Bytes.size(), at + RunSize)));
            uint16_t accepted = 0;
            UnpackedWriter(run.data(), static_cast<uint16_t>(run.size()), accepted);
            ASSERT_EQ(accepted, run.size()) << "at " << at;
        }
    }
    void FinalFlush() {
        uint8_t none = 0;
        uint16_t accepted = 0;
        UnpackedWriter(&none, 0, accepted);
    }
    void PostTestMessage() { PostMessageA(Window, WM_APP, 0, 0); }

    HWND Window = nullptr;
};

TEST_F(AdapterTest, EmptyArchiveDeliversNothingAndDispatchesNothing) {
    OpenArchive({});
    PostTestMessage();
    EXPECT_EQ(ReadOne(), -1);
    EXPECT_EQ(InputFill, 0);
    EXPECT_EQ(Dispatched, 0);
    EXPECT_EQ(ContinueFlag, 1) << "one request past the end is the bit reader's read-ahead";
}

TEST_F(AdapterTest, ArchiveOf2049BytesReadsBlocksOf2048Then1Then0) {
    const TBytes archive = MixedBytes(2049, 1);
    OpenArchive(archive);
    for (size_t i = 0; i < 2049; ++i) {
        ASSERT_EQ(ReadOne(), archive[i]) << "byte " << i;
        ASSERT_EQ(InputFill, i < 2048 ? 2048 : 1) << "byte " << i;
    }
    EXPECT_EQ(ReadOne(), -1);
    EXPECT_EQ(InputFill, 0);
    EXPECT_EQ(ContinueFlag, 1);
    EXPECT_EQ(AdapterStop, TAdapterStop::None);
}

TEST_F(AdapterTest, SecondRequestPastTheEndStopsAsArchiveEnded) {
    OpenArchive(MixedBytes(5, 2));
    for (int i = 0; i < 5; ++i) ReadOne();
    EXPECT_EQ(ReadOne(), -1);
    EXPECT_EQ(ContinueFlag, 1);
    PostTestMessage();
    EXPECT_EQ(ReadOne(), -1);
    EXPECT_EQ(ContinueFlag, 0);
    EXPECT_EQ(AdapterStop, TAdapterStop::ArchiveEnded);
    EXPECT_EQ(Dispatched, 0);
}

// The decoder asks for a run at a time: a request gets what is left of the block, the next
// one the next block; only a request that finds the archive ended delivers nothing.
TEST_F(AdapterTest, RunRequestGetsTheRestOfTheBlockThenTheNextBlock) {
    const TBytes archive = MixedBytes(3000, 3);
    OpenArchive(archive);
    for (int i = 0; i < 2047; ++i) ReadOne();
    TBytes run(LzhInputRun);
    uint16_t delivered = 0;
    ArchiveReader(run.data(), LzhInputRun, delivered);
    ASSERT_EQ(delivered, 1);
    EXPECT_EQ(run[0], archive[2047]);
    ArchiveReader(run.data(), LzhInputRun, delivered);
    ASSERT_EQ(delivered, 3000 - 2048);
    EXPECT_TRUE(std::equal(archive.begin() + 2048, archive.end(), run.begin()));
    EXPECT_EQ(InputFill, 3000 - 2048);
    ArchiveReader(run.data(), LzhInputRun, delivered);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(ContinueFlag, 1) << "one request past the end is the bit reader's read-ahead";
    ArchiveReader(run.data(), LzhInputRun, delivered);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(AdapterStop, TAdapterStop::ArchiveEnded);
}

TEST_F(AdapterTest, DispatchesAfterADeliveredByteAndDropsWmQuit) {
    OpenArchive(MixedBytes(10, 4));
    PostTestMessage();
    PostMessageA(nullptr, WM_QUIT, 0, 0);
    EXPECT_GE(ReadOne(), 0);
    EXPECT_EQ(Dispatched, 1);
    MSG left;
    EXPECT_FALSE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE)) << "the queue is empty, WM_QUIT included";
}

TEST_F(AdapterTest, NothingIsReadOrDispatchedOnceContinueFlagIsClear) {
    OpenArchive(MixedBytes(10, 5));
    ContinueFlag = 0;
    PostTestMessage();
    EXPECT_EQ(ReadOne(), -1);
    EXPECT_EQ(InputFill, 0) << "no read was made";
    EXPECT_EQ(Dispatched, 0);
}

TEST_F(AdapterTest, FailedArchiveReadStopsInsteadOfFeedingAZeroByte) {
    WriteFileBytes(ArchivePath(), MixedBytes(100, 6));
    ArchiveHandle = FileOpen(ArchivePath(), fmOpenWrite);  // reading this handle fails
    ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    PostTestMessage();
    EXPECT_EQ(ReadOne(), -1);
    EXPECT_EQ(ContinueFlag, 0);
    EXPECT_EQ(AdapterStop, TAdapterStop::ReadFailed);
    EXPECT_EQ(Dispatched, 0);
}

TEST(DispatchPolicyTest, ClockedPassesOncePerIntervalAcrossTheTickWrap) {
    DispatchPolicy = TDispatchPolicy::Clocked;
    DispatchIntervalMs = 10;
    const DWORD start = 0xFFFFFFF0u;  // GetTickCount wraps after 49.7 days
    EXPECT_TRUE(DispatchDue(start));
    EXPECT_FALSE(DispatchDue(start));
    EXPECT_FALSE(DispatchDue(start + 9));
    EXPECT_TRUE(DispatchDue(start + 10));
    EXPECT_FALSE(DispatchDue(start + 19));
    EXPECT_TRUE(DispatchDue(start + 25));  // past the wrap
    DispatchPolicy = TDispatchPolicy::EveryByte;
    EXPECT_TRUE(DispatchDue(start + 25));
    EXPECT_TRUE(DispatchDue(start + 25));
    DispatchPolicy = TDispatchPolicy::Clocked;
}

// Output sizes around the block and the run, handed to the writer a byte at a time or in
// longer runs (the decoder's are up to 4096 bytes): the file gets every byte after the final
// flush; a block is passed on (and the meter updated) only when the 2049th byte of a block
// arrives, and the blocks reach the file when a run of them is full.
struct WriterCase {
    size_t Size;
    int32_t BlockWritten;  // passed on in whole blocks before the flush
    int32_t LeftForFlush;
    int32_t OnDiskBeforeFlush;
};

class WriterTest : public AdapterTest, public ::testing::WithParamInterface<std::tuple<WriterCase, size_t>> {};

TEST_P(WriterTest, BlocksThenFinalFlush) {
    const WriterCase& c = std::get<0>(GetParam());
    const TBytes data = MixedBytes(c.Size, 7);
    CreateOutput();
    TotalUnpackedSize = static_cast<int32_t>(c.Size);
    UpdateMeter(37, 100, true, false);  // what the previous page drew last
    const int32_t writtenBefore = OutputWritten, onDiskBefore = OutputOnDisk;
    WriteAll(data, std::get<1>(GetParam()));
    EXPECT_EQ(OutputWritten - writtenBefore, c.BlockWritten);
    EXPECT_EQ(OutputPos - 1, c.LeftForFlush);
    EXPECT_EQ(OutputOnDisk - onDiskBefore, c.OnDiskBeforeFlush);
    if (c.BlockWritten == 0) {
        EXPECT_EQ(MeterShownPercent(), 37) << "no block write, no meter update";
    }
    FinalFlush();
    EXPECT_EQ(OutputWritten - writtenBefore, c.BlockWritten) << "the flush does not count";
    EXPECT_EQ(OutputOnDisk - onDiskBefore, static_cast<int32_t>(c.Size)) << "the flush writes the rest";
    EXPECT_EQ(AdapterStop, TAdapterStop::None);
    FileClose(UnpackedHandle);
    UnpackedHandle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(ReadFileBytes(MainPath()), data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriterTest,
                         ::testing::Combine(::testing::Values(WriterCase{0, 0, 0, 0}, WriterCase{1, 0, 1, 0},
                                                              WriterCase{2048, 0, 2048, 0}, WriterCase{2049, 2048, 1, 0},
                                                              WriterCase{4096, 2048, 2048, 0},
                                                              WriterCase{10000, 8192, 1808, 0},
                                                              WriterCase{65536, 63488, 2048, 0},
                                                              WriterCase{65537, 65536, 1, 65536},
                                                              WriterCase{150000, 149504, 496, 131072}),
                                            ::testing::Values(size_t{1}, size_t{1000}, size_t{4096})));

TEST_F(AdapterTest, WriterTakesNothingOnceContinueFlagIsClear) {
    CreateOutput();
    WriteAll(MixedBytes(100, 8));
    ContinueFlag = 0;
    uint8_t byte = 1;
    uint16_t accepted = 99;
    UnpackedWriter(&byte, 1, accepted);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(OutputPos, 101);
    FinalFlush();
    FileClose(UnpackedHandle);
    UnpackedHandle = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(ReadFileBytes(MainPath()).empty()) << "no flush after Cancel";
}

// A full disk, during decoding or at the final flush, stops with its own reason.
TEST_F(AdapterTest, FailedRunWriteStopsAsDiskFull) {
    CreateOutput();
    WriteAll(MixedBytes(UnpackedRunSize, 9));  // the run's last block is still being gathered
    MakeOutputUnwritable();
    const int32_t writtenBefore = OutputWritten, onDiskBefore = OutputOnDisk;
    uint8_t byte = 1;
    uint16_t accepted = 99;
    UnpackedWriter(&byte, 1, accepted);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(ContinueFlag, 0);
    EXPECT_EQ(AdapterStop, TAdapterStop::DiskFull);
    EXPECT_EQ(OutputWritten, writtenBefore) << "a failed write adds nothing";
    EXPECT_EQ(OutputOnDisk, onDiskBefore);
}

TEST_F(AdapterTest, FailedFinalFlushStopsAsDiskFull) {
    CreateOutput();
    WriteAll(MixedBytes(300, 10));
    MakeOutputUnwritable();
    FinalFlush();
    EXPECT_EQ(ContinueFlag, 0);
    EXPECT_EQ(AdapterStop, TAdapterStop::DiskFull);
}

}  // namespace
