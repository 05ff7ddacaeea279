#pragma once

// The rip download (command 600, and the game step's full download): from the torrent of the complete
// game version, only the files the full check found damaged or missing, by BitTorrent and the
// publisher's web seeds, with a torrent session of the step's own. The result, a RipPatch, tells the
// repair where the fresh files lie. A damaged file of the launcher itself is not downloaded here: the
// page is asked to update the launcher first.

#include "basic/Strong.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/TorrentBasedDownloadFunctorBase.h"
#include "launcher/transfer/TorrentSessionConfig.h"
#include "launcher/update/check/IChecker.h"
#include "launcher/update/repair/RipPatch.h"
#include "launcher/update/repair/RipPatchInfo.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <atomic>
#include <cstdint>
#include <functional>

class AppParams;
class IMainDialog;

class RipDownloadViewBase : public TorrentsBased::TorrentBasedDownloadViewBase {
public:
    explicit RipDownloadViewBase(IMainDialog* dialog) : TorrentBasedDownloadViewBase(dialog, u"Repair") {}

    // "Repair.OnLauncherRepair"
    virtual void OnLauncherRepair();
    // "App.SetDemoState" with "0"
    virtual void SetDemoStateOff();
};

class RipDownloadView final : public RipDownloadViewBase {
public:
    static Strong<RipDownloadView> Create(IMainDialog* dialog);

    Strong<Timer> CreateTimer() override;
    void OnStart() override;
    void OnComplete() override;
    void OnTorrentError() override;
    void OnProgressValues(const TransferStatus&, std::uint64_t) override {}

private:
    using RipDownloadViewBase::RipDownloadViewBase;
};

class RipDownloadFunctorBase : public TorrentsBased::TorrentBasedDownloadFunctorBase {
public:
    RipDownloadFunctorBase(RipDownloadViewBase* view, const nstl::wstring& downloadFolder, Rip* rip,
                           RipPatchInfo* answer)
        : TorrentBasedDownloadFunctorBase(view, nullptr, downloadFolder), rip_(rip), answer_(answer) {}

protected:
    Strong<Rip> rip_;
    Strong<RipPatchInfo> answer_;
};

class RipDownloadFunctor final : public RipDownloadFunctorBase {
public:
    // Makes the step's torrent session for the download folder; null when it cannot be had.
    using SessionMaker = std::function<Strong<ITorrentSession>(const nstl::wstring& downloadFolder)>;

    // Null unless a view, an answer and a rip with at least one entry are given. The download folder is
    // the parameters' patches folder, or its sub-folder when one is given (made here). Without a maker
    // the session is the shipped one with the player's upload limit.
    static Strong<RipDownloadFunctor> Create(RipDownloadViewBase* view, AppParams* params, Rip* rip,
                                             RipPatchInfo* answer, const nstl::wstring* subFolder,
                                             SessionMaker sessionMaker = {});

    // Saves both torrents, then either asks for the launcher's update (true, nothing downloaded) or
    // starts the download of the wanted files ("Repair.OnDownloadStart", true). When given, `outName`
    // receives the rip torrent's name.
    bool Start(nstl::wstring* outName);
    bool Start() override { return Start(nullptr); }
    // Null until the torrent has finished.
    Strong<RipPatch> GetRipPatch();

    const nstl::wstring& GetDownloadFolder() const { return targetFolder_; }

    void Tick(std::uint64_t elapsedMs) override;
    // The torrent's events.
    bool OnTorrentPaused() override;
    bool OnTorrentResumed() override;
    bool OnTorrentFinished() override;

    // Whether one of the wanted files belongs to the launcher: its folder part holds "bin" and the whole
    // name is one of the launcher torrent's files (both compared in lower case with "/" separators).
    static bool HasLauncherFiles(const nstl::vector<nstl::string>& needed,
                                 const nstl::vector<nstl::string>& launcherFiles);

private:
    RipDownloadFunctor(RipDownloadViewBase* view, AppParams* params, const nstl::wstring& downloadFolder,
                       Rip* rip, RipPatchInfo* answer, SessionMaker sessionMaker);

    bool Fail();
    void ApplySpeedLimit();
    RipDownloadViewBase& View() { return static_cast<RipDownloadViewBase&>(*view_); }

    Strong<AppParams> params_;
    SessionMaker sessionMaker_;
    Strong<ITorrent> torrent_;
    nstl::wstring topFolder_;
    bool completeSent_ = false;
    // Made once by the torrent's end, read by the tick: published by the flag.
    Strong<RipPatch> result_;
    std::atomic<bool> resultMaking_{false};
    std::atomic<bool> resultReady_{false};
};

using RipDownloadState = HolderState<RipDownloadFunctor, StateId::kRipDownload>;
