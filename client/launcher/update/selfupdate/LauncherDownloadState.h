#pragma once

// The container of the launcher's own download (command 2700): one child step at a time, each made by
// a page command. 2700 fetches the launcher's torrent, 2701 downloads its files, 2702 starts the
// downloaded launcher to update ("1") or reinstall ("2") the installation and ends the dialog.

#include "gamebase/key/BuiltInKey.h"
#include "launcher/step/CurrentStep.h"
#include "launcher/step/IState.h"
#include "launcher/step/LauncherRestart.h"
#include "launcher/transfer/TorrentSessionConfig.h"
#include "launcher/update/selfupdate/LauncherDownloadFiles.h"
#include "launcher/update/selfupdate/LauncherDownloadTorrent.h"
#include "nstl/String.h"

#include <cstdint>
#include <functional>
#include <span>

class AppParams;
class IMainDialog;

// What the container takes from its surroundings; the defaults are the shipped program's.
struct LauncherDownloadSetup {
    // The torrent engine's setup for the launcher's files, and their upload limit.
    std::function<TorrentSessionConfig()> sessionConfig;
    std::function<int()> uploadLimit;
    // The key the download's version file must be signed with.
    std::span<const std::uint8_t> versionKey = Game::BuiltInPublicKey();
    // The running launcher's own program file.
    std::function<nstl::wstring()> ownPath;
};

class LauncherDownloadState final : public SingleState {
public:
    static constexpr int kModeUpdate = 1;
    static constexpr int kModeReinstall = 2;

    LauncherDownloadState(IMainDialog* dialog, AppParams* params, LauncherDownloadSetup setup = {});

    // The current child first, then the container's own commands.
    bool HandleMessage(int id, const nstl::wstring& text) override;

    bool StartTorrentDownload();
    bool StartFilesDownload();
    void RunDownloadedLauncher(const nstl::wstring& text);
    // Makes the files step over the functor the current child; 2702 starts what it downloaded.
    void SetFilesStep(LauncherDownloadFiles::LauncherDownloadFilesFunctor* functor);

    // The name of the last sub-folder of the folder in name order; empty when it has none.
    static nstl::wstring FindLauncherFolder(const nstl::wstring& downloadFolder);

private:
    // Starts the downloaded launcher when it passes its check; false when it was not started.
    bool StartDownloadedLauncher(int mode);

    IMainDialog* dialog_;
    AppParams* params_;
    LauncherDownloadSetup setup_;
    CurrentStep<LauncherDownloadTorrent::LauncherDownloadTorrentState> torrent_{*this};
    CurrentStep<LauncherDownloadFiles::LauncherDownloadFilesState> files_{*this};
};

// The start of a downloaded launcher: "<launcher folder>/Launcher.exe" with the arguments "/update"
// (mode 1) or "/reinstall" (mode 2), the game root, and "/UAC" when asked for; the key, when there is
// one, goes with the command into the new launcher's environment, never among its arguments. The
// launcher folder is its working folder. An empty program for other modes.
LaunchCommand BuildDownloadedLauncherCommand(int mode, const nstl::wstring& program,
                                             const nstl::wstring& gameRoot, bool uac,
                                             const nstl::wstring& authKey);
// The folder two levels above a program file (the game root above its "bin"); empty when there is none.
nstl::wstring GameRootOf(const nstl::wstring& programPath);

// Makes 2700 create the container.
void RegisterLauncherDownload();
