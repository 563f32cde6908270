// SHA-256: ours (codec/sha256.cpp, the routine setup.exe carries) through each of its block
// routines beside OpenSSL's SHA256 on the same buffers, in bytes per second of input.
// scripts/bench runs several repetitions of each in a shuffled order
// (--benchmark_enable_random_interleaving), so a slow moment of this shared machine falls on
// all alike, and shows their medians. Figures only: nothing here passes or fails.
//
// OpenSSL takes the SHA extensions too where the processor has them. For the comparison that
// matters on processors without them, hide them from it: OpenSSL reads OPENSSL_ia32cap once,
// as it loads (man 3 OPENSSL_ia32cap), so it must be set for the whole process:
//   OPENSSL_ia32cap=":~0x20000000" sha_bench      its AVX2 routine here, beside our Avx2
//   OPENSSL_ia32cap="~0x1000000000000000:~0x20000128" sha_bench
//                                                 its SSSE3 routine (no AVX, AVX2, BMI), beside our Sse2
// The run's context line names the setting.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdlib>

#include "codec/sha256.h"
#include "tests/bench/throughput.h"

namespace {

void Ours(benchmark::State& State, TSha256Engine Engine, const char* Lacking) {
    if (!Sha256Use(Engine)) {
        State.SkipWithError(Lacking);
        return;
    }
    const auto size = static_cast<size_t>(State.range(0));
    const uint8_t* data = Buffer(size).data();
    uint8_t digest[32];
    for (auto _ : State) {
        Sha256(data, size, digest);
        benchmark::DoNotOptimize(digest);
    }
    Report(State, size);
}

void ShaOursExtensions(benchmark::State& State) {
    Ours(State, TSha256Engine::ShaExtensions, "this processor has no SHA extensions");
}
void ShaOursAvx2(benchmark::State& State) { Ours(State, TSha256Engine::Avx2, "this processor has no AVX2"); }
void ShaOursSse2(benchmark::State& State) { Ours(State, TSha256Engine::Sse2, "this processor has no SSE2"); }
void ShaOursPlain(benchmark::State& State) { Ours(State, TSha256Engine::Plain, ""); }

void ShaOpenSsl(benchmark::State& State) {
    const auto size = static_cast<size_t>(State.range(0));
    const uint8_t* data = Buffer(size).data();
    uint8_t digest[32];
    for (auto _ : State) {
        SHA256(data, size, digest);
        benchmark::DoNotOptimize(digest);
    }
    Report(State, size);
}

}  // namespace

BENCHMARK(ShaOursExtensions)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ShaOursAvx2)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ShaOursSse2)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ShaOursPlain)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ShaOpenSsl)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

int main(int argc, char** argv) {
    const char* cap = std::getenv("OPENSSL_ia32cap");
    benchmark::AddCustomContext("OPENSSL_ia32cap", cap != nullptr ? cap : "unset (OpenSSL uses all it finds)");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
