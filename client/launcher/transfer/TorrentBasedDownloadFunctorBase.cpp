/*
 * Drives a download step from torrent events to a result. The session's events set an atomic kind
 * or queue a view call, and the timer's Tick turns them into calls on the view and the step's
 * success or failure. A step makes its timer, adds its torrents while they are paused, then calls
 * BeginDownload, which starts the event dispatch before resuming them. When the last torrent
 * finishes, the session flushes and removes them all, and a later tick reports completion once
 * that is done.
 */
#include "launcher/transfer/TorrentBasedDownloadFunctorBase.h"

#include <algorithm>

namespace TorrentsBased {

namespace {

// Kinds that end the download; SetKind lets nothing replace them, so a late pause or state event
// cannot hide an error or restart a finished step.
bool IsFinal(int kind) {
    return kind == TickKind::kTorrentError || kind == TickKind::kAccessRightsError ||
           kind == TickKind::kDiskFull || kind == TickKind::kRemoving;
}

} // namespace

TorrentBasedDownloadFunctorBase::TorrentBasedDownloadFunctorBase(ITorrentBasedDownloadView* view,
                                                                 ITorrentSession* session,
                                                                 const nstl::wstring& targetFolder)
    : view_(view), session_(session), targetFolder_(targetFolder) {}

TorrentBasedDownloadFunctorBase::~TorrentBasedDownloadFunctorBase() {
    // No engine handler may run into a functor that is being taken apart.
    if (session_)
        session_->StopAlertDispatch();
    ReleaseTimer();
}

bool TorrentBasedDownloadFunctorBase::CreateStepTimer() {
    if (!MakeTimer(view_))
        return false;
    // Kept so that OnFinishedRelay can ask for an early tick.
    wakeTimer_ = GetTimer();
    return true;
}

void TorrentBasedDownloadFunctorBase::FailStart(int kind) {
    // Stored directly, without SetKind. The view hears of the failure from the first tick, through
    // the same path as a later error, and not from inside the start call.
    kind_ = kind;
    StartTimer(kErrorTickPeriodMs);
}

Strong<ITorrent> TorrentBasedDownloadFunctorBase::AddStepTorrent(const nstl::wstring& torrentFile,
                                                                 const nstl::vector<nstl::string>& wanted) {
    Strong<ITorrent> torrent = session_->AddTorrent(torrentFile);
    if (!torrent)
        return nullptr;
    // Begins as the full size, which stands when no files are named: SelectFiles would set it to 0
    // for an empty list.
    std::uint64_t size = torrent->GetTotalSize();
    if (!wanted.empty() && !torrent->SelectFiles(wanted, size))
        return nullptr;
    totalSize_ += size;
    // The relays serve all torrents together, so they are connected only for the first one;
    // connecting again for each torrent would repeat the subscription.
    if (torrents_.empty()) {
        states_.stateRelay.Connect<&TorrentBasedDownloadFunctorBase::OnTorrentState>(this);
        states_.finishedRelay.Connect<&TorrentBasedDownloadFunctorBase::OnFinishedRelay>(this);
    }
    states_.Add(torrent);
    torrent->pausedEvent.Connect<&TorrentBasedDownloadFunctorBase::OnTorrentPaused>(this);
    torrent->resumedEvent.Connect<&TorrentBasedDownloadFunctorBase::OnTorrentResumed>(this);
    torrent->fileErrorEvent.Connect<&TorrentBasedDownloadFunctorBase::OnWriteError>(this);
    torrents_.push_back(torrent);
    return torrent;
}

bool TorrentBasedDownloadFunctorBase::BeginDownload() {
    // Both conditions are tested before the dispatch starts, so a false answer means no torrent
    // has been resumed.
    diskChecker_ = MakeDiskChecker();
    if (!diskChecker_ || !HasTimer())
        return false;
    // Every subscription is in place: from here on no engine event is lost.
    session_->StartAlertDispatch();
    for (const Strong<ITorrent>& torrent : torrents_)
        torrent->SetPaused(false);
    StartTimer(kTickPeriodMs);
    return true;
}

Strong<IDiskSpaceChecker> TorrentBasedDownloadFunctorBase::MakeDiskChecker() {
    return Strong<IDiskSpaceChecker>(DiskSpaceChecker::Create(targetFolder_).Get());
}

void TorrentBasedDownloadFunctorBase::SetKind(int kind) {
    // A failed exchange reloads current, so the loop tests again whether a final kind has come in
    // between. If kDiskFull is set while kDownloading is being stored, the next round sees it and
    // stops: the first final kind wins.
    int current = kind_.load();
    while (!IsFinal(current) && !kind_.compare_exchange_weak(current, kind)) {
    }
}

void TorrentBasedDownloadFunctorBase::QueueViewCall(std::function<void(ITorrentBasedDownloadView&)> call) {
    std::lock_guard<std::mutex> guard(queueLock_);
    queued_.push_back(std::move(call));
}

void TorrentBasedDownloadFunctorBase::SendQueuedViewCalls() {
    // The calls are taken out under the lock but run outside it, so a view that causes another
    // call to be queued does not deadlock. That new call waits for the next tick.
    std::vector<std::function<void(ITorrentBasedDownloadView&)>> calls;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        calls.swap(queued_);
    }
    for (const auto& call : calls)
        if (view_)
            call(*view_);
}

bool TorrentBasedDownloadFunctorBase::OnDiskSpaceNotEnough() {
    // The timer runs on; this step hears no more of it.
    DisconnectTick();
    if (view_)
        view_->OnDiskSpaceError();
    return true;
}

void TorrentBasedDownloadFunctorBase::Tick(std::uint64_t elapsedMs) {
    Strong<TorrentBasedDownloadFunctorBase> self(this); // a view's event may release the step
    SendQueuedViewCalls();
    switch (kind_.load()) {
    case TickKind::kDownloading:
    case TickKind::kPausedWithSpace:
        ReportProgress(elapsedMs);
        break;
    case TickKind::kTorrentError:
        // The step's result is settled before the view is told, since the view's handler may let
        // the step go.
        Fail();
        view_->OnTorrentError();
        return;
    case TickKind::kAccessRightsError:
        Fail();
        view_->OnAccessRightsError();
        return;
    case TickKind::kDiskFull:
        OnDiskSpaceNotEnough();
        break;
    case TickKind::kRemoving:
        // Only once every torrent's data is flushed and the torrent removed is the download complete on disk.
        if (!session_->AllRemoved()) {
            // Only the first tick that finds the removal unfinished changes the timer's period;
            // restarting it on each tick is not needed.
            if (!removalTicks_ && HasTimer()) {
                removalTicks_ = true;
                RestartTimer(kRemovalTickPeriodMs);
            }
            return;
        }
        Succeed();
        OnAllRemoved();
        view_->OnComplete();
        return;
    default:
        break;
    }
    view_->OnTick(elapsedMs);
}

bool TorrentBasedDownloadFunctorBase::OnTorrentState(int state) {
    // The accepted range is -1 to 7, the values of TorrentEngineState. Of these, 1 and 7 are shown
    // as checking, 2 and 6 as connecting, and 3 starts progress reports; the rest change nothing
    // here.
    if (state > 7 || state < -1) {
        QueueViewCall([](ITorrentBasedDownloadView& view) { view.OnTorrentError(); });
        return true;
    }
    const int kind = kind_.load();
    switch (state) {
    case 1:
    case 7:
        if (kind == TickKind::kNothing || kind == TickKind::kDownloading)
            QueueViewCall([](ITorrentBasedDownloadView& view) { view.OnChecking(); });
        break;
    case 2:
    case 6:
        if (kind == TickKind::kNothing)
            QueueViewCall([](ITorrentBasedDownloadView& view) { view.OnConnecting(); });
        break;
    case 3:
        SetKind(TickKind::kDownloading);
        break;
    default:
        break;
    }
    return true;
}

bool TorrentBasedDownloadFunctorBase::OnTorrentPaused() {
    // With room on the disk the pause can be lifted again and is counted; without room, or without
    // a checker, it becomes the final kDiskFull.
    if (diskChecker_ && diskChecker_->IsEnough(kDiskSpaceFloor)) {
        ++pausedCount_;
        SetKind(TickKind::kPausedWithSpace);
    } else {
        SetKind(TickKind::kDiskFull);
    }
    return true;
}

bool TorrentBasedDownloadFunctorBase::OnTorrentResumed() {
    // Lowers the count but never below 0, and leaves the value from before in count. With two
    // torrents paused, the first resume sees 2 and changes nothing; the second sees 1 and restores
    // the kind. The resumes in BeginDownload, with no pause counted, see 0.
    int count = pausedCount_.load();
    while (count > 0 && !pausedCount_.compare_exchange_weak(count, count - 1)) {
    }
    // The engine keeps a paused torrent's state, so no state change follows the resume: a torrent that
    // was downloading goes on reporting progress.
    if (count == 1)
        SetKind(states_.AnyInState(3) ? TickKind::kDownloading : TickKind::kNothing);
    return true;
}

bool TorrentBasedDownloadFunctorBase::OnWriteError() {
    if (!diskChecker_ || !diskChecker_->IsEnough(kDiskSpaceFloor)) {
        SetKind(TickKind::kDiskFull);
        return true;
    }
    // The engine leaves a torrent stopped after a failed write. With room on the disk it gets one more
    // try; a second failure is the step's torrent error, not an endless search for peers.
    if (fileErrors_++ == 0) {
        // The event does not say which torrent failed, so each one is cleared.
        for (const Strong<ITorrent>& torrent : torrents_)
            torrent->ClearError();
    } else {
        SetKind(TickKind::kTorrentError);
    }
    return true;
}

bool TorrentBasedDownloadFunctorBase::OnTorrentFinished() {
    // Torrents are counted, not notifications: a recheck finishes a torrent a second time.
    if (!torrents_.empty() && states_.FinishedCount() >= torrents_.size())
        SetKind(TickKind::kRemoving);
    return true;
}

bool TorrentBasedDownloadFunctorBase::AfterFinished() {
    // The exchange lets the removal be asked for once, even if a recheck raises the finish again.
    // If an error was final first, the kind is not kRemoving and nothing is removed.
    if (kind_.load() == TickKind::kRemoving && !removalAsked_.exchange(true))
        session_->FlushAndRemoveAll();
    return true;
}

bool TorrentBasedDownloadFunctorBase::OnFinishedRelay() {
    // The order matters: AfterFinished reads the kind that OnTorrentFinished sets. The results are
    // combined only at the end, so a false from one does not skip the others.
    const bool before = BeforeFinished();
    const bool finished = OnTorrentFinished();
    const bool after = AfterFinished();
    if (wakeTimer_)
        wakeTimer_->TickSoon();
    return before && finished && after;
}

void TorrentBasedDownloadFunctorBase::ReportProgress(std::uint64_t elapsedMs) {
    TransferStatus status;
    session_->GetStatus(status);
    const std::uint64_t received = session_->GetPayloadReceived();
    // Whole percent, capped at 100: 750 of 1000 bytes gives 75.
    status.percent =
        totalSize_ == 0
            ? 0
            : static_cast<std::uint32_t>(std::min<std::uint64_t>(100, status.done * 100 / totalSize_));
    // Payload that arrives counts as progress even while a large piece is not yet verified.
    if (status.done != lastDone_ || received != lastReceived_) {
        lastDone_ = status.done;
        lastReceived_ = received;
        quietTime_ = 0;
        view_->ReportProgress(status, totalSize_);
        PeerRecords peers;
        session_->GetPeers(peers);
        SortPeersFastestFirst(peers);
        view_->OnPeersInfo(peers);
    } else {
        // Quiet time adds up over ticks and starts again from 0 after each report, so a lasting
        // stall is reported once per period. The rate and peers are zeroed in the local copy, so
        // the view does not go on showing old figures.
        quietTime_ += elapsedMs;
        if (quietTime_ > kStallMs) {
            quietTime_ = 0;
            view_->OnPeersLost();
            status.downloadRate = 0;
            status.peers = 0;
            view_->ReportProgress(status, totalSize_);
            if (states_.AnyInState(1))
                view_->OnChecking();
            OnStalled();
        }
    }
    states_.UpdateStatistics();
}

} // namespace TorrentsBased
