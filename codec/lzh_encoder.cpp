#include "codec/lzh_encoder.h"

#include <algorithm>
#include <limits>

#include "codec/lzh_match_finder.h"
#include "codec/lzh_symbol_writer.h"

namespace {

// Candidates looked at per position: the window is only 4096 bytes, so these reach most
// of it on ordinary data and keep long runs of one byte from becoming quadratic.
constexpr int GreedyChain = 64;
constexpr int BestChain = 256;

// The cost-driven parse plans blocks of this many positions at once, with the code lengths
// of the tree as the block starts; it looks further ahead than it commits so that the plan
// at the block's end is not cut short.
constexpr size_t PlanBlock = 2048;
constexpr size_t PlanLookahead = 4 * LongestMatch;

constexpr size_t ProgressStep = size_t{1} << 16;

class TProgress {
public:
    TProgress(const TLzhEncodeOptions& Options, size_t Begin, size_t Total)
        : Report(Options.Progress), Begin(Begin), Total(Total) {}

    void At(size_t Position) {
        const size_t Done = Position - Begin;
        if (!Report || Done < Next) return;
        Report(Done, Total);
        Next = (Done / ProgressStep + 1) * ProgressStep;
    }

    void Finished() {
        if (Report) Report(Total, Total);
    }

private:
    const std::function<void(size_t, size_t)>& Report;
    size_t Begin;
    size_t Total;
    size_t Next = ProgressStep;
};

void ParseGreedy(TLzhMatchFinder& Finder, TLzhSymbolWriter& Writer, TProgress& Progress) {
    const uint8_t* Bytes = Finder.Bytes();
    for (size_t P = Finder.Begin(); P < Finder.End();) {
        const TLzhMatch Match = Finder.Longest(P);
        if (Match.Length >= ShortestMatch) {
            Writer.Match(Match.Length, Match.Distance);
            for (size_t K = 1; K < Match.Length; ++K) Finder.Skip(P + K);
            P += Match.Length;
        } else {
            Writer.Literal(Bytes[P]);
            ++P;
        }
        Progress.At(P);
    }
}

// One step of a planned path: how the bytes before a position were last reached.
struct TStep {
    uint16_t Length;    // 1 for a literal
    uint16_t Distance;
};

// Shortest path over the positions of a block, in bits, with every literal and every
// useful match length as an edge; the adaptive tree's current code lengths price them.
class TBestParse {
public:
    TBestParse(TLzhMatchFinder& Finder, TLzhSymbolWriter& Writer) : Finder(Finder), Writer(Writer) {}

    void Run(TProgress& Progress) {
        size_t P = Finder.Begin();
        ListsBase = Collected = P;
        while (P < Finder.End()) {
            const size_t Horizon = std::min(P + PlanBlock + PlanLookahead, Finder.End());
            const size_t Commit = std::min(P + PlanBlock, Finder.End());
            CollectUpTo(P, Horizon);
            Plan(P, Horizon);
            P = Emit(P, Horizon, Commit);
            Progress.At(P);
        }
    }

private:
    void CollectUpTo(size_t P, size_t Horizon) {
        Lists.erase(Lists.begin(), Lists.begin() + static_cast<std::ptrdiff_t>(P - ListsBase));
        ListsBase = P;
        for (; Collected < Horizon; ++Collected) {
            Lists.emplace_back();
            Finder.Collect(Collected, Lists.back());
        }
    }

    void Plan(size_t P, size_t Horizon) {
        uint16_t Costs[SymbolCount];
        Writer.SymbolCosts(Costs);
        const uint8_t* Bytes = Finder.Bytes();
        const size_t Count = Horizon - P;
        Cost.assign(Count + 1, std::numeric_limits<uint32_t>::max());
        Steps.resize(Count + 1);
        Cost[0] = 0;
        for (size_t I = 0; I < Count; ++I) {
            const uint32_t Here = Cost[I];
            const uint32_t ViaLiteral = Here + Costs[Bytes[P + I]];
            if (ViaLiteral < Cost[I + 1]) {
                Cost[I + 1] = ViaLiteral;
                Steps[I + 1] = {1, 0};
            }
            const TLzhMatchList& List = Lists[P + I - ListsBase];
            size_t Shorter = ShortestMatch - 1;
            for (int J = 0; J < List.Count; ++J) {
                const TLzhMatch Match = List.Items[J];
                const uint32_t Base = Here + static_cast<uint32_t>(OffsetCost(Match.Distance));
                const size_t Longest = std::min<size_t>(Match.Length, Count - I);
                for (size_t Length = Shorter + 1; Length <= Longest; ++Length) {
                    const uint32_t ViaMatch = Base + Costs[Length + MatchSymbolBase];
                    if (ViaMatch < Cost[I + Length]) {
                        Cost[I + Length] = ViaMatch;
                        Steps[I + Length] = {static_cast<uint16_t>(Length), Match.Distance};
                    }
                }
                Shorter = Match.Length;
            }
        }
    }

    // Codes the planned steps that start before Commit; returns where the next block starts.
    size_t Emit(size_t P, size_t Horizon, size_t Commit) {
        Path.clear();
        for (size_t I = Horizon - P; I > 0; I -= Steps[I].Length) Path.push_back(Steps[I]);
        const uint8_t* Bytes = Finder.Bytes();
        while (!Path.empty() && P < Commit) {
            const TStep Step = Path.back();
            Path.pop_back();
            if (Step.Length == 1)
                Writer.Literal(Bytes[P]);
            else
                Writer.Match(Step.Length, Step.Distance);
            P += Step.Length;
        }
        return P;
    }

    TLzhMatchFinder& Finder;
    TLzhSymbolWriter& Writer;
    std::vector<TLzhMatchList> Lists;  // Lists[I] holds the matches at ListsBase + I
    size_t ListsBase = 0;
    size_t Collected = 0;              // matches are known for positions below this
    std::vector<uint32_t> Cost;        // bits to reach each position of the block
    std::vector<TStep> Steps;
    std::vector<TStep> Path;           // the plan, last step first
};

}  // namespace

std::vector<uint8_t> EncodeLzh(const uint8_t* Data, size_t Size, const TLzhEncodeOptions& Options) {
    const bool Best = Options.Parse == TLzhParse::Best;
    TLzhMatchFinder Finder(Data, Size, Best ? BestChain : GreedyChain);
    TLzhSymbolWriter Writer;
    TProgress Progress(Options, Finder.Begin(), Size);
    if (Best)
        TBestParse(Finder, Writer).Run(Progress);
    else
        ParseGreedy(Finder, Writer, Progress);
    Progress.Finished();
    return Writer.Finish();
}
