#include "launcher/update/repair/RipDownloadStep.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/Torrent.h"
#include "launcher/transfer/TorrentSession.h"
#include "nstl/Report.h"

#include <cmath>
#include <utility>

namespace {

constexpr float kLimitTolerance = 0.0001f;

// Lower case, "/" separators: the form in which names from the version file and from the torrents meet.
nstl::string Folded(const nstl::string& name) {
    nstl::string out;
    for (char c : name)
        out.push_back(c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c));
    return out;
}

nstl::string FolderPart(const nstl::string& folded) {
    const int slash = NFile::FindLastSeparator(folded);
    return slash < 0 ? nstl::string() : folded.substr(0, static_cast<std::size_t>(slash));
}

// The torrent's top folder as one plain name, without the trailing separator the torrent keeps.
nstl::wstring PlainTopFolder(const nstl::wstring& top) {
    nstl::wstring name = top;
    while (!name.empty() && (name[name.size() - 1] == u'/' || name[name.size() - 1] == u'\\'))
        name = nstl::wstring(name.c_str(), name.size() - 1);
    return name;
}

} // namespace

void RipDownloadViewBase::OnLauncherRepair() {
    Send(u"OnLauncherRepair");
}

void RipDownloadViewBase::SetDemoStateOff() {
    SendEvent(u"App.SetDemoState", {u"0"});
}

Strong<RipDownloadView> RipDownloadView::Create(IMainDialog* dialog) {
    return Strong<RipDownloadView>(new RipDownloadView(dialog));
}

Strong<Timer> RipDownloadView::CreateTimer() {
    return Timer::Create(TimerId::kRipDownload, dialog);
}

void RipDownloadView::OnStart() {
    Send(u"OnDownloadStart");
}

void RipDownloadView::OnComplete() {
    Send(u"OnDownloadComplete");
}

void RipDownloadView::OnTorrentError() {
    Send(u"OnError");
}

RipDownloadFunctor::RipDownloadFunctor(RipDownloadViewBase* view, AppParams* params,
                                       const nstl::wstring& downloadFolder, Rip* rip, RipPatchInfo* answer,
                                       SessionMaker sessionMaker)
    : RipDownloadFunctorBase(view, downloadFolder, rip, answer), params_(params),
      sessionMaker_(std::move(sessionMaker)) {}

Strong<RipDownloadFunctor> RipDownloadFunctor::Create(RipDownloadViewBase* view, AppParams* params, Rip* rip,
                                                      RipPatchInfo* answer, const nstl::wstring* subFolder,
                                                      SessionMaker sessionMaker) {
    if (view == nullptr || params == nullptr || answer == nullptr || rip == nullptr || rip->files.empty())
        return nullptr;
    nstl::wstring folder = params->patchesPath;
    // The fresh copies wait here until they are checked and moved: no other user may reach them.
    NFile::CreatePrivateDirectories(StrProc::ToAnsi(folder));
    if (subFolder != nullptr) {
        folder = StrProc::ToWide(NFile::JoinPaths(StrProc::ToAnsi(folder), StrProc::ToAnsi(*subFolder)));
        NFile::CreatePrivateDirectories(StrProc::ToAnsi(folder));
    }
    if (!sessionMaker) {
        sessionMaker = [](const nstl::wstring& downloadFolder) -> Strong<ITorrentSession> {
            return Strong<ITorrentSession>(TorrentSession::Create(ConfiguredSessionConfig(), downloadFolder,
                                                                  Global::Double("uploadLimit").GetInt())
                                               .Get());
        };
    }
    return Strong<RipDownloadFunctor>(
        new RipDownloadFunctor(view, params, folder, rip, answer, std::move(sessionMaker)));
}

bool RipDownloadFunctor::HasLauncherFiles(const nstl::vector<nstl::string>& needed,
                                          const nstl::vector<nstl::string>& launcherFiles) {
    for (const nstl::string& name : needed) {
        const nstl::string folded = Folded(name);
        if (FolderPart(folded).Find("bin") < 0)
            continue;
        for (const nstl::string& file : launcherFiles) {
            if (Folded(file) == folded)
                return true;
        }
    }
    return false;
}

bool RipDownloadFunctor::Fail() {
    view_->OnTorrentError();
    return false;
}

bool RipDownloadFunctor::Start(nstl::wstring* outName) {
    Strong<RipDownloadFunctor> self(this);
    if (torrent_ || session_)
        return false;

    nstl::vector<nstl::string> needed;
    for (const FileCheckEntry& entry : rip_->files) {
        if (entry.size == 0)
            continue;
        // The torrent names its files with "/" separators; the version file may use either.
        nstl::string name = StrProc::ToAnsi(entry.name);
        NFile::ReplaceChar(name, '\\', '/');
        needed.push_back(name);
    }

    if (!answer_->SaveRipTorrent(targetFolder_) || !answer_->SaveLauncherTorrent(targetFolder_)) {
        view_->OnDiskSpaceError();
        return false;
    }
    if (needed.empty())
        return Fail();

    nstl::vector<nstl::string> launcherFiles;
    const nstl::wstring launcherTorrent = StrProc::ToWide(
        NFile::JoinPaths(StrProc::ToAnsi(targetFolder_), StrProc::ToAnsi(answer_->launcherTorrentName)));
    if (ListTorrentFiles(launcherTorrent, launcherFiles) && HasLauncherFiles(needed, launcherFiles)) {
        View().OnLauncherRepair();
        return true;
    }

    session_ = sessionMaker_(targetFolder_);
    if (!session_)
        return Fail();
    torrent_ = session_->AddTorrent(answer_->ripTorrentName);
    std::uint64_t wantedSize = 0;
    // Nothing wanted found in the torrent is as much a failure as a torrent that cannot be read.
    if (!torrent_ || !torrent_->SelectFiles(needed, wantedSize) || wantedSize == 0)
        return Fail();
    // A torrent whose files lie loose in the download folder gives no patch folder of its own: the
    // repair clears that folder afterwards, and it must never be the download folder itself.
    topFolder_ = PlainTopFolder(torrent_->GetTopFolder());
    if (!RipPatch::Make(rip_, targetFolder_, topFolder_))
        return Fail();
    if (outName != nullptr)
        *outName = answer_->ripTorrentName;
    totalSize_ = wantedSize;
    // One torrent, followed directly: this step keeps no state list and writes no torrent log.
    torrent_->stateEvent.Connect<&RipDownloadFunctor::OnTorrentState>(this);
    torrent_->finishedEvent.Connect<&RipDownloadFunctor::OnFinishedRelay>(this);
    torrent_->pausedEvent.Connect<&RipDownloadFunctor::OnTorrentPaused>(this);
    torrent_->resumedEvent.Connect<&RipDownloadFunctor::OnTorrentResumed>(this);
    torrent_->fileErrorEvent.Connect<&RipDownloadFunctor::OnWriteError>(this);
    torrents_.push_back(torrent_);

    if (!CreateStepTimer()) {
        nstl::Report("RipDownloadStep.cpp", __LINE__, "Can't create timer");
        return false;
    }
    if (!BeginDownload()) {
        nstl::Report("RipDownloadStep.cpp", __LINE__, "Can't create space checker");
        ReleaseTimer();
        return false;
    }
    // Only now: a limit set on a paused torrent resumes it, before every event is followed.
    if (FullDownloadMode())
        ApplySpeedLimit();
    view_->OnStart();
    return true;
}

Strong<RipPatch> RipDownloadFunctor::GetRipPatch() {
    return resultReady_.load(std::memory_order_acquire) ? result_ : nullptr;
}

bool RipDownloadFunctor::OnTorrentPaused() {
    SetKind(diskChecker_ && diskChecker_->IsEnough(TorrentsBased::kDiskSpaceFloor)
                ? TorrentsBased::TickKind::kPausedWithSpace
                : TorrentsBased::TickKind::kDiskFull);
    return true;
}

bool RipDownloadFunctor::OnTorrentResumed() {
    // No state change follows a resume: a torrent that was downloading goes on reporting progress.
    SetKind(torrent_ && torrent_->GetState() == TorrentEngineState::kDownloading
                ? TorrentsBased::TickKind::kDownloading
                : TorrentsBased::TickKind::kNothing);
    return true;
}

bool RipDownloadFunctor::OnTorrentFinished() {
    SetKind(TorrentsBased::TickKind::kRemoving);
    // A recheck finishes the torrent again: the patch is made once.
    if (GetKind() == TorrentsBased::TickKind::kRemoving && !resultMaking_.exchange(true)) {
        result_ = RipPatch::Make(rip_, targetFolder_, topFolder_);
        resultReady_.store(true, std::memory_order_release);
    }
    return true;
}

void RipDownloadFunctor::ApplySpeedLimit() {
    if (!torrent_)
        return;
    float limit = -1;
    if (IsGameInForeground())
        limit = static_cast<float>(Global::Double("prepatch_limit_active").GetDouble());
    else if (IsGameRunning())
        limit = static_cast<float>(Global::Double("prepatch_limit_run").GetDouble());
    if (std::fabs(limit - torrent_->GetDownloadRate()) > kLimitTolerance)
        torrent_->SetDownloadRate(limit);
}

void RipDownloadFunctor::Tick(std::uint64_t elapsedMs) {
    Strong<RipDownloadFunctor> self(this);
    const int kind = GetKind();
    if (FullDownloadMode() &&
        (kind == TorrentsBased::TickKind::kDownloading || kind == TorrentsBased::TickKind::kPausedWithSpace))
        ApplySpeedLimit();
    TorrentBasedDownloadFunctorBase::Tick(elapsedMs);
    // The base has sent the completion once every torrent was removed, and let the timer go.
    if (kind == TorrentsBased::TickKind::kRemoving && !HasTimer() && !completeSent_) {
        completeSent_ = true;
        if (params_ && params_->IsFullVersionConfirmed())
            View().SetDemoStateOff();
    }
}
