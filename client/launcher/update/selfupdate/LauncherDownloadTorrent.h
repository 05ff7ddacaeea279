#pragma once

// The first step of the launcher's own download (command 2700): fetches the launcher's torrent from the
// update server and keeps it in a new folder of its own under "Patches/Temp", where the next step puts
// the launcher's files.

#include "basic/Strong.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/HttpHandlerFunctorBase.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>

class IMainDialog;

namespace LauncherDownloadTorrent {

// An answer that cannot be used (here: the torrent could not be kept on the disk).
inline constexpr int kUnusableAnswer = -3;

class ILauncherDownloadTorrentView : public IView {
public:
    virtual void OnStartTorrentDownload() = 0;
    virtual void OnFinishTorrentDownload() = 0;
    virtual void OnServerError(int code) = 0;
    virtual void OnLogicError(int code) = 0;
};

class LauncherDownloadTorrentView final : public ILauncherDownloadTorrentView, private PageView {
public:
    explicit LauncherDownloadTorrentView(IMainDialog* dialog) : PageView(dialog, u"LauncherDownload") {}
    Strong<Timer> CreateTimer() override;
    void OnStartTorrentDownload() override;
    void OnFinishTorrentDownload() override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;
};

// Makes "Patches/Temp" below the root unless it exists, then a new folder in it; its path, empty on
// failure.
nstl::wstring MakeLauncherTempFolder(const nstl::wstring& rootPath);
// Writes the bytes as "Launcher.torrent" in the folder (whole, or not at all) and gives its path; false
// for an empty folder, no bytes, or a failed write.
bool SaveLauncherTorrent(const nstl::wstring& folder, const char* data, std::size_t size,
                         nstl::wstring& torrentPath);

class LauncherDownloadTorrentFunctorBase : public HttpHandler::HttpHandlerFunctorBase {
public:
    using HttpHandlerFunctorBase::HttpHandlerFunctorBase;
    using HttpHandlerFunctorBase::Start;
    virtual bool Start(const nstl::wstring& fileName) = 0;
    // The saved torrent; empty until it is saved.
    virtual nstl::wstring GetTorrentPath() const = 0;
};

class LauncherDownloadTorrentFunctor final : public LauncherDownloadTorrentFunctorBase {
public:
    // Null without a dialog or when the client cannot be made.
    static Strong<LauncherDownloadTorrentFunctor> Create(IMainDialog* dialog, const ServerConfig& server,
                                                         const nstl::wstring& rootPath);
    // The same over a view and a server client of the caller's; null without either.
    static Strong<LauncherDownloadTorrentFunctor> Create(ILauncherDownloadTorrentView* view,
                                                         AbstractServer::IAbstractServer* server,
                                                         const nstl::wstring& rootPath);

    using LauncherDownloadTorrentFunctorBase::Start;
    // False without a client or while a request runs.
    bool Start(const nstl::wstring& fileName) override;
    void Tick(std::uint64_t elapsedMs) override;
    // The client keeps every chunk: the torrent is saved from the whole body at its end.
    bool OnProgress(const char* data, std::size_t length) override;
    bool OnData(const char* data, std::size_t length) override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;
    nstl::wstring GetTorrentPath() const override { return torrentPath_; }

private:
    LauncherDownloadTorrentFunctor(ILauncherDownloadTorrentView* view,
                                   AbstractServer::IAbstractServer* server, const nstl::wstring& rootPath);

    Strong<ILauncherDownloadTorrentView> view_;
    nstl::wstring rootPath_;
    nstl::wstring torrentPath_;
};

using LauncherDownloadTorrentState =
    HolderState<LauncherDownloadTorrentFunctor, StateId::kLauncherDownloadTorrent>;

} // namespace LauncherDownloadTorrent
