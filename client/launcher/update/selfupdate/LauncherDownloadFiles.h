#pragma once

// The second step of the launcher's own download (command 2701): the files of the launcher's torrent,
// by BitTorrent and the publisher's web seeds, into the folder the torrent was saved in, with a torrent
// session of the step's own.

#include "basic/Strong.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/TorrentBasedDownloadFunctorBase.h"
#include "launcher/transfer/TorrentSessionConfig.h"
#include "nstl/String.h"

#include <cstdint>

class IMainDialog;

namespace LauncherDownloadFiles {

// After every byte is in, the page is warned once when the download has not ended within this time.
inline constexpr std::uint64_t kCompleteTimeoutMs = 300000;
// With no peer and no web seed connected and nothing arriving for longer than this (three peers-lost
// reports), the server counts as gone: the step ends with its error, and the page offers a retry.
inline constexpr std::uint64_t kNoSourceLimitMs = 60000;

class LauncherDownloadFilesView final : public TorrentsBased::TorrentBasedDownloadViewBase {
public:
    explicit LauncherDownloadFilesView(IMainDialog* dialog)
        : TorrentBasedDownloadViewBase(dialog, u"LauncherDownload") {}

    Strong<Timer> CreateTimer() override;
    void OnStart() override;
    void OnComplete() override;
    // The completion watch.
    void OnTick(std::uint64_t elapsedMs) override;
    void OnProgressValues(const TransferStatus& status, std::uint64_t total) override;
    void OnTorrentError() override;
    // "LauncherDownload.OnTorrentError" with the seconds without a source.
    void OnNoSource(std::uint64_t quietMs) override;

private:
    bool allBytes_ = false;
    bool finished_ = false;
    bool warned_ = false;
    std::uint64_t waited_ = 0;
};

// The upload limit of the launcher's files (the player's setting).
int LauncherUploadLimit();

class LauncherDownloadFilesFunctorBase : public TorrentsBased::TorrentBasedDownloadFunctorBase {
public:
    LauncherDownloadFilesFunctorBase(TorrentsBased::ITorrentBasedDownloadView* view, ITorrentSession* session,
                                     const nstl::wstring& torrentPath);
    const nstl::wstring& GetTorrentPath() const { return torrentPath_; }

protected:
    nstl::wstring torrentPath_;
};

class LauncherDownloadFilesFunctor final : public LauncherDownloadFilesFunctorBase {
public:
    using LauncherDownloadFilesFunctorBase::LauncherDownloadFilesFunctorBase;

    // Null for an empty path or when the session for the torrent's folder cannot be made.
    static Strong<LauncherDownloadFilesFunctor> Create(IMainDialog* dialog, const nstl::wstring& torrentPath,
                                                       const TorrentSessionConfig& config, int uploadLimit);
    // The same over a view and a session of the caller's; null without either or without a path.
    static Strong<LauncherDownloadFilesFunctor> Create(TorrentsBased::ITorrentBasedDownloadView* view,
                                                       ITorrentSession* session,
                                                       const nstl::wstring& torrentPath);

    // False when it runs already, or when the torrent, the disk check or the timer cannot be had.
    bool Start() override;
    // A torrent's event: a torrent that ends in any state but finished or seeding is the step's torrent
    // error.
    bool OnTorrentFinished() override;
    void ReportProgress(std::uint64_t elapsedMs) override;

protected:
    void OnStalled() override;

private:
    bool fresh_ = true;
    std::uint64_t sourceless_ = 0;
};

using LauncherDownloadFilesState = HolderState<LauncherDownloadFilesFunctor, StateId::kLauncherDownloadFiles>;

} // namespace LauncherDownloadFiles
