#pragma once

// The patches download step (command 300, state id 234): every patch the request step found is fetched
// by torrent into the patches folder. The torrents' end events only mark the torrents finished; the step's
// UI tick then builds the patch set, holds the applier that came with it to the applier check and every
// version file to the chain check (VersionChainCheck.h), and only then asks the engine to flush and remove
// the torrents. The finished set is taken by command 3000.

#include "basic/Strong.h"
#include "gamebase/key/BuiltInKey.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/PatchInfo.h"
#include "launcher/transfer/TorrentBasedDownloadFunctorBase.h"
#include "launcher/transfer/TorrentSessionConfig.h"
#include "launcher/update/patch/PatchJob.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

class AppParams;

// Makes the step's session over the patches folder; null when it cannot.
using PatchesSessionMaker = std::function<Strong<ITorrentSession>(const nstl::wstring& patchesFolder)>;
// The maker every later patch download uses (tests keep the engine on the loopback interface); an
// empty function restores the shipped one.
void SetPatchesSessionMaker(PatchesSessionMaker maker);

// Appends "[hh:mm:ss] text" (UTC) to "launcher-downloader.log" in the working folder; skipped when the
// file cannot be opened.
void WriteDownloaderLog(const nstl::string& text);

class PatchesDownloadFunctor final : public TorrentsBased::TorrentBasedDownloadFunctorBase {
public:
    // Null without a view, a parameter set or a patch list, or when no session can be made.
    static Strong<PatchesDownloadFunctor> Create(TorrentsBased::ITorrentBasedDownloadView* view,
                                                 AppParams* params, PatchInfos* patches);
    // The same over a session of the caller's, rooted at `patchesFolder`; the chain must rise from
    // `fromVersion` (the installed version, or the floor above it).
    static Strong<PatchesDownloadFunctor>
    Create(TorrentsBased::ITorrentBasedDownloadView* view, ITorrentSession* session, PatchInfos* patches,
           const nstl::wstring& patchesFolder, const nstl::wstring& fromVersion,
           std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey());
    // Deletes the files left out of the download.
    ~PatchesDownloadFunctor() override;

    // Once. Without `downloadAll`, the optional "_1" patch parts are left out of the download.
    bool StartTorrents(bool downloadAll);
    // Where the torrent of the patch at `position` in the chain (from 0) is saved, below the patches
    // folder. The server's own torrent names are never used on the disk: a name of its choosing could
    // take the place of the launcher's own files there, such as the job file.
    static nstl::wstring TorrentNameAt(std::size_t position);
    // The patch set, null until the download completed.
    CumulativePatch* GetResult() const { return completed_ ? result_.Get() : nullptr; }

    void Tick(std::uint64_t elapsedMs) override;
    void ReportProgress(std::uint64_t elapsedMs) override;
    // A torrent's event: only records that every torrent has finished.
    bool OnTorrentFinished() override;
    // The removal is asked for by the UI tick, after the applier check.
    bool AfterFinished() override { return true; }

    // The download limit now in force, KiB/s (-1: none); for the page's reserve channel.
    float GetSpeedLimit() const { return limit_; }
    const nstl::vector<nstl::string>& GetUnwantedFiles() const { return unwanted_; }

protected:
    void OnAllRemoved() override;

private:
    PatchesDownloadFunctor(TorrentsBased::ITorrentBasedDownloadView* view, ITorrentSession* session,
                           PatchInfos* patches, const nstl::wstring& patchesFolder,
                           const nstl::wstring& fromVersion, std::span<const std::uint8_t> publicKey);

    void UpdateSpeedLimit();
    void ReserveChannelLimit(float requested);
    // UI thread, once every torrent has finished: the patch set, the applier check and the check of
    // every version file the job would hand over.
    bool BuildPatchSet();
    bool FillDescription(ITorrent* torrent, PatchDescription& description, bool* hasApplier);
    void DeleteUnwantedFiles();

    Strong<PatchInfos> patches_;
    nstl::wstring fromVersion_;
    std::span<const std::uint8_t> publicKey_;
    nstl::vector<nstl::string> unwanted_;
    nstl::wstring applierName_;
    Strong<CumulativePatch> result_;
    std::atomic<bool> allFinished_{false};
    bool built_ = false;
    bool completed_ = false;
    float currentSpeed_ = 0;
    float limit_ = -1;
    float reserveLimit_ = 0;
    float lastRequested_ = 0;
};

using PatchesDownloadState = HolderState<PatchesDownloadFunctor, StateId::kPatchesDownload>;

// The step of command 300 over the request step's answer; an empty state without one.
TypedStep<PatchesDownloadState> MakePatchesDownloadStep(const StepContext& context, PatchInfos* patches,
                                                        bool downloadAll);
// The patch set of a completed download step (command 3000); null for another state or an unfinished
// download.
Strong<CumulativePatch> PatchesDownloadResultOf(PatchesDownloadState* download);
