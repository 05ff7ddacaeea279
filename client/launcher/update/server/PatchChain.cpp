#include "launcher/update/server/PatchChain.h"

#include "basic/StrProc.h"
#include "gamebase/VersionCompare.h"
#include "nstl/Report.h"

#include <cstdint>
#include <limits>

namespace {

int CompareWide(const nstl::wstring& a, const nstl::wstring& b) {
    return CompareVersions(StrProc::ToAnsi(a), StrProc::ToAnsi(b));
}

} // namespace

PatchGraph::PatchGraph(const PatchesTree& tree) {
    // An empty history has no newest version: the empty text, which no installed version equals.
    if (!tree.versions.empty())
        newest_ = tree.versions[tree.versions.size() - 1].versionNumber;
    for (std::size_t i = tree.versions.size(); i-- > 0;) {
        const PatchesTree::VersionItem& entry = tree.versions[i];
        const PatchesTree::UpdateItem* choice = ChooseUpdate(entry);
        auto [node, added] = chosen_.Insert(entry.versionNumber, choice);
        if (!added) {
            // The first listing of a version is the one that counts; a publisher listing it twice has made
            // a mistake worth seeing in the log.
            nstl::Report("PatchChain.cpp", __LINE__, "version listed more than once in the patch history");
            node->value = choice;
        }
    }
}

bool PatchGraph::Lookup(const nstl::wstring& version, const PatchesTree::UpdateItem** chosen) const {
    const auto* node = chosen_.Find(version);
    *chosen = node ? node->value : nullptr;
    return node != nullptr;
}

std::int64_t PatchGraph::CostOf(const PatchesTree::UpdateItem& update) const {
    // Summed in 64 bits: weights near the 32-bit limit would otherwise wrap and make a dear way look cheap.
    std::int64_t cost = update.weight;
    const PatchesTree::UpdateItem* next = nullptr;
    if (!Lookup(update.patchedTo, &next))
        return cost;
    // Choices that lead back to a version already passed would go round for ever: the walk ends there
    // with the weights added so far.
    nstl::hash_map<nstl::wstring, bool> visited(10);
    visited.Insert(update.patchedTo, true);
    while (next != nullptr) {
        cost += next->weight;
        const PatchesTree::UpdateItem* after = nullptr;
        if (!Lookup(next->patchedTo, &after) || !visited.Insert(next->patchedTo, true).second)
            break;
        next = after;
    }
    return cost;
}

const PatchesTree::UpdateItem* PatchGraph::ChooseUpdate(const PatchesTree::VersionItem& entry) const {
    // Above any 32-bit sum, so that even the dearest way is still taken when it is the only one.
    std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
    const PatchesTree::UpdateItem* best = nullptr;
    for (const PatchesTree::UpdateItem& update : entry.updates) {
        if (update.beaten)
            continue;
        const std::int64_t cost = CostOf(update);
        if (cost < bestCost) {
            bestCost = cost;
            best = &update;
        }
    }
    return best;
}

bool PatchGraph::BuildChain(const nstl::wstring& installed, nstl::vector<PatchesTree::UpdateItem>& chain,
                            bool stopAtServerVersion) const {
    chain.clear();
    const PatchesTree::UpdateItem* current = nullptr;
    if (!Lookup(installed, &current) || current == nullptr)
        return installed == newest_;
    const PatchesTree::UpdateItem* previous = nullptr;
    while (true) {
        // Targets must rise strictly; this also ends a walk that comes round again.
        if (previous != nullptr && CompareWide(previous->patchedTo, current->patchedTo) >= 0)
            return false;
        // The server's tree is unsigned: a first patch that leads below the installed version would
        // bring back an older (yet signed) applier and version file.
        if (previous == nullptr && CompareWide(installed, current->patchedTo) > 0)
            return false;
        if (stopAtServerVersion && CompareWithServerVersion(StrProc::ToAnsi(current->patchedTo)) > 0)
            return true;
        if (previous != nullptr && previous->upkeeperID != current->upkeeperID)
            return true;
        chain.push_back(*current);
        const PatchesTree::UpdateItem* next = nullptr;
        if (!Lookup(current->patchedTo, &next) || next == nullptr)
            return true;
        previous = current;
        current = next;
    }
}

bool FindPatchChain(const PatchesTree& tree, const nstl::wstring& installed,
                    nstl::vector<PatchesTree::UpdateItem>& chain, nstl::wstring& newest,
                    bool stopAtServerVersion) {
    const PatchGraph graph(tree);
    newest = graph.NewestVersion();
    return graph.BuildChain(installed, chain, stopAtServerVersion);
}

bool IsPatchSequenceValid(const PatchesTree& tree, const nstl::vector<nstl::wstring>& versions) {
    if (versions.size() < 2)
        return true;
    const PatchGraph graph(tree);
    for (std::size_t k = 0; k + 1 < versions.size(); ++k) {
        const PatchesTree::UpdateItem* chosen = nullptr;
        if (!graph.Lookup(versions[k], &chosen) || chosen == nullptr)
            return false;
        if (!(chosen->patchedTo == versions[k + 1]))
            return false;
    }
    return true;
}
