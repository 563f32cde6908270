/*
 * Builds the adaptive tree's starting state and rebuilds it after rescaling; both leave the
 * weights sorted, sibling children adjacent and every parent link matching, which BumpWeights
 * relies on.
 */
#include "codec/lzh_model.h"

#include <cstring>

void ResetModel(TLzhModel& Model) {
    for (int S = 0; S < SymbolCount; ++S) {
        Model.NodeWeight[S] = 1;
        Model.NodeChild[S] = static_cast<uint16_t>(NodeCount + S);
        Model.NodeParent[NodeCount + S] = static_cast<uint16_t>(S);
    }
    for (int N = SymbolCount, I = 0; N < NodeCount; ++N, I += 2) {
        Model.NodeWeight[N] = static_cast<uint16_t>(Model.NodeWeight[I] + Model.NodeWeight[I + 1]);
        Model.NodeChild[N] = static_cast<uint16_t>(I);
        Model.NodeParent[I] = Model.NodeParent[I + 1] = static_cast<uint16_t>(N);
    }
    Model.NodeWeight[NodeCount] = 0xFFFF;
    Model.NodeParent[RootNode] = 0;
}

void RescaleModel(TLzhModel& Model) {
    uint16_t* Weight = Model.NodeWeight;
    uint16_t* Child = Model.NodeChild;

    // Leaves are packed to the front at halved weight; J ends at 314.
    int J = 0;
    for (int N = 0; N < NodeCount; ++N) {
        if (Child[N] >= NodeCount) {
            Weight[J] = static_cast<uint16_t>((Weight[N] + 1) / 2);
            Child[J] = Child[N];
            ++J;
        }
    }

    for (int N = SymbolCount, I = 0; N < NodeCount; ++N, I += 2) {
        const uint16_t F = static_cast<uint16_t>(Weight[I] + Weight[I + 1]);
        int L = N - 1;
        while (F < Weight[L]) --L;
        ++L;
        std::memmove(Weight + L + 1, Weight + L, sizeof(*Weight) * static_cast<size_t>(N - L));
        std::memmove(Child + L + 1, Child + L, sizeof(*Child) * static_cast<size_t>(N - L));
        Weight[L] = F;
        Child[L] = static_cast<uint16_t>(I);
    }

    // Parent links wait until the shifting is done.
    for (unsigned N = 0; N < NodeCount; ++N) LzhModelDetail::AdoptChildren(Model, N);
}
