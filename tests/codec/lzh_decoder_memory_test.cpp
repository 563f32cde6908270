// The decoder's tables: obtained at the start of every unpack, returned on every way out,
// and a failure to obtain them reported before any input is read. This program replaces
// the allocation functions to watch the one allocation that may fail quietly.
#include "codec/lzh_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "runtime/run_state.h"
#include "tests/codec/memory_io.h"

namespace {

bool FailQuietAllocation = false;
void* QuietBlock = nullptr;  // the last block handed out by the non-throwing new
int QuietBlocksLive = 0;
int QuietAllocations = 0;

void Release(void* Block) noexcept {
    if (Block != nullptr && Block == QuietBlock) {
        --QuietBlocksLive;
        QuietBlock = nullptr;
    }
    std::free(Block);
}

}  // namespace

void* operator new(std::size_t Size) {
    if (void* Block = std::malloc(Size ? Size : 1)) return Block;
    throw std::bad_alloc();
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    if (FailQuietAllocation) return nullptr;
    QuietBlock = std::malloc(Size ? Size : 1);
    if (QuietBlock != nullptr) ++QuietBlocksLive, ++QuietAllocations;
    return QuietBlock;
}
void operator delete(void* Block) noexcept { Release(Block); }
void operator delete(void* Block, std::size_t) noexcept { Release(Block); }

namespace {

class TablesTest : public testing::Test {
protected:
    void SetUp() override {
        QuietBlocksLive = 0;
        FailQuietAllocation = false;
        MemoryIo.Reset({0x12, 0x34, 0x56});
        ContinueFlag = 1;
    }
    void TearDown() override { FailQuietAllocation = false; }
};

}  // namespace

TEST_F(TablesTest, NoMemoryIsReportedBeforeAnyRead) {
    FailQuietAllocation = true;
    try {
        UnpackLzh(10, MemoryRead, MemoryWrite);
        FAIL() << "no exception";
    } catch (const ElzhException& Error) {
        EXPECT_EQ(Error.Message(), "LZH : Cannot get memory for dictionary tables");
        EXPECT_STREQ(Error.ClassName(), "ElzhException");
    }
    EXPECT_EQ(MemoryIo.Reads, 0);
    EXPECT_TRUE(MemoryIo.Output.empty());
}

TEST_F(TablesTest, AreReturnedOnEveryWayOut) {
    const struct {
        const char* Name;
        int32_t Size;
        bool WriteFails;
    } Cases[] = {{"size 0", 0, false}, {"a whole unpack", 10, false}, {"an error in Write", 10, true}};
    for (const auto& Case : Cases) {
        MemoryIo.Reset({0x12, 0x34, 0x56});
        QuietAllocations = 0;
        if (Case.WriteFails) MemoryIo.OnWrite = [] { throw std::runtime_error("disk full"); };
        try {
            UnpackLzh(Case.Size, MemoryRead, MemoryWrite);
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(QuietAllocations, 1) << Case.Name;
        EXPECT_EQ(QuietBlocksLive, 0) << Case.Name;
    }
}
