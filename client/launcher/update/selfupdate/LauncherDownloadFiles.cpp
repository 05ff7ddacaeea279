/*
 * Runs the download of the launcher's files as a timer-driven step and reports it to the page.
 * Create ties a view to a torrent session, and Start adds the torrent, makes the timer and begins
 * the download, so a failure leaves no step running. After that, progress reports decide whether a
 * source still exists, and torrent events decide whether the end was a good one. The view keeps
 * its own small state to notice a download that has all its bytes but does not complete.
 */
#include "launcher/update/selfupdate/LauncherDownloadFiles.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/ITorrent.h"
#include "launcher/transfer/TorrentSession.h"

#include <string>

namespace LauncherDownloadFiles {

Strong<Timer> LauncherDownloadFilesView::CreateTimer() {
    return Timer::Create(TimerId::kLauncherDownloadFiles, dialog);
}

void LauncherDownloadFilesView::OnStart() {
    Send(u"OnStartFilesDownload");
}

void LauncherDownloadFilesView::OnComplete() {
    finished_ = true;
    Send(u"OnFinishFilesDownload");
}

// Time counts only while all bytes are in and completion is still open. The sum is kept, not
// reset, if a later report shows bytes missing again. At exactly 300000 ms nothing is sent; the
// first tick beyond it warns, and warned_ stops any repeat.
void LauncherDownloadFilesView::OnTick(std::uint64_t elapsedMs) {
    if (!allBytes_ || finished_ || warned_)
        return;
    waited_ += elapsedMs;
    if (waited_ > kCompleteTimeoutMs) {
        warned_ = true;
        Send(u"OnDownloadCompleteTimeout");
    }
}

void LauncherDownloadFilesView::OnProgressValues(const TransferStatus& status, std::uint64_t total) {
    allBytes_ = status.done == total;
}

void LauncherDownloadFilesView::OnTorrentError() {
    Send(u"OnTorrentError");
}

void LauncherDownloadFilesView::OnNoSource(std::uint64_t quietMs) {
    // Whole seconds, rounded down: 60990 ms reaches the page as "60".
    Send(u"OnTorrentError", {StrProc::ToWide(nstl::string(std::to_string(quietMs / 1000).c_str()))});
}

int LauncherUploadLimit() {
    return Global::Double("uploadLimit").GetInt();
}

LauncherDownloadFilesFunctorBase::LauncherDownloadFilesFunctorBase(
    TorrentsBased::ITorrentBasedDownloadView* view, ITorrentSession* session,
    const nstl::wstring& torrentPath)
    : TorrentBasedDownloadFunctorBase(view, session,
                                      StrProc::ToWide(NFile::GetFolder(StrProc::ToAnsi(torrentPath)))),
      torrentPath_(torrentPath) {}

Strong<LauncherDownloadFilesFunctor> LauncherDownloadFilesFunctor::Create(IMainDialog* dialog,
                                                                          const nstl::wstring& torrentPath,
                                                                          const TorrentSessionConfig& config,
                                                                          int uploadLimit) {
    if (torrentPath.empty())
        return nullptr;
    Strong<LauncherDownloadFilesView> view(new LauncherDownloadFilesView(dialog));
    // The launcher's files go beside its torrent.
    const nstl::wstring folder = StrProc::ToWide(NFile::GetFolder(StrProc::ToAnsi(torrentPath)));
    // A session that could not be made is not tested here: the overload below turns it into a null
    // result.
    Strong<TorrentSession> session = TorrentSession::Create(config, folder, uploadLimit);
    return Create(view.Get(), session.Get(), torrentPath);
}

Strong<LauncherDownloadFilesFunctor>
LauncherDownloadFilesFunctor::Create(TorrentsBased::ITorrentBasedDownloadView* view, ITorrentSession* session,
                                     const nstl::wstring& torrentPath) {
    if (view == nullptr || session == nullptr || torrentPath.empty())
        return nullptr;
    return Strong<LauncherDownloadFilesFunctor>(new LauncherDownloadFilesFunctor(view, session, torrentPath));
}

bool LauncherDownloadFilesFunctor::Start() {
    // The timer doubles as the sign of a running step. The session is gone after a failed torrent
    // add, so such a functor cannot be started again.
    if (HasTimer() || !session_)
        return false;
    // The session's folder is the torrent's own.
    const nstl::wstring name = StrProc::ToWide(NFile::GetFileName(StrProc::ToAnsi(torrentPath_)));
    if (!AddStepTorrent(name, {})) {
        // Alert dispatch is stopped while the session is still held, and the page is told only
        // after the session has been let go.
        session_->StopAlertDispatch();
        session_ = nullptr;
        view_->OnTorrentError();
        return false;
    }
    // Unlike the torrent failure above, a failure here sends no event of its own; the caller
    // learns of it from the result alone.
    if (!CreateStepTimer() || !BeginDownload()) {
        ReleaseTimer();
        return false;
    }
    view_->OnStart();
    return true;
}

bool LauncherDownloadFilesFunctor::OnTorrentFinished() {
    for (const Strong<ITorrent>& torrent : torrents_) {
        // One torrent in another state is enough to make the whole step an error; the base class
        // handles the end only when all of them pass.
        const int state = torrent->GetState();
        if (state != TorrentEngineState::kFinished && state != TorrentEngineState::kSeeding) {
            // Reported by the next tick: page events leave from the UI thread only.
            SetKind(TorrentsBased::TickKind::kTorrentError);
            return true;
        }
    }
    return TorrentBasedDownloadFunctorBase::OnTorrentFinished();
}

void LauncherDownloadFilesFunctor::ReportProgress(std::uint64_t elapsedMs) {
    TransferStatus status;
    fresh_ = session_->GetStatus(status);
    // While the engine gives no fresh status it may hang: an exit must not wait for it.
    view_->SetDialogFlag(!fresh_);
    // Compared before the base class makes its report, while lastDone_ and lastReceived_ still
    // hold the earlier values. Either a changed byte count or new payload counts as arrival.
    const bool arriving = status.done != lastDone_ || session_->GetPayloadReceived() != lastReceived_;
    TorrentBasedDownloadFunctorBase::ReportProgress(elapsedMs);
    // The engine would go on looking for a server that is gone for good: the player decides instead.
    // Once every byte is in, no source is needed; the completion watch looks after the rest.
    const bool missing = status.done < totalSize_;
    // One arrival or one connected peer sets the count back to zero. With ticks of 1000 ms and no
    // source, the 60th gives 60000, which is still allowed, and the 61st gives 61000 and ends the
    // step.
    sourceless_ = arriving || status.peers != 0 || !missing ? 0 : sourceless_ + elapsedMs;
    if (sourceless_ > kNoSourceLimitMs) {
        // The timer goes first, so the step has stopped ticking when the page hears of the error.
        ReleaseTimer();
        view_->OnNoSource(sourceless_);
    }
}

void LauncherDownloadFilesFunctor::OnStalled() {
    // A stall counts as an error only if the last status was not fresh and no torrent is checking
    // its files, work during which a quiet engine is no sign of failure.
    if (!fresh_ && !states_.AnyInState(TorrentEngineState::kCheckingFiles))
        view_->OnUncorrectableError();
}

} // namespace LauncherDownloadFiles
