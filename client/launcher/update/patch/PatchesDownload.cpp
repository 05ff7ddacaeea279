/*
 * Fetches the patches as torrents and makes a checked patch set of them for the apply step.
 * StartTorrents saves the torrent files, adds them to the session and begins the download. When
 * enough torrents have finished, a flag is raised; the next Tick builds and checks the set once
 * and, if it holds, has the session flush and remove its torrents. OnAllRemoved then deletes the
 * optional files and marks the step complete. The list of torrents must keep the order of the list
 * of patches, since versions are matched to torrents by position. Progress reports also renew the
 * download limit.
 */
#include "launcher/update/patch/PatchesDownload.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionFloor.h"
#include "io/FileTree.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/TorrentSession.h"
#include "launcher/update/patch/PatchesDownloadView.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "launcher/update/patch/VersionChainCheck.h"
#include "nstl/Report.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

constexpr const char* kVersionFileName = "game.version";
// Requests that differ by no more than this count as the same, and a speed this low counts as
// none.
constexpr float kSpeedEpsilon = 0.0001f;
// Below this margin over the reserved speed, the download is held back to a trickle.
constexpr float kReserveMargin = 20.0f;

std::mutex& MakerLock() {
    static std::mutex lock;
    return lock;
}

PatchesSessionMaker& OwnMaker() {
    static PatchesSessionMaker maker;
    return maker;
}

Strong<ITorrentSession> MakeSession(const nstl::wstring& patchesFolder) {
    // The maker is copied under the lock and called after it is released, so one that itself sets
    // a new maker does not block on the same mutex.
    PatchesSessionMaker maker;
    {
        std::lock_guard<std::mutex> guard(MakerLock());
        maker = OwnMaker();
    }
    if (maker)
        return maker(patchesFolder);
    Strong<TorrentSession> session = TorrentSession::Create(ConfiguredSessionConfig(), patchesFolder,
                                                            Global::Double("uploadLimit").GetInt());
    return Strong<ITorrentSession>(session.Get());
}

nstl::string Lower(const nstl::string& text) {
    nstl::string lower;
    lower.AssignLower(text.begin(), text.end());
    return lower;
}

// "name_1.patch": an optional part of a patch, fetched only for the full content.
bool IsOptionalPart(const nstl::string& path) {
    // With the suffix "_1", the last 8 characters of "game_1.patch" are compared with "_1.patch".
    // The test of the length keeps the pointer from starting before the name.
    const nstl::string name = NFile::GetFileName(path);
    static const nstl::string extension = ".patch";
    const nstl::string suffix = StrProc::ToAnsi(LoadResString(StringId::kFirstPartSuffix)) + extension;
    if (name.size() < suffix.size())
        return false;
    return nstl::string(name.c_str() + name.size() - suffix.size()) == suffix;
}

} // namespace

void SetPatchesSessionMaker(PatchesSessionMaker maker) {
    std::lock_guard<std::mutex> guard(MakerLock());
    OwnMaker() = std::move(maker);
}

// The time is UTC, and single digits are padded with a blank: 9:05:03 becomes "[ 9: 5: 3] ".
void WriteDownloaderLog(const nstl::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%2i:%2i:%2i] ", utc.tm_hour, utc.tm_min, utc.tm_sec);
    NFile::AppendToFile("launcher-downloader.log", std::string(stamp) + text.c_str() + "\n");
}

PatchesDownloadFunctor::PatchesDownloadFunctor(TorrentsBased::ITorrentBasedDownloadView* view,
                                               ITorrentSession* session, PatchInfos* patches,
                                               const nstl::wstring& patchesFolder,
                                               const nstl::wstring& fromVersion,
                                               std::span<const std::uint8_t> publicKey)
    : TorrentBasedDownloadFunctorBase(view, session, patchesFolder), patches_(patches),
      fromVersion_(fromVersion), publicKey_(publicKey) {
    // Kept in lower case because FillDescription folds the file names before it compares them.
    const nstl::string name = StrProc::ToAnsi(LoadResString(StringId::kApplierName));
    applierName_ = StrProc::ToWide(Lower(name));
}

Strong<PatchesDownloadFunctor> PatchesDownloadFunctor::Create(TorrentsBased::ITorrentBasedDownloadView* view,
                                                              AppParams* params, PatchInfos* patches) {
    if (view == nullptr || params == nullptr || patches == nullptr)
        return nullptr;
    const nstl::wstring folder = params->patchesPath;
    // A fresh installation may have no patches folder yet; the engine wants it to exist. The downloads
    // (an applier among them) wait there for their checks: no other user may reach them.
    NFile::CreatePrivateDirectories(StrProc::ToAnsi(folder));
    Strong<ITorrentSession> session = MakeSession(folder);
    if (!session)
        return nullptr;
    const Strong<Game::IGameVersion> installed = params->GetGameVersion();
    // The version that the chain must rise from is settled once, before the download, from the
    // installed version and the record under the root. BuildPatchSet holds the finished set to it.
    const nstl::string from =
        Game::VersionFloor(StrProc::ToAnsi(params->rootPath))
            .InForce(installed ? StrProc::ToAnsi(installed->GetVersion()) : nstl::string());
    return Create(view, session.Get(), patches, folder, StrProc::ToWide(from));
}

Strong<PatchesDownloadFunctor> PatchesDownloadFunctor::Create(TorrentsBased::ITorrentBasedDownloadView* view,
                                                              ITorrentSession* session, PatchInfos* patches,
                                                              const nstl::wstring& patchesFolder,
                                                              const nstl::wstring& fromVersion,
                                                              std::span<const std::uint8_t> publicKey) {
    if (view == nullptr || session == nullptr || patches == nullptr)
        return nullptr;
    return Strong<PatchesDownloadFunctor>(
        new PatchesDownloadFunctor(view, session, patches, patchesFolder, fromVersion, publicKey));
}

PatchesDownloadFunctor::~PatchesDownloadFunctor() {
    // The engine first: no handler may still run when the files go.
    if (session_)
        session_->StopAlertDispatch();
    // OnAllRemoved deletes the same files at a normal end; this pass is for a step that is dropped
    // before it gets there.
    DeleteUnwantedFiles();
}

bool PatchesDownloadFunctor::StartTorrents(bool downloadAll) {
    if (HasTimer())
        return false;
    if (!CreateStepTimer()) {
        nstl::Report("PatchesDownloadFunctor.cpp", 123, "Can't create timer");
        return false;
    }
    // Copies of the entries get the numbered file names, so the caller's entries keep their own.
    // The number comes from the size before the push: the first entry gets "patch_1", the second
    // "patch_2".
    Strong<PatchInfos> saving(new PatchInfos);
    for (const Strong<PatchInfo>& info : patches_->patches) {
        Strong<PatchInfo> own(new PatchInfo(*info));
        own->torrentFile = TorrentNameAt(saving->patches.size());
        saving->patches.push_back(own);
    }
    const int saved = saving->SaveTorrentFiles(targetFolder_);
    if (saved == SaveTorrentResult::kWritten) {
        for (const Strong<PatchInfo>& info : saving->patches) {
            Strong<ITorrent> torrent = AddStepTorrent(info->torrentFile, {});
            if (torrent && !downloadAll) {
                // Splits the torrent's files into those to select and the optional ones. Pieces of
                // a torrent can span the border between two files, so a file that is not selected
                // may still appear on disk; its path is remembered for deletion.
                nstl::vector<nstl::string> files;
                nstl::vector<nstl::string> wanted;
                torrent->GetWantedFiles(files);
                for (const nstl::string& file : files) {
                    if (IsOptionalPart(file)) {
                        nstl::string path;
                        NFile::ToForwardSlashes(path, file);
                        unwanted_.push_back(path);
                    } else {
                        wanted.push_back(file);
                    }
                }
                std::uint64_t size = 0;
                // The full size is read before the selection and then exchanged for the selected
                // size in the total. With a total of 500, a torrent of 300 and 250 of it selected,
                // the total becomes 450.
                const std::uint64_t all = torrent->GetTotalSize();
                if (!torrent->SelectFiles(wanted, size))
                    torrent = nullptr;
                else
                    totalSize_ = totalSize_ - all + size;
            }
            if (!torrent) {
                // One torrent that cannot be added or narrowed ends the whole step: a set with a
                // gap could not be matched to the versions later.
                torrents_.clear();
                session_ = nullptr;
                ReleaseTimer();
                view_->OnTorrentError();
                return false;
            }
        }
        if (!BeginDownload()) {
            nstl::Report("PatchesDownloadFunctor.cpp", 193, "Can't create space checker");
            return false;
        }
        UpdateSpeedLimit();
        view_->OnStart();
        return true;
    }
    // The cause of a failed save is kept apart, so that missing rights and a full disk are not
    // shown as a bad torrent. Other results count as a torrent error.
    if (saved == SaveTorrentResult::kCannotWrite)
        FailStart(TorrentsBased::TickKind::kAccessRightsError);
    else if (saved == SaveTorrentResult::kNoSpace)
        FailStart(TorrentsBased::TickKind::kDiskFull);
    else
        FailStart(TorrentsBased::TickKind::kTorrentError);
    view_->OnStart();
    return false;
}

nstl::wstring PatchesDownloadFunctor::TorrentNameAt(std::size_t position) {
    const std::string name = "Torrents/patch_" + std::to_string(position + 1) + ".torrent";
    return StrProc::ToWide(nstl::string(name.c_str()));
}

void PatchesDownloadFunctor::Tick(std::uint64_t elapsedMs) {
    // Holds a reference for the length of the call, so the object outlives a callback that lets go
    // of the step.
    Strong<PatchesDownloadFunctor> self(this);
    // The built_ flag lets the set be built only once, though the finished flag stays up. The base
    // class ticks last and so meets the kind that was set here in the same call.
    if (allFinished_.load() && !built_) {
        built_ = true;
        if (BuildPatchSet()) {
            SetKind(TorrentsBased::TickKind::kRemoving);
            session_->FlushAndRemoveAll();
        } else {
            SetKind(TorrentsBased::TickKind::kTorrentError);
        }
    }
    TorrentBasedDownloadFunctorBase::Tick(elapsedMs);
}

// The limit is renewed first and so rests on the speed taken after an earlier report. The new
// speed is the sum of the peers' rates divided by 1024: rates of 51200 and 153600 give 200.
void PatchesDownloadFunctor::ReportProgress(std::uint64_t elapsedMs) {
    UpdateSpeedLimit();
    const std::uint64_t doneBefore = lastDone_;
    const std::uint64_t receivedBefore = lastReceived_;
    TorrentBasedDownloadFunctorBase::ReportProgress(elapsedMs);
    // Only a report with news refreshes the speed the reserve channel is measured against.
    if (lastDone_ != doneBefore || lastReceived_ != receivedBefore) {
        PeerRecords peers;
        session_->GetPeers(peers);
        double sum = 0;
        for (const PeerRecord& peer : peers)
            sum += peer.downloadRate;
        currentSpeed_ = static_cast<float>(sum / 1024.0);
    }
}

// Only raises the flag and leaves the building to Tick. Without the test for an empty list, 0
// finished of 0 would already count as done.
bool PatchesDownloadFunctor::OnTorrentFinished() {
    // Torrents are counted, not notifications: a recheck finishes a torrent a second time.
    if (!torrents_.empty() && states_.FinishedCount() >= torrents_.size())
        allFinished_ = true;
    return true;
}

// The files go only now that the session has removed its torrents, and completion is marked last.
void PatchesDownloadFunctor::OnAllRemoved() {
    DeleteUnwantedFiles();
    torrents_.clear();
    completed_ = true;
}

void PatchesDownloadFunctor::UpdateSpeedLimit() {
    // A pause made by ReserveChannelLimit lasts until the next call, which resumes before it works
    // out the limit anew.
    if (session_->IsPaused())
        session_->Resume();
    float limit = -1;
    const float requested = ReserveChannelSpeed();
    // In this mode a reservation is ignored. The game in front is tested before the game merely
    // running, as the two have different limits; with neither, the limit stays -1.
    if (FutureUpdateMode()) {
        if (IsGameInForeground())
            limit = static_cast<float>(Global::Double("prepatch_limit_active").GetDouble());
        else if (IsGameRunning())
            limit = static_cast<float>(Global::Double("prepatch_limit_run").GetDouble());
    } else if (requested >= kSpeedEpsilon) {
        ReserveChannelLimit(requested);
        limit = reserveLimit_;
    } else {
        // Forgetting the last request makes the same figure count as a new one when it comes back.
        reserveLimit_ = 0;
        lastRequested_ = 0;
    }
    if (Global::Bool("logEnabled").GetBool()) {
        char line[160];
        std::snprintf(line, sizeof line, "curDownSpeed = %f curDownLimit = %f requestedChannel = %f",
                      static_cast<double>(currentSpeed_), static_cast<double>(reserveLimit_),
                      static_cast<double>(requested));
        WriteDownloaderLog(line);
    }
    limit_ = limit;
    session_->SetDownloadRateLimit(static_cast<int>(limit));
}

// Works out the limit from the measured speed and the change of the request. At speed 200 a first
// request of 50 gives 200 - (50 - 0) = 150; a rise to 80 at speed 150 then gives 150 - (80 - 50) =
// 120. At speed 60 a request of 50 leaves only 10, below the margin, so the limit becomes 20.
// Those cases also pause the session; with no speed measured the limit is 100 and it runs on.
void PatchesDownloadFunctor::ReserveChannelLimit(float requested) {
    // An unchanged request keeps its limit, because the speed measured since may already be held
    // down by it.
    if (std::fabs(requested - lastRequested_) <= kSpeedEpsilon)
        return;
    if (currentSpeed_ <= kSpeedEpsilon) {
        reserveLimit_ = 100;
    } else if (currentSpeed_ - requested < kReserveMargin) {
        reserveLimit_ = kReserveMargin;
        session_->Pause();
    } else if (lastRequested_ < requested) {
        reserveLimit_ = currentSpeed_ - (requested - lastRequested_);
        session_->Pause();
    }
    // A lowered reservation keeps the limit where it was.
    lastRequested_ = requested;
}

bool PatchesDownloadFunctor::FillDescription(ITorrent* torrent, PatchDescription& description,
                                             bool* hasApplier) {
    nstl::vector<nstl::string> files;
    // Works on the wanted files, since an optional part that was left out need not exist and would
    // fail the check below.
    torrent->GetWantedFiles(files);
    const nstl::string folder = StrProc::ToAnsi(targetFolder_);
    for (const nstl::string& file : files) {
        nstl::string full;
        // Names come from a torrent the server sent: nothing may point outside the patches folder.
        if (!NFile::StaysInsideRoot(folder, file, &full) || !NFile::Exists(full))
            return false;
        const nstl::wstring path = StrProc::ToWide(full);
        const nstl::string name = Lower(NFile::GetFileName(file));
        if (StrProc::ToWide(name) == applierName_) {
            result_->upkeeperPath = path;
            *hasApplier = true;
        } else if (name == kVersionFileName) {
            description.gameVersionFile = path;
        } else {
            description.patchFiles.push_back(path);
        }
    }
    return true;
}

bool PatchesDownloadFunctor::BuildPatchSet() {
    result_ = Strong<CumulativePatch>(new CumulativePatch);
    const std::size_t count = torrents_.size();
    // Versions and torrents are paired by index, so unequal counts would give a torrent another
    // patch's version.
    if (count != patches_->patches.size())
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        ITorrent* torrent = torrents_[i].Get();
        const int state = torrent->GetState();
        if (state != TorrentEngineState::kFinished && state != TorrentEngineState::kSeeding)
            return false;
        PatchDescription description;
        description.version = patches_->patches[i]->patchedTo;
        bool hasApplier = false;
        if (!FillDescription(torrent, description, &hasApplier))
            return false;
        // The applier is vouched for by the version file that came in the same torrent.
        if (hasApplier) {
            // Taken together with the applier's path: if a later torrent brings an applier too,
            // all three values move on to that torrent.
            result_->upkeeperVersionFile = description.gameVersionFile;
            result_->upkeeperVersion = description.version;
        }
        result_->patches.push_back(description);
    }
    // Downloaded code runs only with the publisher's signature behind it.
    if (!result_->upkeeperPath.empty() &&
        !IsUpkeeperSigned(result_->upkeeperPath, result_->upkeeperVersionFile, result_->upkeeperVersion,
                          publicKey_))
        return false;
    // The applier installs the version files of the other torrents as well, which nothing above looked
    // at: an older release's genuine file, or bytes that are none, would take the installation back.
    return IsSignedRisingChain(*result_, fromVersion_, publicKey_);
}

// The names come from the torrents, so they are held to the patches folder here too. One that
// leads outside is passed over and the rest are still deleted.
void PatchesDownloadFunctor::DeleteUnwantedFiles() {
    const nstl::string folder = StrProc::ToAnsi(targetFolder_);
    for (const nstl::string& file : unwanted_) {
        nstl::string full;
        if (!NFile::StaysInsideRoot(folder, file, &full))
            continue;
        NFile::RemoveFileEntry(NFile::ToSystemPath(full));
    }
}

// Nothing is downloaded yet: the returned step starts the torrents when its function is called.
// That function holds the functor, which keeps it alive until then. An empty step means that there
// were no patches or no session.
TypedStep<PatchesDownloadState> MakePatchesDownloadStep(const StepContext& context, PatchInfos* patches,
                                                        bool downloadAll) {
    if (patches == nullptr)
        return {};
    Strong<PatchesDownloadView> view(new PatchesDownloadView(context.dialog));
    Strong<PatchesDownloadFunctor> functor =
        PatchesDownloadFunctor::Create(view.Get(), context.params, patches);
    if (!functor)
        return {};
    Strong<PatchesDownloadState> state(new PatchesDownloadState(functor.Get()));
    return {{state, [functor, downloadAll] { return functor->StartTorrents(downloadAll); }}, state};
}

// BuildPatchSet makes the set before it checks it, so the result is meant to be taken after the
// step has completed.
Strong<CumulativePatch> PatchesDownloadResultOf(PatchesDownloadState* download) {
    if (download == nullptr || download->GetFunctor() == nullptr)
        return nullptr;
    return Strong<CumulativePatch>(download->GetFunctor()->GetResult());
}
