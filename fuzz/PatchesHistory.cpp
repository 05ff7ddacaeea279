// The patch server's "PatchesHistory.xdb" answer, read as the patches request reads it: the tree comes
// back whole through a write and a read, and every torrent name it gives is confined to the folder the
// torrent files are saved in.
#include "RecordRoundTrip.h"
#include "basic/StrProc.h"
#include "launcher/update/server/ServerVersion.h"

namespace {

bool SameUpdates(const PatchesTree::VersionItem& a, const PatchesTree::VersionItem& b) {
    if (a.updates.size() != b.updates.size())
        return false;
    for (std::size_t i = 0; i < a.updates.size(); ++i) {
        const PatchesTree::UpdateItem& x = a.updates[i];
        const PatchesTree::UpdateItem& y = b.updates[i];
        if (x.beaten != y.beaten || x.upkeeperID != y.upkeeperID || x.weight != y.weight ||
            !(x.patchedTo == y.patchedTo) || !(x.torrentFile == y.torrentFile))
            return false;
    }
    return true;
}

bool SameTree(const PatchesTree& a, const PatchesTree& b) {
    if (!(a.ripTorrentFile == b.ripTorrentFile) || !(a.versionFile == b.versionFile) ||
        !(a.repairInstallerFile == b.repairInstallerFile) || !(a.oldVersionNumber == b.oldVersionNumber) ||
        a.versions.size() != b.versions.size())
        return false;
    for (std::size_t i = 0; i < a.versions.size(); ++i) {
        if (!(a.versions[i].versionNumber == b.versions[i].versionNumber) ||
            a.versions[i].isCritical != b.versions[i].isCritical ||
            !SameUpdates(a.versions[i], b.versions[i]))
            return false;
    }
    return true;
}

void Confine(const nstl::wstring& name) {
    nstl::string narrow;
    if (StrProc::WideToUtf8(&narrow, name))
        fuzz_support::CheckConfined("/patches", std::string(narrow.c_str(), narrow.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    Strong<CMemoryStream> body = fuzz_support::StreamOf(data, size);
    // What the loader accepts, and the whole record as the chunk saver gives it.
    (void)LoadPatchesTree(body.Get());
    body->Seek(0);
    PatchesTree tree;
    if (!fuzz_support::ReadRecord(body.Get(), tree))
        return 0;
    Confine(tree.ripTorrentFile);
    for (const PatchesTree::VersionItem& version : tree.versions) {
        for (const PatchesTree::UpdateItem& update : version.updates)
            Confine(update.torrentFile);
    }
    Strong<CMemoryStream> written = fuzz_support::WriteRecord(tree);
    PatchesTree again;
    FUZZ_CHECK_SHOW(fuzz_support::ReadRecord(written.Get(), again), fuzz_support::Shown(written.Get()));
    FUZZ_CHECK_SHOW(SameTree(tree, again), fuzz_support::Shown(written.Get()));
    return 0;
}
