/*
 * Turns the state of a download into named page events whose arguments are all text. Progress goes
 * to the dialog first and then to the view's own hook, while the torrent events go out through
 * SendEvent. Peers are shown in the order given, so sorting has to come before OnPeersInfo.
 */
#include "launcher/transfer/DownloadViews.h"

#include <algorithm>
#include <string>

namespace {

template <class Number>
nstl::wstring Decimal(Number value) {
    const std::string text = std::to_string(value);
    nstl::wstring wide;
    for (const char c : text)
        wide.push_back(static_cast<char16_t>(c));
    return wide;
}

} // namespace

void SortPeersFastestFirst(PeerRecords& peers) {
    // The comparison must stay strict, as std::stable_sort requires. Equal rates keep their
    // incoming order: 5, 9, 5 becomes 9, then the first 5, then the second.
    std::stable_sort(peers.begin(), peers.end(), [](const PeerRecord& a, const PeerRecord& b) {
        return a.downloadRate > b.downloadRate;
    });
}

namespace Downloading {

void IDownloadView::ReportProgress(const TransferStatus& status, std::uint64_t total) {
    if (IMainDialog* const dialog = GetDialog()) {
        dialog->CallMessageProc(u"Downloader.OnProgress",
                                {Decimal(status.percent), Decimal(status.done), Decimal(total),
                                 Decimal(status.downloadRate), Decimal(status.uploadRate),
                                 Decimal(status.uploaded)});
    }
    // Runs without a dialog too, so a view's own bookkeeping does not depend on the page.
    OnProgressValues(status, total);
}

} // namespace Downloading

namespace TorrentsBased {

void TorrentBasedDownloadViewBase::OnUncorrectableError() {
    SendEvent(u"Downloader.OnUncorrectableError");
}

void TorrentBasedDownloadViewBase::OnDiskSpaceError() {
    SendEvent(u"Launcher.OnDiskSpaceError");
}

void TorrentBasedDownloadViewBase::OnAccessRightsError() {
    SendEvent(u"Launcher.OnAccessRightsError");
}

void TorrentBasedDownloadViewBase::OnChecking() {
    SendEvent(u"Downloader.OnChecking");
}

void TorrentBasedDownloadViewBase::OnConnecting() {
    SendEvent(u"Downloader.OnConnecting");
}

void TorrentBasedDownloadViewBase::OnPeersLost() {
    SendEvent(u"Downloader.OnPeersLost");
}

void TorrentBasedDownloadViewBase::OnPeersInfo(const PeerRecords& peers) {
    if (dialog == nullptr)
        return;
    // Caps the list before any text is built: 50 peers give 20 rows and 100 texts, 3 peers give
    // 15.
    const std::size_t shown = std::min(peers.size(), kMaxPeersShown);
    nstl::vector<nstl::wstring> texts;
    texts.reserve(shown * 5);
    for (std::size_t i = 0; i < shown; ++i) {
        const PeerRecord& peer = peers[i];
        texts.push_back(peer.address);
        texts.push_back(Decimal(peer.downloaded));
        texts.push_back(Decimal(peer.downloadRate));
        texts.push_back(Decimal(peer.uploaded));
        texts.push_back(Decimal(peer.uploadRate));
    }
    // An empty peer list still sends the event, with no texts.
    SendEvent(u"Downloader.OnPeersInfo", texts);
}

void TorrentBasedDownloadViewBase::SetDialogFlag(bool exitTerminates) {
    if (dialog != nullptr)
        dialog->SetDialogFlag(exitTerminates);
}

} // namespace TorrentsBased
