// SHA-256: the standard's example messages and messages that end at each edge of the
// padding (55 bytes leaves just room for the length, 56..63 need a second block, 64 a whole
// one), whole and fed in every pair of pieces; on the host also against OpenSSL over random
// lengths and random pieces. Each through every block routine: those this processor cannot
// run are skipped, each saying what it lacks.
#include "codec/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifdef QUORBEL_TEST_OPENSSL
#include <openssl/sha.h>
#endif

namespace {

std::string Hex(const uint8_t Digest[32]) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", Digest[i]);
        text += pair;
    }
    return text;
}

// The digest of Data fed in the pieces that start at each of Cuts (ascending, within Data).
std::string Digest(const void* Data, size_t Size, const std::vector<size_t>& Cuts = {}) {
    const auto* p = static_cast<const uint8_t*>(Data);
    TSha256 hash;
    Sha256Init(hash);
    size_t at = 0;
    for (size_t cut : Cuts) {
        Sha256Update(hash, p + at, cut - at);
        at = cut;
    }
    Sha256Update(hash, p + at, Size - at);
    uint8_t digest[32];
    Sha256Final(hash, digest);
    return Hex(digest);
}

std::string Alphabet(size_t Size) {
    std::string text(Size, 'a');
    for (size_t i = 0; i < Size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

struct TVector {
    std::string Name;
    std::string Message;
    std::string Expected;
};

// The standard's examples, then the edges of the padding (values from coreutils' sha256sum).
std::vector<TVector> Vectors() {
    return {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"55", Alphabet(55), "595615dbe4f0f407ae397d08b4c2cb870cb9b0e11937416f950c5160acf9c005"},
        {"56", Alphabet(56), "784f623b787495078e93ff28a25b581df0584055a7e71d8cd90c454716b92f51"},
        {"63", Alphabet(63), "5ca3e1ef5207490eac01a795e5cc94d59582a5118bf9534665c8668d87aa647c"},
        {"64", Alphabet(64), "2fcd5a0d60e4c941381fcc4e00a4bf8be422c3ddfafb93c809e8d1e2bfffae8e"},
        {"65", Alphabet(65), "1b3cd1877ab2f2f19f7be001722554f336cb799df0329de0bb4c118dc6abc06d"},
        {"119", Alphabet(119), "faef67da856d6fd9c8d12f9ed0a4fefd3cf0ce085ab43e2907418d457e3c354b"},
        {"120", Alphabet(120), "c9512b08619c19fbb503c7da6b46ef20301e5f7a7a5f43989182398536f5c5c8"},
        {"127", Alphabet(127), "1b9907986f18ddc2b37e18be502d82d69d6e18bb9dff9e16f2aceea7d88cb933"},
        {"128", Alphabet(128), "6c05be2c4268843ae47e68e611277ce62c02153f2f4d2e1e2a1a4b44f766cf74"},
    };
}

struct TEngineCase {
    TSha256Engine Engine;
    const char* Name;
    const char* Needs;  // what a processor must have to run it
};

const TEngineCase EngineCases[] = {
    {TSha256Engine::Plain, "Plain", "nothing"},
    {TSha256Engine::Sse2, "Sse2", "SSE2"},
    {TSha256Engine::Avx2, "Avx2", "AVX2, BMI1 and BMI2, and a system that saves the YMM registers"},
    {TSha256Engine::ShaExtensions, "ShaExtensions", "the SHA extensions, SSSE3 and SSE4.1"},
};

void PrintTo(const TEngineCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Sha256Engine : public testing::TestWithParam<TEngineCase> {
protected:
    void SetUp() override {
        if (!Sha256Use(GetParam().Engine))
            GTEST_SKIP() << GetParam().Name << " skipped: this processor lacks " << GetParam().Needs;
    }
    void TearDown() override { Sha256Use(Sha256Fastest()); }
};

INSTANTIATE_TEST_SUITE_P(Engines, Sha256Engine, testing::ValuesIn(EngineCases),
                         [](const testing::TestParamInfo<TEngineCase>& Info) { return Info.param.Name; });

TEST_P(Sha256Engine, KnownDigests) {
    for (const TVector& v : Vectors()) {
        EXPECT_EQ(Digest(v.Message.data(), v.Message.size()), v.Expected) << v.Name;
        uint8_t digest[32];
        Sha256(v.Message.data(), v.Message.size(), digest);
        EXPECT_EQ(Hex(digest), v.Expected) << v.Name << ", in one call";
    }
    uint8_t digest[32];
    Sha256(nullptr, 0, digest);
    EXPECT_EQ(Hex(digest), Vectors()[0].Expected) << "nothing at a null pointer";
}

// The standard's long example: a million 'a', fed as one piece and as a thousand.
TEST_P(Sha256Engine, MillionA) {
    const std::string text(1000000, 'a');
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(Digest(text.data(), text.size()), expected);
    std::vector<size_t> cuts;
    for (size_t at = 1000; at < text.size(); at += 1000) cuts.push_back(at);
    EXPECT_EQ(Digest(text.data(), text.size(), cuts), expected) << "in pieces of 1000";
}

// Every message above cut once and twice at every place, so a piece ends and the next
// begins at each offset of the buffered block, including empty pieces.
TEST_P(Sha256Engine, PiecesGiveTheWholeDigest) {
    for (const TVector& v : Vectors()) {
        const size_t size = v.Message.size();
        for (size_t first = 0; first <= size; ++first)
            for (size_t second = first; second <= size; ++second)
                ASSERT_EQ(Digest(v.Message.data(), size, {first, second}), v.Expected)
                    << v.Name << ", cut at " << first << " and " << second;
    }
}

#ifdef __linux__
// The run-time choice sees what the kernel reports (which leaves out what the system does
// not enable, such as AVX without its registers saved): a wrong CPUID bit would either lose
// a fast routine without a word or run instructions this processor lacks.
TEST(Sha256Choice, FindsWhatTheKernelReports) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            flags = line.substr(line.find(':') + 1) + " ";
            break;
        }
    const auto has = [&](const std::vector<std::string>& Names) {
        for (const std::string& name : Names)
            if (flags.find(" " + name + " ") == std::string::npos) return false;
        return true;
    };
    const struct {
        TSha256Engine Engine;
        const char* Name;
        std::vector<std::string> Flags;
    } cases[] = {
        {TSha256Engine::Plain, "Plain", {}},
        {TSha256Engine::Sse2, "Sse2", {"sse2"}},
        {TSha256Engine::Avx2, "Avx2", {"avx2", "bmi1", "bmi2"}},
        {TSha256Engine::ShaExtensions, "ShaExtensions", {"sha_ni", "ssse3", "sse4_1"}},
    };
#if defined(__x86_64__) || defined(__i386__)
    constexpr bool x86 = true;
#else
    constexpr bool x86 = false;
#endif
    TSha256Engine fastest = TSha256Engine::Plain;
    for (const auto& c : cases) {
        const bool expected = x86 ? has(c.Flags) : c.Engine == TSha256Engine::Plain;
        EXPECT_EQ(Sha256Supports(c.Engine), expected) << c.Name;
        if (expected) fastest = c.Engine;  // the cases go from slowest to fastest
    }
    EXPECT_EQ(Sha256Fastest(), fastest);
}
#endif

#ifdef QUORBEL_TEST_OPENSSL
std::vector<uint8_t> RandomBytes(size_t Size, uint32_t Seed) {
    std::mt19937 random(Seed);
    std::vector<uint8_t> bytes(Size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::string OpenSslDigest(const uint8_t* Data, size_t Size) {
    uint8_t digest[32];
    SHA256(Data, Size, digest);
    return Hex(digest);
}

// Random lengths up to several kilobytes from random offsets, fed whole and in random pieces.
TEST_P(Sha256Engine, MatchesOpenSsl) {
    const auto bytes = RandomBytes(1 << 16, 1);
    std::mt19937 random(2);
    for (int round = 0; round < 2000; ++round) {
        const size_t start = random() % 64;
        const size_t size = round < 1000 ? random() % 300 : random() % 8192;
        const uint8_t* data = bytes.data() + start;
        std::vector<size_t> cuts;
        for (size_t at = 0; size > 0 && at < size;) {
            at += 1 + random() % (round % 2 ? 70 : 1000);
            if (at < size) cuts.push_back(at);
        }
        const std::string expected = OpenSslDigest(data, size);
        ASSERT_EQ(Digest(data, size), expected) << "start " << start << ", " << size << " bytes";
        ASSERT_EQ(Digest(data, size, cuts), expected)
            << "start " << start << ", " << size << " bytes in " << cuts.size() + 1 << " pieces";
    }
    EXPECT_EQ(Digest(bytes.data(), bytes.size()), OpenSslDigest(bytes.data(), bytes.size()));
}
#endif

}  // namespace
