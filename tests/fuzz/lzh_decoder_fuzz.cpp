// Any bytes as an archive: the decoder must neither crash nor touch memory outside its
// tables, whatever the stream says, must keep its promises about the byte procedures, and
// must give what the plain reference decoder (reference_lzh.h) gives.
//
// Input layout: 4 control bytes, then the stream.
//   bytes 0..2  little-endian R, the size to produce: with R bit 23 set -(R & 0xFF) (nothing
//               may be read or written); with bit 22 set R & 0x1FFFF, enough symbols for
//               the model to rescale; otherwise R & 0x3FFF, which keeps most runs quick
//   byte 3      bit 7 clear: each read delivers one byte; 0: never cancel, else ContinueFlag
//               drops in read number (byte 3 x 16), as the unpack page's Cancel arrives
//               while the decoder reads. Bit 7 set: each read delivers up to
//               (byte 3 & 0x7F) x 17 + 1 bytes of what it is asked for; no cancel
// Past the stream's end every read delivers nothing, as the archive reader does at the end
// of the archive; each 16th read past the end answers one byte more than it was asked for,
// which must count as a 0 byte too.
#include <algorithm>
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
size_t Chunk = 1;  // the most bytes a read delivers

void Require(bool Condition) {
    if (!Condition) std::abort();
}

void FuzzRead(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    Require(Count >= 1 && Count <= LzhInputRun);
    if (CancelAtRead > 0 && StreamPos + ReadsPastEnd + 1 == CancelAtRead) ContinueFlag = 0;
    std::memset(Buffer, 0xA5, Count);  // junk the decoder must not take
    if (StreamPos < StreamSize) {
        const size_t take = std::min({size_t{Count}, Chunk, StreamSize - StreamPos});
        std::memcpy(Buffer, Stream + StreamPos, take);
        StreamPos += take;
        Delivered = static_cast<uint16_t>(take);
        return;
    }
    Delivered = (++ReadsPastEnd % 16 == 0) ? static_cast<uint16_t>(Count + 1) : 0;
}

void FuzzWrite(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    Require(Count >= 1 && Count <= RingSize);  // at most a lap of the ring, never nothing
    Output.insert(Output.end(), Buffer, Buffer + Count);
    ReadsBefore.insert(ReadsBefore.end(), Count, StreamPos + ReadsPastEnd);
    std::memset(Buffer, 0x5A, Count);  // the ring must keep the bytes it produced, not the caller's copy
    Accepted = Count;
}

// Decodes Data with the given size; the bytes written.
uint32_t Unread = 0;  // of the last decode: delivered, not taken

void Decode(const uint8_t* Data, size_t Size, int32_t OutSize) {
    Stream = Data;
    StreamSize = Size;
    StreamPos = 0;
    ReadsPastEnd = 0;
    Output.clear();
    ReadsBefore.clear();
    ContinueFlag = 1;
    Unread = 0;
    UnpackLzh(OutSize, FuzzRead, FuzzWrite, &Unread);
    Require(Unread <= StreamPos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 4) return 0;
    const uint32_t raw = Data[0] | (Data[1] << 8) | (Data[2] << 16);
    const int32_t outSize = (raw & 0x800000)   ? -static_cast<int32_t>(raw & 0xFF)
                            : (raw & 0x400000) ? static_cast<int32_t>(raw & 0x1FFFF)
                                               : static_cast<int32_t>(raw & 0x3FFF);
    Chunk = (Data[3] & 0x80) != 0 ? size_t{Data[3] & 0x7Fu} * 17 + 1 : 1;
    CancelAtRead = (Data[3] & 0x80) != 0 ? 0 : size_t{Data[3]} * 16;

    Decode(Data + 4, Size - 4, outSize);
    const auto produced = static_cast<int32_t>(Output.size());
    // The same bytes as the plain decoder, and the same bytes taken from the stream (those
    // delivered less the unread ones, and one 0 byte for each request past the end); each
    // byte is handed out after the reads that produced it (a run of them goes out together,
    // later).
    const ReferenceLzh::TResult reference = ReferenceLzh::Unpack(Data + 4, Size - 4, outSize, CancelAtRead);
    Require(reference.Output == Output);
    for (size_t i = 0; i < Output.size(); ++i) Require(ReadsBefore[i] >= reference.ReadsBefore[i]);
    Require(reference.Reads == StreamPos - Unread + ReadsPastEnd);
    if (Chunk == 1) Require(Unread == 0);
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
        Require(StreamPos - Unread == encoded.size());  // and takes every byte of it
    }
    return 0;
}
