#include "codec/lzh_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec/lzh_model.h"
#include "runtime/run_state.h"

namespace {

// The walk's shortcut through the top of the tree, for every TopBits-bit start of a code:
// the positions that the walk passes there and the node it arrives at. The nodes near the
// root are the heaviest and are rarely exchanged (on the benchmark payload the table goes
// stale once in about 450 symbols), so it is rebuilt whole when it goes stale. Four bits
// gain as much as six kept up to date entry by entry, and more than eight.
inline constexpr unsigned TopBits = 4;
inline constexpr unsigned TopEntries = 1u << TopBits;
static_assert(TopBits <= 8, "a symbol starts with 8 bits held at least");

struct TTopEntry {
    uint16_t Node;           // NodeChild of the last position passed: a node, or the leaf 627 + s
    uint16_t Bits;           // positions passed = bits consumed, 1..TopBits
    uint16_t Path[TopBits];  // the positions passed, from a child of the root down
};

// Past the ring's end, room for the last piece of a match copy and the bytes it saves.
inline constexpr unsigned RingSlack = 16;

// Copies Length (3..60) bytes from Src to Dst as a byte-by-byte forward copy would, in
// 16-byte pieces: right when Src is at or after Dst, or at least 16 bytes before it (each
// byte a piece reads then holds what the byte copy would have read there). The
// last piece runs up to 15 bytes past Length, over history that later matches may still
// read: the 16 bytes there are saved first and put back. 88 % of the matches on the
// benchmark payload take one piece; the branches on the length that smaller pieces need
// were mispredicted about once per match.
inline void CopyPieces(uint8_t* Dst, const uint8_t* Src, unsigned Length) {
    uint8_t After[16], Piece[16];
    std::memcpy(After, Dst + Length, 16);
    unsigned K = 0;
    do {
        std::memcpy(Piece, Src + K, 16);
        std::memcpy(Dst + K, Piece, 16);
        K += 16;
    } while (K < Length);
    std::memcpy(Dst + Length, After, 16);
}

// The tables that an unpack obtains at its start and returns at its end.
struct TLzhTables {
    TLzhModel Model;
    uint8_t HistoryRing[RingSize + RingSlack];
    TTopEntry Top[TopEntries];
    uint8_t TopReads[NodeCount];  // 1: Top was made from this position's NodeChild
    uint8_t OutCopy[RingSize];    // what Write gets: a copy of the ring's bytes
    uint8_t InRun[LzhInputRun];   // what Read delivered and the bit reader has not taken
};

// The bit reader's state (TLzhDecoder says what it holds). It is kept apart from the
// decoder, as a local of Run that only code inlined there gets by reference, so that the
// compiler keeps it in registers: as the decoder's members (whose address goes to
// RequestInput) it lived in memory, and every level of the walk stored the reservoir and
// loaded it again.
struct TBitReader {
    uint32_t BitReservoir = 0;
    unsigned BitsHeld = 0;
    const uint8_t* InNext = nullptr;
    const uint8_t* InEnd = nullptr;
};

// Everything one unpack works on; it lives for one UnpackLzh call.
//
//  - Tables.Model keeps the invariants written at TLzhModel between two symbols; inside a
//    symbol's step DecodeSymbol raises weights on the way down before it restores them
//    (its comment says why the result is BumpWeights' own).
//  - Tables.Top, unless TopStale, is what the walk from the root over each TopBits-bit
//    start finds in the current tree, and TopReads marks every position whose NodeChild
//    it read (the root and each position passed). Only an exchange of such a position or
//    a rescale can change it: both set TopStale, and the next symbol rebuilds it first.
//  - Tables.HistoryRing holds the last 4096 bytes produced, the one at WritePos being the
//    oldest; before the first lap positions 0..4035 are spaces and 4036..4095 are 0 (a
//    conforming stream never reads those, and any other stream then still decodes the same
//    way every time). The RingSlack bytes after it hold nothing: a match copy may run over
//    them, and puts back what it found there.
//  - WritePos is where the next byte goes, always below RingSize.
//  - Between symbols, the bytes from HandedPos up to WritePos are produced and not yet
//    handed to Write, HandedPos <= WritePos, and when WritePos is within a symbol's length
//    (60) of the ring's end HandedPos is not 0: a symbol that wraps the ring overwrites no
//    byte that has not gone out. The wrapping symbol hands out the positions from HandedPos
//    to the ring's end and sets HandedPos to 0; the rest goes out at the end of the unpack.
//    So Write is called twice per lap of the ring instead of once per byte: the calls, not
//    the copies, were a sixth of the decoding time.
//  - The bit reader (a TBitReader in Run) holds BitsHeld valid bits at the top of the
//    32-bit BitReservoir (bit 31 is taken next); the bits below them are 0. Its reads are
//    those of the one-bit rule: before each bit, read while 8 or fewer are held, so that a
//    complete stream is never read more than one byte past its end. Under that rule the
//    reads within one unit of the stream (a literal's code, or a match's code with its
//    offset: no Write call falls inside one) depend only on how many bits it takes: exactly
//    the number that leaves 8 to 15 bits held after its last bit. Where inside a unit they
//    come cannot be seen by the procedures, so the decoder reads only when it has to: a
//    unit starts with 8..15 bits held (16 before the first); the symbol's code is taken
//    from what is held, with a read only when a long code uses everything, and one read at
//    the end if fewer than 8 are left; an offset, whose first 8 bits are then held, reads
//    once or twice up front. Every read is made with 24 bits held at most, so its byte fits
//    below them.
//  - A "read" above is the bit reader taking the next byte of the stream. The bytes come
//    from Tables.InRun, InNext up to InEnd, which Read fills with up to LzhInputRun bytes
//    when the reader wants a byte and none is left: one call for a run of the stream
//    instead of one per byte. A request that delivers nothing (or more than it was asked
//    for) stands for one 0 byte, as a one-byte request that delivered nothing did; so the
//    requests past the stream's end are the bytes taken past it. Synthetic: InRun holds
//    that 0 byte, not a delivered one. Unread: what the last run left when Run ended.
struct TLzhDecoder {
    TLzhTables& Tables;
    TLzhReadProc Read;
    TLzhWriteProc Write;
    unsigned WritePos = RingPreset;
    unsigned HandedPos = RingPreset;  // the first position produced and not yet handed to Write
    bool TopStale = true;
    bool Synthetic = false;
    uint32_t Unread = 0;

    TLzhDecoder(TLzhTables& Tables, TLzhReadProc Read, TLzhWriteProc Write)
        : Tables(Tables), Read(Read), Write(Write) {
        ResetModel(Tables.Model);
        std::memset(Tables.HistoryRing, RingFill, RingPreset);
        std::memset(Tables.HistoryRing + RingPreset, 0, RingSize - RingPreset + RingSlack);
    }

    // The bytes now in InRun.
    [[gnu::noinline]] unsigned RequestInput() {
        uint16_t Delivered = 0;
        Read(Tables.InRun, LzhInputRun, Delivered);
        Synthetic = Delivered == 0 || Delivered > LzhInputRun;
        if (Synthetic) {
            Tables.InRun[0] = 0;
            Delivered = 1;
        }
        return Delivered;
    }

    void NextRun(TBitReader& R) {
        const unsigned Delivered = RequestInput();
        R.InNext = Tables.InRun;
        R.InEnd = Tables.InRun + Delivered;
    }

    void ReadByte(TBitReader& R) {
        if (R.InNext == R.InEnd) NextRun(R);
        R.BitReservoir |= uint32_t{*R.InNext++} << (24 - R.BitsHeld);
        R.BitsHeld += 8;
    }

    // ReadByte when fewer than Want bits are held. Whether that is so varies from one symbol
    // to the next without a pattern, so the read is made or not by masks instead of a
    // branch; only an empty run of input, rare, takes one. The byte is loaded either way:
    // with InNext below InEnd it is a delivered one, and it is kept only when needed.
    // BitsHeld is 16 at most, so the shift is within the reservoir. (The comparison is
    // written as the sign of a difference: as a comparison GCC makes a branch of it.)
    void ReadIfBelow(TBitReader& R, unsigned Want) {
        const uint32_t Keep = static_cast<uint32_t>(static_cast<int32_t>(R.BitsHeld - Want) >> 31);  // all ones or 0
        if (R.InNext == R.InEnd) [[unlikely]] {
            if (Keep == 0) return;
            NextRun(R);
        }
        R.BitReservoir |= (uint32_t{*R.InNext} << (24 - R.BitsHeld)) & Keep;
        R.InNext += Keep & 1;
        R.BitsHeld += 8u & Keep;
    }

    // Delivered bytes the bit reader never took.
    uint32_t Untaken(const TBitReader& R) const { return Synthetic ? 0 : static_cast<uint32_t>(R.InEnd - R.InNext); }

    // One bit with the reads of the one-bit rule: while 8 or fewer are held, read.
    unsigned TakeBit(TBitReader& R) {
        while (R.BitsHeld <= 8) ReadByte(R);
        const unsigned Bit = R.BitReservoir >> 31;
        R.BitReservoir <<= 1;
        --R.BitsHeld;
        return Bit;
    }

    void RebuildTop() {
        const uint16_t* Child = Tables.Model.NodeChild;
        std::memset(Tables.TopReads, 0, sizeof Tables.TopReads);
        Tables.TopReads[RootNode] = 1;
        for (unsigned I = 0; I < TopEntries; ++I) {
            TTopEntry& E = Tables.Top[I];
            unsigned X = Child[RootNode], D = 0;
            while (D < TopBits && X < NodeCount) {
                const unsigned At = X + ((I >> (TopBits - 1 - D)) & 1);
                E.Path[D++] = static_cast<uint16_t>(At);
                Tables.TopReads[At] = 1;
                X = Child[At];
            }
            E.Node = static_cast<uint16_t>(X);
            E.Bits = static_cast<uint16_t>(D);
        }
        TopStale = false;
    }

    // The step for one symbol: the walk from the root to a leaf, one bit per level (the
    // first levels through Top), and the adaptation of the tree for the symbol found. The
    // result is exactly that of the plain walk followed by BumpWeights; it is only cheaper.
    //
    // Why the shortcut holds. BumpWeights climbs from the leaf; at a node N of old weight w
    // it exchanges only when NodeWeight[N + 1] is w as well (a tie). Until its first
    // exchange it climbs the very path the walk came down, and the ties it finds there can
    // be seen from the top: the nodes it has raised by then lie below N (positions under N),
    // and N + 1, if it is on the path at all, is an ancestor of N and weighs more than w
    // whether raised or not. So the walk raises each node as it passes and notes the deepest
    // tie. Without a tie (two symbols in three on the benchmark payload) the adaptation is
    // complete when the leaf is reached; with one, the raises above the tied node are taken
    // back and BumpWeights' own climb takes over at the tied node. There the climb's first
    // step is known: the node's raise (the walk's stays) and an exchange, made here before
    // the climb goes on from the exchanged node's parent. When the root has reached
    // RescaleWeight the tree is rebuilt first: then the plain way.
    //
    // The reads (see the bit reader at the top): the walk takes the bits held and reads only
    // when none is left; at the end one read at most brings BitsHeld back to 8..15.
    [[gnu::always_inline]] int DecodeSymbol(TBitReader& R) {
        TLzhModel& Model = Tables.Model;
        uint16_t* Weight = Model.NodeWeight;
        const uint16_t* Child = Model.NodeChild;
        if (Weight[RootNode] == RescaleWeight) {
            unsigned X = Child[RootNode];
            while (X < NodeCount) X = Child[X + TakeBit(R)];
            const int Symbol = static_cast<int>(X - NodeCount);
            BumpWeights(Model, Symbol);
            TopStale = true;
            return Symbol;
        }
        if (TopStale) RebuildTop();
        const TTopEntry& E = Tables.Top[R.BitReservoir >> (32 - TopBits)];
        R.BitReservoir <<= E.Bits;
        R.BitsHeld -= E.Bits;

        // Positions passed, Path[0] the root: they decrease strictly, so at most NodeCount.
        uint16_t Path[NodeCount];
        Path[0] = RootNode;
        unsigned Depth = 0, TieDepth = 0;  // the root never ties: the sentinel is above it
        ++Weight[RootNode];
        // E's fields copied first: the weights are uint16_t too, so to the compiler each raise
        // could change them.
        unsigned X = E.Node;
        const unsigned TopSteps = E.Bits;
        for (unsigned J = 0; J < TopSteps; ++J) {
            const unsigned At = E.Path[J];
            Path[++Depth] = static_cast<uint16_t>(At);
            const uint16_t Old = Weight[At];
            Weight[At] = static_cast<uint16_t>(Old + 1);
            TieDepth = Weight[At + 1] == Old ? Depth : TieDepth;  // a select, not a branch
        }
        while (X < NodeCount) {
            if (R.BitsHeld == 0) ReadByte(R);  // only on a code longer than the bits held
            const unsigned At = X + (R.BitReservoir >> 31);
            R.BitReservoir <<= 1;
            --R.BitsHeld;
            Path[++Depth] = static_cast<uint16_t>(At);
            const uint16_t Old = Weight[At];
            Weight[At] = static_cast<uint16_t>(Old + 1);
            TieDepth = Weight[At + 1] == Old ? Depth : TieDepth;
            X = Child[At];
        }
        ReadIfBelow(R, 8);
        if (TieDepth != 0) {
            // The tied node keeps its raise: it is the climb's first, and an exchange follows.
            for (unsigned I = 0; I < TieDepth; ++I) --Weight[Path[I]];
            const uint8_t* TopReads = Tables.TopReads;
            bool Stale = TopStale;
            auto Note = [&](unsigned N, unsigned M) { Stale |= (TopReads[N] | TopReads[M]) != 0; };
            const unsigned Tied = Path[TieDepth];
            const unsigned M = LzhModelDetail::Exchange(Model, Tied, Weight[Tied]);
            Note(Tied, M);
            BumpFrom(Model, Model.NodeParent[M], Note);  // M is not the root, so it has a parent
            TopStale = Stale;
        }
        return static_cast<int>(X - NodeCount);
    }

    // The top eight bits held, taken.
    static unsigned TakeByte(TBitReader& R) {
        const unsigned Byte = R.BitReservoir >> 24;
        R.BitReservoir <<= 8;
        R.BitsHeld -= 8;
        return Byte;
    }

    // The first byte b holds the L code bits and the first 8 - L low bits; L - 2 more bits
    // complete the six low bits: L + 6 bits in all, 9..14. b is held already (8..15 bits
    // are), so the rule's reads come after it: one always, since fewer than 8 would be
    // left without it, and a second when the first still leaves fewer than 8 behind the
    // bits still to take.
    [[gnu::always_inline]] unsigned DecodeOffset(TBitReader& R) {
        const unsigned First = TakeByte(R);
        const unsigned More = OffsetCodeLength[First] - 2u;
        ReadByte(R);
        ReadIfBelow(R, More + 8);
        const unsigned Rest = R.BitReservoir >> (32 - More);
        R.BitReservoir <<= More;
        R.BitsHeld -= More;
        const unsigned Low = ((First << More) | Rest) & ((1u << OffsetLowBits) - 1);
        return (unsigned{OffsetHighBits[First]} << OffsetLowBits) | Low;
    }

    // Hands the ring's positions From..To - 1 to Write, in one call. Write gets a copy:
    // whatever it does to it, the ring keeps what was produced.
    void HandOut(unsigned From, unsigned To) {
        if (To == From) return;
        const auto Count = static_cast<uint16_t>(To - From);
        std::memcpy(Tables.OutCopy, Tables.HistoryRing + From, Count);
        uint16_t Accepted = 0;
        Write(Tables.OutCopy, Count, Accepted);
    }

    // After a symbol that began at Began. The next symbol may wrap the ring and overwrite
    // its first positions: the lap's bytes go out first, before its last 60 positions are
    // filled. When this one wrapped it, the rest of the lap goes out.
    void HandOutLap(unsigned Began) {
        if (WritePos < Began) {
            HandOut(HandedPos, RingSize);
            HandedPos = 0;
        } else if (HandedPos == 0 && WritePos >= RingSize - LongestMatch) {
            HandOut(0, WritePos);
            HandedPos = WritePos;
        }
    }

    void Run(int32_t Size) {
        uint8_t* const Ring = Tables.HistoryRing;
        // Cancel is looked at once per symbol only: a match is always produced whole.
        if (Size <= 0 || ContinueFlag == 0) return;
        // The two reads that the first bit's refill makes.
        TBitReader R;
        ReadByte(R);
        ReadByte(R);
        int32_t Produced = 0;
        do {
            const unsigned Began = WritePos;
            const int Symbol = DecodeSymbol(R);
            if (Symbol < 256) {
                Ring[WritePos] = static_cast<uint8_t>(Symbol);
                WritePos = (WritePos + 1) & RingMask;
                ++Produced;
            } else {
                const unsigned Length = static_cast<unsigned>(Symbol - MatchSymbolBase);
                const unsigned Distance = DecodeOffset(R) + 1;
                unsigned From = (WritePos - Distance) & RingMask;
                unsigned To = WritePos;
                // Neither end runs past the ring's end and the pieces give the byte copy's
                // result (nearly always): in pieces. The tests are combined so that they make
                // one branch: From > To, which of the first two binds, goes either way.
                if ((std::max(From, To) + Length <= RingSize) & ((Distance >= 16) | (From >= To))) {
                    CopyPieces(Ring + To, Ring + From, Length);
                    To += Length;
                } else {
                    // Byte by byte, each stored before the next is read: the match overlaps itself
                    // or wraps the ring.
                    for (unsigned K = Length; K != 0; --K, ++From, ++To) Ring[To & RingMask] = Ring[From & RingMask];
                }
                WritePos = To & RingMask;
                Produced += static_cast<int32_t>(Length);
            }
            HandOutLap(Began);
        } while (Produced < Size && ContinueFlag != 0);
        HandOut(HandedPos, WritePos);
        Unread = Untaken(R);
    }
};

// The tables that an unpack works on; raises ElzhException when memory is short.
TLzhTables* AllocateTables() {
    auto* Tables = new (std::nothrow) TLzhTables;
    if (Tables == nullptr) {
        ElzhException Error(LzhNoMemoryMessage);
        Error.Address = __builtin_return_address(0);
        throw Error;
    }
    return Tables;
}

// Returning the tables cannot fail here (the release of memory reports nothing), so
// LzhFreeFailedMessage is never raised.
void ReleaseTables(TLzhTables* Tables) noexcept { delete Tables; }

struct TTablesRelease {
    void operator()(TLzhTables* Tables) const noexcept { ReleaseTables(Tables); }
};

}  // namespace

void UnpackLzh(int32_t Size, TLzhReadProc Read, TLzhWriteProc Write, uint32_t* Unread) {
    // However the unpack ends, by return or by exception, its tables are returned.
    const std::unique_ptr<TLzhTables, TTablesRelease> Tables(AllocateTables());
    TLzhDecoder Decoder(*Tables, Read, Write);
    Decoder.Run(Size);
    if (Unread != nullptr) *Unread = Decoder.Unread;
}
