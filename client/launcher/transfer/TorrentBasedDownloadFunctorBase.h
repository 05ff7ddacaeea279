#pragma once

// The functor base of the torrent downloads (patches, the launcher's files, the rip). Torrent events
// arrive on the UI thread (the session posts them from its alert thread); they only record a tick kind
// and queue the page events they ask for. The step's UI timer (2000 ms) reads the kind, sends the queued
// events first, in order, and reports progress: the page hears of the torrents in the step's ticks only.
// A finish asks for a tick at once, and the removal that follows is watched every 10 ms.

#include "launcher/step/StepFunctor.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "launcher/transfer/DownloadViews.h"
#include "launcher/transfer/ITorrentSession.h"
#include "launcher/transfer/TorrentState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Told when a download has no room left on its volume.
class IDiskSpaceEnoughHandler {
public:
    virtual ~IDiskSpaceEnoughHandler() = default;
    virtual bool OnDiskSpaceNotEnough() = 0;
};

namespace TorrentsBased {

namespace TickKind {
inline constexpr int kNothing = 0;
inline constexpr int kDownloading = 1;
inline constexpr int kTorrentError = 2;
inline constexpr int kAccessRightsError = 3;
inline constexpr int kDiskFull = 4;
inline constexpr int kPausedWithSpace = 6;
inline constexpr int kRemoving = 7;
} // namespace TickKind

// The floor of free space below which a failed write or a paused torrent means a full disk.
inline constexpr double kDiskSpaceFloor = 4194304.0;
// Without any payload for longer than this, the peers count as lost.
inline constexpr std::uint64_t kStallMs = 20000;
inline constexpr unsigned kTickPeriodMs = 2000;
inline constexpr unsigned kErrorTickPeriodMs = 10;
// While the finished torrents are being removed: a removal takes milliseconds.
inline constexpr unsigned kRemovalTickPeriodMs = 10;

class ITorrentBasedDownloadFunctor : public AbstractFunctor::StepFunctor, public IDiskSpaceEnoughHandler {
public:
    ~ITorrentBasedDownloadFunctor() override = default;
    // The torrents' events.
    virtual bool OnTorrentState(int state) = 0;
    virtual bool OnTorrentPaused() = 0;
    virtual bool OnTorrentResumed() = 0;
    virtual bool OnWriteError() = 0;
    // The step's tick.
    virtual void ReportProgress(std::uint64_t elapsedMs) = 0;
    // In this order, each time a torrent finishes.
    virtual bool BeforeFinished() = 0;
    virtual bool OnTorrentFinished() = 0;
    virtual bool AfterFinished() = 0;
};

class TorrentBasedDownloadFunctorBase : public ITorrentBasedDownloadFunctor {
public:
    TorrentBasedDownloadFunctorBase(ITorrentBasedDownloadView* view, ITorrentSession* session,
                                    const nstl::wstring& targetFolder);
    // Stops the session's alert dispatch before anything of this functor goes.
    ~TorrentBasedDownloadFunctorBase() override;

    bool OnDiskSpaceNotEnough() override;
    void Tick(std::uint64_t elapsedMs) override;
    bool OnTorrentState(int state) override;
    bool OnTorrentPaused() override;
    bool OnTorrentResumed() override;
    bool OnWriteError() override;
    void ReportProgress(std::uint64_t elapsedMs) override;
    bool BeforeFinished() override { return true; }
    // Once every torrent of the step has finished: kind 7, the torrents are flushed and removed.
    bool OnTorrentFinished() override;
    bool AfterFinished() override;

    int GetKind() const { return kind_.load(); }
    std::uint64_t GetTotalSize() const { return totalSize_; }

protected:
    // The shape of a step's start, in this order: the timer; (the .torrent files, FailStart on a
    // failure); each torrent; BeginDownload.
    bool CreateStepTimer();
    // Records the kind of a start failure and lets the first tick, 10 ms later, report it.
    void FailStart(int kind);
    // Adds a torrent (paused) with only the wanted files when some are named, counts its wanted size and
    // follows its events. Null when the session refuses it.
    Strong<ITorrent> AddStepTorrent(const nstl::wstring& torrentFile,
                                    const nstl::vector<nstl::string>& wanted);
    // The disk checker, the alert dispatch, the torrents resumed, the timer at 2000 ms.
    bool BeginDownload();

    virtual Strong<IDiskSpaceChecker> MakeDiskChecker();
    // Kind 7, once the session has removed every torrent, just before the view's OnComplete.
    virtual void OnAllRemoved() {}
    // No payload for longer than the stall limit, after the peers-lost report.
    virtual void OnStalled() {}

    // Asks for a view call from a torrent's event; the next tick makes it.
    void QueueViewCall(std::function<void(ITorrentBasedDownloadView&)> call);
    void SendQueuedViewCalls();
    // Sets the kind unless an error or the end was already recorded: those are reported once, by the tick.
    void SetKind(int kind);
    // The finish operations in their order, then a tick at once: the step acts on a finish in its tick,
    // which would otherwise come up to a whole period later.
    bool OnFinishedRelay();

    Strong<ITorrentBasedDownloadView> view_;
    Strong<ITorrentSession> session_;
    Strong<IDiskSpaceChecker> diskChecker_;
    nstl::wstring targetFolder_;
    std::uint64_t lastDone_ = 0;
    std::uint64_t lastReceived_ = 0;
    std::uint64_t totalSize_ = 0;
    std::uint64_t quietTime_ = 0;
    std::atomic<int> kind_{TickKind::kNothing};
    std::atomic<int> pausedCount_{0};
    std::atomic<int> fileErrors_{0};
    TorrentStateList states_;
    std::vector<Strong<ITorrent>> torrents_;

private:
    // The step's timer as a finish reaches it: set before the dispatch starts and kept until the functor
    // goes, where the base drops its own timer when the step ends.
    Strong<ITimer> wakeTimer_;
    bool removalTicks_ = false;
    std::atomic<bool> removalAsked_{false};
    std::mutex queueLock_;
    std::vector<std::function<void(ITorrentBasedDownloadView&)>> queued_;
};

} // namespace TorrentsBased
