#pragma once

// The way forward through the server's version history: for every published version the one patch an
// installation of it takes (the cheapest way to the newest version), and the chain of those patches
// from the installed version.

#include "launcher/update/server/ServerVersion.h"
#include "nstl/HashMap.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

// Built for one question and dropped after it; it points into the tree, which must outlive it.
class PatchGraph {
public:
    explicit PatchGraph(const PatchesTree& tree);

    const nstl::wstring& NewestVersion() const { return newest_; }
    // False when the version is not listed; `chosen` is then null, as it is for a listed version whose
    // updates are all withdrawn.
    bool Lookup(const nstl::wstring& version, const PatchesTree::UpdateItem** chosen) const;

    bool BuildChain(const nstl::wstring& installed, nstl::vector<PatchesTree::UpdateItem>& chain,
                    bool stopAtServerVersion) const;

private:
    const PatchesTree::UpdateItem* ChooseUpdate(const PatchesTree::VersionItem& entry) const;
    // The update's own weight plus those of the choices that follow its target.
    std::int64_t CostOf(const PatchesTree::UpdateItem& update) const;

    nstl::hash_map<nstl::wstring, const PatchesTree::UpdateItem*> chosen_{10};
    nstl::wstring newest_;
};

bool FindPatchChain(const PatchesTree& tree, const nstl::wstring& installed,
                    nstl::vector<PatchesTree::UpdateItem>& chain, nstl::wstring& newest,
                    bool stopAtServerVersion);

// Each version of the list leads, through the patch chosen for it, to exactly the next one.
bool IsPatchSequenceValid(const PatchesTree& tree, const nstl::vector<nstl::wstring>& versions);
