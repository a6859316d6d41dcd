#include "PatchChoice.h"

#include <utility>

namespace {

const std::size_t kNone = SIZE_MAX;

// An arc of the arborescence, from parent to child (a patch from the child's
// content to the parent's), and the candidate it stands for.
struct Arc {
    unsigned parent;
    unsigned child;
    uint64_t weight;
    std::size_t candidate;
};

// The arc that enters each node in a minimum arborescence of nodes rooted at
// root, by its index in arcs; kNone for the root. Empty when none spans.
std::vector<std::size_t> Arborescence(unsigned nodes, unsigned root, const std::vector<Arc>& arcs)
{
    // Each node but the root takes its cheapest entering arc (the first of
    // equal ones).
    std::vector<std::size_t> entering(nodes, kNone);
    for (std::size_t a = 0; a < arcs.size(); ++a) {
        const Arc& arc = arcs[a];
        if (arc.child == root || arc.parent == arc.child) continue;
        std::size_t& best = entering[arc.child];
        if (best == kNone || arc.weight < arcs[best].weight) best = a;
    }
    for (unsigned v = 0; v < nodes; ++v)
        if (v != root && entering[v] == kNone) return {};

    // The cycles those arcs close, each made one node of a smaller graph.
    std::vector<unsigned> component(nodes, nodes), visitedBy(nodes, nodes);
    std::vector<bool> onCycle(nodes, false);
    unsigned components = 0;
    for (unsigned start = 0; start < nodes; ++start) {
        unsigned v = start;
        while (v != root && visitedBy[v] == nodes && component[v] == nodes) {
            visitedBy[v] = start;
            v = arcs[entering[v]].parent;
        }
        if (v != root && component[v] == nodes && visitedBy[v] == start) {
            for (unsigned u = v;; u = arcs[entering[u]].parent) {
                component[u] = components;
                onCycle[u] = true;
                if (arcs[entering[u]].parent == v) break;
            }
            ++components;
        }
    }
    if (components == 0) return entering;
    for (unsigned v = 0; v < nodes; ++v)
        if (component[v] == nodes) component[v] = components++;

    // Arcs into a cycle cost what they save over the cycle's own arc there.
    std::vector<Arc> contracted;
    std::vector<std::size_t> original;
    for (std::size_t a = 0; a < arcs.size(); ++a) {
        const Arc& arc = arcs[a];
        if (component[arc.parent] == component[arc.child]) continue;
        const uint64_t saved = onCycle[arc.child] ? arcs[entering[arc.child]].weight : 0;
        contracted.push_back({component[arc.parent], component[arc.child], arc.weight - saved, arc.candidate});
        original.push_back(a);
    }
    const std::vector<std::size_t> chosen = Arborescence(components, component[root], contracted);
    if (chosen.empty()) return {};

    // Each arc chosen into a component enters its node; a cycle's other
    // nodes keep their arcs.
    std::vector<std::size_t> result(nodes, kNone);
    for (unsigned c = 0; c < components; ++c) {
        if (chosen[c] == kNone) continue;
        const std::size_t a = original[chosen[c]];
        result[arcs[a].child] = a;
    }
    for (unsigned v = 0; v < nodes; ++v)
        if (v != root && result[v] == kNone) result[v] = entering[v];
    return result;
}

}  // namespace

std::vector<std::size_t> ChoosePatches(unsigned contents, const std::vector<CandidatePatch>& candidates)
{
    std::vector<Arc> arcs;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const CandidatePatch& patch = candidates[i];
        if (patch.from < contents && patch.to <= contents) arcs.push_back({patch.to, patch.from, patch.size, i});
    }
    const std::vector<std::size_t> entering = Arborescence(contents + 1, contents, arcs);
    if (entering.empty()) return {};
    std::vector<std::size_t> chosen(contents);
    for (unsigned v = 0; v < contents; ++v) chosen[v] = arcs[entering[v]].candidate;
    return chosen;
}
