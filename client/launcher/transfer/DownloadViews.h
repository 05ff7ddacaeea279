#pragma once

// The page side shared by every download: the view interfaces of HTTP and torrent downloads and the
// common implementation of the torrent downloads' page events. Views run on the UI thread only.

#include "launcher/step/IMainDialog.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/transfer/TransferStatus.h"

#include <cstdint>

namespace Downloading {

class IDownloadView : public IView {
public:
    ~IDownloadView() override = default;

    virtual void OnStart() = 0;
    virtual void OnAbort() {}
    virtual void OnComplete() = 0;
    virtual void OnUncorrectableError() = 0;
    virtual void OnDiskSpaceError() = 0;
    virtual void OnAccessRightsError() = 0;
    // Lets a view measure time (a completion watch).
    virtual void OnTick(std::uint64_t /*elapsedMs*/) {}
    virtual IMainDialog* GetDialog() = 0;
    // Called after every progress event.
    virtual void OnProgressValues(const TransferStatus& status, std::uint64_t total) = 0;

    // "Downloader.OnProgress" with percent, done, total, download rate, upload rate and uploaded, each
    // in full decimal, then OnProgressValues.
    void ReportProgress(const TransferStatus& status, std::uint64_t total);
};

} // namespace Downloading

namespace HttpHandler {

class IHttpHandlerView : public Downloading::IDownloadView {
public:
    virtual void OnServerError(int code) = 0;
    virtual void OnLogicError(int code) = 0;
};

} // namespace HttpHandler

namespace TorrentsBased {

class ITorrentBasedDownloadView : public Downloading::IDownloadView {
public:
    virtual void OnChecking() = 0;
    virtual void OnConnecting() = 0;
    virtual void OnReserved() = 0;
    // The peers in the order to show them (the functor sorts them).
    virtual void OnPeersInfo(const PeerRecords& peers) = 0;
    virtual void OnPeersLost() = 0;
    // While set, the exit command and the closing of the window end the process at once.
    virtual void SetDialogFlag(bool exitTerminates) = 0;
    virtual void OnTorrentError() = 0;
    // The step gave up: neither a peer nor a web seed answered for `quietMs`. A torrent error unless
    // the step's view tells it apart.
    virtual void OnNoSource(std::uint64_t /*quietMs*/) { OnTorrentError(); }
};

// The page events every torrent download shares. The dialog outlives every view.
class TorrentBasedDownloadViewBase : public ITorrentBasedDownloadView, protected PageView {
public:
    static constexpr std::size_t kMaxPeersShown = 20;

    // `module` names the step's own events.
    TorrentBasedDownloadViewBase(IMainDialog* dialog, const char16_t* module) : PageView(dialog, module) {}

    void OnUncorrectableError() override;
    void OnDiskSpaceError() override;
    void OnAccessRightsError() override;
    void OnChecking() override;
    void OnConnecting() override;
    void OnReserved() override {}
    // "Downloader.OnPeersInfo": five texts for each of the first 20 peers.
    void OnPeersInfo(const PeerRecords& peers) override;
    void OnPeersLost() override;
    IMainDialog* GetDialog() override { return dialog; }
    void SetDialogFlag(bool exitTerminates) override;
    void OnAbort() override {}
    void OnTick(std::uint64_t /*elapsedMs*/) override {}
};

} // namespace TorrentsBased
