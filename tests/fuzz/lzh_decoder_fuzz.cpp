// Any bytes as an archive: the decoder must neither crash nor touch memory outside its
// tables, whatever the stream says, must keep its promises about the byte procedures, and
// must give what the plain reference decoder (reference_lzh.h) gives.
//
// Input layout: 4 control bytes, then the stream.
//   bytes 0..2  little-endian R, the size to produce: with R bit 23 set -(R & 0xFF) (nothing
//               may be read or written); with bit 22 set R & 0x1FFFF, enough symbols for
//               the model to rescale; otherwise R & 0x3FFF, which keeps most runs quick
//   byte 3      0: never cancel; else ContinueFlag drops in read number (byte 3 x 16), as
//               the unpack page's Cancel arrives while the decoder reads
// Past the stream's end every read delivers nothing, as the archive reader does at the end
// of the archive; each 16th read past the end answers Delivered 2, which must count as 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/lzh_decoder.h"
#include "codec/lzh_encoder.h"
#include "codec/lzh_model.h"
#include "runtime/run_state.h"
#include "tests/fuzz/reference_lzh.h"

namespace {

// Re-encoding is slow beside decoding: only small outputs are round-tripped.
constexpr int32_t RoundTripLimit = 8192;

const uint8_t* Stream = nullptr;
size_t StreamSize = 0;
size_t StreamPos = 0;
size_t ReadsPastEnd = 0;
std::vector<uint8_t> Output;
std::vector<size_t> ReadsBefore;  // for each byte written, the reads made before it
size_t CancelAtRead = 0;

void Require(bool Condition) {
    if (!Condition) std::abort();
}

void FuzzRead(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    Require(Count == 1);
    if (CancelAtRead > 0 && StreamPos + ReadsPastEnd + 1 == CancelAtRead) ContinueFlag = 0;
    if (StreamPos < StreamSize) {
        *Buffer = Stream[StreamPos++];
        Delivered = 1;
        return;
    }
    *Buffer = 0xA5;  // junk the decoder must not take
    Delivered = (++ReadsPastEnd % 16 == 0) ? 2 : 0;
}

void FuzzWrite(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    Require(Count >= 1 && Count <= RingSize);  // at most a lap of the ring, never nothing
    Output.insert(Output.end(), Buffer, Buffer + Count);
    ReadsBefore.insert(ReadsBefore.end(), Count, StreamPos + ReadsPastEnd);
    std::memset(Buffer, 0x5A, Count);  // the ring must keep the bytes it produced, not the caller's copy
    Accepted = Count;
}

// Decodes Data with the given size; the bytes written.
void Decode(const uint8_t* Data, size_t Size, int32_t OutSize) {
    Stream = Data;
    StreamSize = Size;
    StreamPos = 0;
    ReadsPastEnd = 0;
    Output.clear();
    ReadsBefore.clear();
    ContinueFlag = 1;
    UnpackLzh(OutSize, FuzzRead, FuzzWrite);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 4) return 0;
    const uint32_t raw = Data[0] | (Data[1] << 8) | (Data[2] << 16);
    const int32_t outSize = (raw & 0x800000)   ? -static_cast<int32_t>(raw & 0xFF)
                            : (raw & 0x400000) ? static_cast<int32_t>(raw & 0x1FFFF)
                                               : static_cast<int32_t>(raw & 0x3FFF);
    CancelAtRead = size_t{Data[3]} * 16;

    Decode(Data + 4, Size - 4, outSize);
    const auto produced = static_cast<int32_t>(Output.size());
    // The same bytes and the same reads as the plain decoder; each byte is handed out after
    // the reads that produced it (a run of them goes out together, later).
    const ReferenceLzh::TResult reference = ReferenceLzh::Unpack(Data + 4, Size - 4, outSize, CancelAtRead);
    Require(reference.Output == Output);
    for (size_t i = 0; i < Output.size(); ++i) Require(ReadsBefore[i] >= reference.ReadsBefore[i]);
    Require(reference.Reads == StreamPos + ReadsPastEnd);
    if (outSize <= 0) {
        Require(produced == 0 && StreamPos == 0 && ReadsPastEnd == 0);
        return 0;
    }
    if (CancelAtRead > 0 && StreamPos + ReadsPastEnd >= CancelAtRead) {
        // Cancel is seen at the next symbol: the symbol being read is finished, whose code
        // and offset take at most two more reads.
        Require(StreamPos + ReadsPastEnd <= CancelAtRead + 2);
        return 0;
    }
    // A match is produced whole, so the last symbol may run up to 59 bytes past the size.
    Require(produced >= outSize && produced < outSize + LongestMatch);
    // The bit reader tops up only while it holds 8 bits or fewer: it never asks for a byte
    // it cannot use yet, so it never reads more than two bytes beyond the last one a symbol
    // needed. Past-the-end reads are bounded by the bits the symbols could have consumed.
    Require(ReadsPastEnd <= 2 + static_cast<size_t>(produced) * 3);

    // Every output decodes back from what our encoder makes of it.
    if (outSize <= RoundTripLimit) {
        const std::vector<uint8_t> decoded(Output.begin(), Output.end());
        TLzhEncodeOptions options;
        options.Parse = TLzhParse::Greedy;
        const std::vector<uint8_t> encoded = EncodeLzh(decoded.data(), decoded.size(), options);
        CancelAtRead = 0;
        Decode(encoded.data(), encoded.size(), static_cast<int32_t>(decoded.size()));
        Require(Output == decoded);
        // A whole stream costs at most one read past its last byte (the archive reader's
        // end-of-archive check relies on it).
        Require(ReadsPastEnd <= 1);
    }
    return 0;
}
