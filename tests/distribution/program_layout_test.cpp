// Where a program's appended data lies: behind its image, in front of a certificate table
// that ends the file; and every header that would send a reader outside the file refused.
#include "distribution/program_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"

namespace {

using TBytes = std::vector<uint8_t>;
using namespace program_fixture;

// Runs ReadProgramLayout over an in-memory file and returns its fault text, which is empty when
// the layout was read; the read callback throws on any read that leaves the file, so a bad header
// shows up as an exception instead of a quiet out-of-bounds copy.
std::string Layout(const TBytes& Bytes, TProgramLayout& Out) {
    return ReadProgramLayout(
        [&Bytes](uint64_t At, void* Buffer, size_t Count) {
            // A read outside the file would be the reader's fault: fail loudly.
            if (At > Bytes.size() || Count > Bytes.size() - At) throw std::out_of_range("read outside the file");
            // The bounds test is written as Count > size - At only after At <= size has passed, so
            // the subtraction cannot wrap and At + Count is never formed where it could overflow.
            std::memcpy(Buffer, Bytes.data() + At, Count);
        },
        Bytes.size(), Out);
}

// Bytes is taken by value, so each case changes its own copy and the shared good program stays as
// it was.
TBytes With(TBytes Bytes, const std::function<void(TBytes&)>& Change) {
    Change(Bytes);
    return Bytes;
}

// A program whose image is Image bytes long, followed by Extra bytes of 0xAB; Appended(4096, 117)
// is 4213 bytes, with the image ending at 4096 and the data at 4213.
TBytes Appended(size_t Image, size_t Extra) {
    TBytes b = MinimalProgram(Image);
    b.resize(Image + Extra, 0xAB);
    return b;
}

// An unstripped build: COFF symbols and their string table behind the last section.
TBytes WithSymbols() {
    TBytes b = MinimalProgram(2048);
    // COFF header field PointerToSymbolTable, at offset 12 after the PE signature.
    Put32(b, PeAt + 12, 2048);  // symbols at the image's end
    // NumberOfSymbols; at 18 bytes per symbol, three symbols fill 54 bytes, so the string table
    // starts at 2102.
    Put32(b, PeAt + 16, 3);     // three of 18 bytes
    b.resize(2048 + 54, 0);
    // The string table's first four bytes hold its length, 12, and that count includes the four
    // bytes themselves, so the image ends at 2048 + 54 + 12 = 2114.
    b.insert(b.end(), {12, 0, 0, 0, 'a', 'b', 'c', 0, 'd', 'e', 'f', 0});  // string table of 12 bytes
    b.resize(b.size() + 40, 0xAB);  // what pack appends
    return b;
}

TEST(ProgramLayout, FindsTheImageEndAndTheDataEnd) {
    struct Case {
        const char* What;
        TBytes Bytes;
        uint64_t ImageEnd, DataEnd;
        bool Signed;
    };
    // The certificate follows the 117 appended bytes, so DataEnd is 2048 + 117 = 2165 and the
    // certificate is not counted as data.
    TBytes signedProgram = Appended(2048, 117);
    AttachCertificate(signedProgram, 2000);
    // An 8-byte certificate directly behind the image leaves DataEnd equal to ImageEnd, 1024.
    TBytes signedBare = MinimalProgram(1024);
    AttachCertificate(signedBare, 8);
    const Case cases[] = {
        {"nothing appended", MinimalProgram(4096), 4096, 4096, false},
        {"catalog appended", Appended(4096, 117), 4096, 4213, false},
        {"signed behind the catalog", signedProgram, 2048, 2165, true},
        {"signed, nothing appended", signedBare, 1024, 1024, true},
        {"symbols kept by the linker", WithSymbols(), 2048 + 54 + 12, 2048 + 54 + 12 + 40, false},
    };
    for (const Case& c : cases) {
        TProgramLayout layout;
        EXPECT_EQ(Layout(c.Bytes, layout), "") << c.What;
        EXPECT_EQ(layout.ImageEnd, c.ImageEnd) << c.What;
        EXPECT_EQ(layout.DataEnd, c.DataEnd) << c.What;
        EXPECT_EQ(layout.Signed(), c.Signed) << c.What;
        // The security directory entry's position is reported for every case, unsigned ones
        // included.
        EXPECT_EQ(layout.SecurityEntryAt, SecurityEntryAt) << c.What;
    }
}

TEST(ProgramLayout, RefusesWhatIsNoSoundProgram) {
    const TBytes good = Appended(2048, 117);
    TBytes signedGood = good;
    AttachCertificate(signedGood, 64);
    // The first section header follows a 224-byte optional header, the PE32 size; section + 16 is
    // that header's SizeOfRawData.
    const size_t section = OptionalAt + 224;
    struct Case {
        const char* What;
        TBytes Bytes;
        const char* Fault;
    };
    // Offsets used below: 0x3C holds the PE header's position, PeAt + 6 NumberOfSections, PeAt +
    // 20 SizeOfOptionalHeader, and SecurityEntryAt + 4 the certificate table's size.
    const Case cases[] = {
        {"empty", {}, "not a Windows program"},
        {"no MZ", With(good, [](TBytes& b) { b[0] = 'N'; }), "not a Windows program"},
        {"PE header past the end", With(good, [](TBytes& b) { Put32(b, 0x3C, 0x7FFFFFF0); }), "not a Windows program"},
        {"no PE signature", With(good, [](TBytes& b) { b[PeAt + 1] = 'X'; }), "not a Windows program"},
        {"an unknown optional header", With(good, [](TBytes& b) { Put16(b, OptionalAt, 0x107); }), "not a Windows program"},
        {"optional header too short", With(good, [](TBytes& b) { Put16(b, PeAt + 20, 60); }), "cut short"},
        {"65535 sections", With(good, [](TBytes& b) { Put16(b, PeAt + 6, 0xFFFF); }), "not a Windows program"},
        {"section table past the end", With(MinimalProgram(512), [](TBytes& b) { Put16(b, PeAt + 6, 90); }),
         "section table reaches past"},
        {"section data past the end", With(good, [&](TBytes& b) { Put32(b, section + 16, 0x10000); }), "cut short"},
        {"symbols past the end", With(good, [](TBytes& b) { Put32(b, PeAt + 12, 0x7FFFFFFF); }), "symbol table"},
        {"certificate inside the image", With(signedGood, [](TBytes& b) { Put32(b, SecurityEntryAt, 1024); }),
         "overlaps"},
        {"certificate past the end", With(signedGood, [](TBytes& b) { Put32(b, SecurityEntryAt + 4, 0x100000); }),
         "past the end"},
        {"data behind the certificate", With(signedGood, [](TBytes& b) { b.push_back(0); }), "data follows its signature (1 bytes)"},
    };
    for (const Case& c : cases) {
        TProgramLayout layout;
        const std::string fault = Layout(c.Bytes, layout);
        // Only a substring of the fault is required; the whole text is printed when it is missing.
        EXPECT_NE(fault.find(c.Fault), std::string::npos) << c.What << ": " << fault;
    }
}

}  // namespace
