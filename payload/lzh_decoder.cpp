#include "payload/lzh_decoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "driver/run_state.h"
#include "payload/lzh_model.h"

namespace {

// The tables that an unpack obtains at its start and returns at its end.
struct TLzhTables {
    TLzhModel Model;
    uint8_t HistoryRing[RingSize];
};

// Everything one unpack works on; it lives for one UnpackLzh call. (A local object whose
// address never escapes, so the compiler keeps the bit reader in registers.)
//
//  - Tables.Model keeps the invariants written at TLzhModel between two symbols; inside a
//    symbol's step DecodeSymbolAndBump raises weights on the way down before it restores
//    them (its comment says why the result is BumpWeights' own).
//  - Tables.HistoryRing holds the last 4096 bytes produced, the one at WritePos being the
//    oldest; before the first lap positions 0..4035 are spaces and 4036..4095 are 0 (a
//    conforming stream never reads those, and any other stream then still decodes the same
//    way every time).
//  - WritePos is where the next byte goes, always below RingSize.
//  - The bit reader holds BitsHeld (0..16) valid bits at the top of BitReservoir; the bits
//    below them are 0. It reads a byte only when 8 or fewer bits are left, so a complete
//    stream is never read more than one byte past its end.
//  - Produced counts the bytes that the finished symbols handed to Write.
struct TLzhDecoder {
    TLzhTables& Tables;
    TLzhReadProc Read;
    TLzhWriteProc Write;
    unsigned WritePos = RingPreset;
    uint16_t BitReservoir = 0;
    uint8_t BitsHeld = 0;
    int32_t Produced = 0;

    TLzhDecoder(TLzhTables& Tables, TLzhReadProc Read, TLzhWriteProc Write)
        : Tables(Tables), Read(Read), Write(Write) {
        ResetModel(Tables.Model);
        std::memset(Tables.HistoryRing, RingFill, RingPreset);
        std::memset(Tables.HistoryRing + RingPreset, 0, RingSize - RingPreset);
    }

    void Refill() {
        while (BitsHeld <= 8) {
            uint8_t Byte = 0;
            uint16_t Delivered = 0;
            Read(&Byte, 1, Delivered);
            if (Delivered != 1) Byte = 0;
            BitReservoir = static_cast<uint16_t>(BitReservoir | (Byte << (8 - BitsHeld)));
            BitsHeld = static_cast<uint8_t>(BitsHeld + 8);
        }
    }

    unsigned TakeBit() {
        Refill();
        const unsigned Bit = BitReservoir >> 15;
        BitReservoir = static_cast<uint16_t>(BitReservoir << 1);
        --BitsHeld;
        return Bit;
    }

    unsigned TakeByte() {
        Refill();
        const unsigned Byte = BitReservoir >> 8;
        BitReservoir = static_cast<uint16_t>(BitReservoir << 8);
        BitsHeld = static_cast<uint8_t>(BitsHeld - 8);
        return Byte;
    }

    int DecodeSymbol() {
        return DecodeSymbolAndBump(Tables.Model, [this] { return TakeBit(); });
    }

    // The first byte holds the L code bits and the first 8 - L low bits; L - 2 more bits
    // complete the six low bits.
    unsigned DecodeOffset() {
        const unsigned First = TakeByte();
        const unsigned High = OffsetTables.HighBits[First];
        unsigned Bits = First;
        for (int I = OffsetTables.CodeLength[First] - 2; I > 0; --I) Bits = (Bits << 1) | TakeBit();
        return (High << OffsetLowBits) | (Bits & ((1u << OffsetLowBits) - 1));
    }

    void Put(uint8_t Byte) {
        uint8_t Out = Byte;  // Write gets its own copy: whatever it does to it, the ring keeps Byte
        uint16_t Accepted = 0;
        Write(&Out, 1, Accepted);
        Tables.HistoryRing[WritePos] = Byte;
        WritePos = (WritePos + 1) & RingMask;
        ++Produced;
    }

    void Run(int32_t Size) {
        uint8_t* const Ring = Tables.HistoryRing;
        // Cancel is looked at once per symbol only: a match is always produced whole.
        while (Produced < Size && ContinueFlag != 0) {
            const int Symbol = DecodeSymbol();
            if (Symbol < 256) {
                Put(static_cast<uint8_t>(Symbol));
                continue;
            }
            const unsigned Length = static_cast<unsigned>(Symbol - MatchSymbolBase);
            unsigned From = WritePos - DecodeOffset() - 1;
            unsigned To = WritePos;
            // Byte by byte, each stored before the next is read: a match may overlap itself.
            for (unsigned K = Length; K != 0; --K, ++From, ++To) {
                const uint8_t Byte = Ring[From & RingMask];
                uint8_t Out = Byte;  // Write gets its own copy, as in Put
                uint16_t Accepted = 0;
                Write(&Out, 1, Accepted);
                Ring[To & RingMask] = Byte;
            }
            WritePos = To & RingMask;
            Produced += static_cast<int32_t>(Length);
        }
    }
};

}  // namespace

void UnpackLzh(int32_t Size, TLzhReadProc Read, TLzhWriteProc Write) {
    // Returning the tables cannot fail here (the release of memory reports nothing), so
    // LzhFreeFailedMessage is never raised; the unique_ptr returns them on every way out.
    std::unique_ptr<TLzhTables> Tables(new (std::nothrow) TLzhTables);
    if (!Tables) {
        ElzhException Error(LzhNoMemoryMessage);
        Error.Address = __builtin_return_address(0);
        throw Error;
    }
    TLzhDecoder(*Tables, Read, Write).Run(Size);
}
