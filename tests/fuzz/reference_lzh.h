#pragma once
// A second decoder of the payload's LZH stream, written for plainness, not speed, and
// sharing no code with codec/: every step as the format describes it (a linear scan for
// the exchange partner, element-by-element moves in the rescale). The fuzz target holds
// UnpackLzh to it on any input: the same bytes out, the same number of reads in all, and
// no byte handed out before the reads that this decoder made before writing it.
#include <cstdint>
#include <vector>

namespace ReferenceLzh {

struct TResult {
    std::vector<uint8_t> Output;
    size_t Reads = 0;
    std::vector<size_t> ReadsBefore;  // for each byte of Output, the reads made before it was written
};

// Input: the bytes a read delivers in turn; past the end every read delivers nothing (a
// 0 byte). Cancel: after which read the next symbol is not started (0: never).
inline TResult Unpack(const uint8_t* Input, size_t InputSize, int32_t Size, size_t Cancel) {
    constexpr int T = 314, R = 2 * T - 1, Root = R - 1;
    std::vector<uint16_t> weight(R + 1), child(R), parent(R + T);
    std::vector<uint8_t> ring(4096, 0);
    TResult result;

    auto rescale = [&] {
        int j = 0;
        for (int n = 0; n < R; ++n)
            if (child[n] >= R) {
                weight[j] = static_cast<uint16_t>((weight[n] + 1) / 2);
                child[j] = child[n];
                ++j;
            }
        for (int n = T, i = 0; n < R; ++n, i += 2) {
            const uint16_t f = static_cast<uint16_t>(weight[i] + weight[i + 1]);
            int l = n - 1;
            while (f < weight[l]) --l;
            ++l;
            for (int k = n; k > l; --k) {
                weight[k] = weight[k - 1];
                child[k] = child[k - 1];
            }
            weight[l] = f;
            child[l] = static_cast<uint16_t>(i);
        }
        for (int n = 0; n < R; ++n) {
            const int v = child[n];
            parent[v] = static_cast<uint16_t>(n);
            if (v < R) parent[v + 1] = static_cast<uint16_t>(n);
        }
    };
    auto bump = [&](int s) {
        if (weight[Root] == 0x8000) rescale();
        int n = parent[R + s];
        do {
            const uint16_t k = ++weight[n];
            if (weight[n + 1] < k) {
                int m = n + 1;
                while (weight[m + 1] < k) ++m;
                weight[n] = weight[m];
                weight[m] = k;
                const uint16_t c = child[n];
                child[n] = child[m];
                child[m] = c;
                for (int at : {m, n}) {
                    const int v = child[at];
                    parent[v] = static_cast<uint16_t>(at);
                    if (v < R) parent[v + 1] = static_cast<uint16_t>(at);
                }
                n = m;
            }
            n = parent[n];
        } while (n != 0);
    };

    uint16_t reservoir = 0;
    int held = 0;
    size_t pos = 0;
    auto refill = [&] {
        while (held <= 8) {
            ++result.Reads;
            const uint8_t byte = pos < InputSize ? Input[pos++] : 0;
            reservoir = static_cast<uint16_t>(reservoir | (byte << (8 - held)));
            held += 8;
        }
    };
    auto bit = [&] {
        refill();
        const int b = reservoir >> 15;
        reservoir = static_cast<uint16_t>(reservoir << 1);
        --held;
        return b;
    };
    auto byte = [&] {
        refill();
        const int b = reservoir >> 8;
        reservoir = static_cast<uint16_t>(reservoir << 8);
        held -= 8;
        return b;
    };

    for (int s = 0; s < T; ++s) {
        weight[s] = 1;
        child[s] = static_cast<uint16_t>(R + s);
        parent[R + s] = static_cast<uint16_t>(s);
    }
    for (int n = T, i = 0; n < R; ++n, i += 2) {
        weight[n] = static_cast<uint16_t>(weight[i] + weight[i + 1]);
        child[n] = static_cast<uint16_t>(i);
        parent[i] = parent[i + 1] = static_cast<uint16_t>(n);
    }
    weight[R] = 0xFFFF;
    parent[Root] = 0;
    for (int i = 0; i < 4036; ++i) ring[i] = 0x20;

    // The offset code: lengths by runs of U, codes canonical from 000.
    auto codeLength = [](int u) { return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8; };
    int high[256], length[256];
    for (int u = 0, first = 0; u < 64; ++u) {
        const int count = 1 << (8 - codeLength(u));
        for (int b = first; b < first + count; ++b) {
            high[b] = u;
            length[b] = codeLength(u);
        }
        first += count;
    }

    unsigned w = 4036;
    int32_t produced = 0;
    auto put = [&](uint8_t b) {
        result.Output.push_back(b);
        result.ReadsBefore.push_back(result.Reads);
        ring[w] = b;
        w = (w + 1) & 4095;
        ++produced;
    };
    while (produced < Size && !(Cancel > 0 && result.Reads >= Cancel)) {
        int x = child[Root];
        while (x < R) x = child[x + bit()];
        const int s = x - R;
        bump(s);
        if (s < 256) {
            put(static_cast<uint8_t>(s));
            continue;
        }
        const int first = byte();
        int v = first;
        for (int i = length[first] - 2; i > 0; --i) v = v * 2 + bit();
        const int d = high[first] * 64 + (v & 63);
        const unsigned src = (w - d - 1) & 4095;
        for (int k = 0; k < s - 253; ++k) put(ring[(src + k) & 4095]);
    }
    return result;
}

}  // namespace ReferenceLzh
