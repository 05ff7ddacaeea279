/*
 * Turns page commands into the stages of the launcher's self-update and hands over to the new
 * program at the end. The torrent step leaves the path of its saved torrent, the files step takes
 * that path over, and the final start derives the download folder from it, so the commands have to
 * come in that order. A program is started only after its check has passed against the version
 * bounds and it has been given the right to execute. The outcome of the start decides whether the
 * dialog closes or the page shows an error.
 */
#include "launcher/update/selfupdate/LauncherDownloadState.h"

#include "basic/StrProc.h"
#include "gamebase/VersionFloor.h"
#include "io/FileAttributes.h"
#include "io/FileFinder.h"
#include "io/NFile.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/selfupdate/DownloadedLauncherCheck.h"
#include "launcher/update/selfupdate/LauncherDownloadFiles.h"
#include "launcher/update/selfupdate/LauncherDownloadTorrent.h"

#include <utility>

namespace {

constexpr char16_t kProgramName[] = u"Launcher.exe";

// The folder part of a path without its trailing separator; "/" for a file at the root, empty for a
// bare name.
nstl::wstring ParentOf(const nstl::wstring& path) {
    // Walks back until end is just past the last separator. For "/g/bin/Launcher.exe" end stops at
    // 7, and the first 6 characters, "/g/bin", are the result. For "/Launcher.exe" it stops at 1,
    // where cutting the separator would leave nothing, so "/" is kept.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] != u'/' && path[end - 1] != u'\\')
        --end;
    if (end == 0)
        return nstl::wstring();
    if (end == 1)
        return path.substr(0, 1);
    return path.substr(0, end - 1);
}

// A download never takes the installation back: not below the installed game version or the
// installation's floor (which holds also when the installed version file does not load), not below the
// running launcher's own version.
DownloadedLauncherBounds DownloadBounds(AppParams* params) {
    // Without parameters only the launcher's own version limits the download, since the game bound
    // stays empty. When no installed version is loaded, the floor is asked with an empty version
    // and answers alone.
    DownloadedLauncherBounds bounds;
    bounds.runningLauncher = StrProc::ToAnsi(LoadResString(StringId::kLauncherVersion));
    if (params != nullptr) {
        const Strong<Game::IGameVersion> installed = params->GetGameVersion();
        bounds.installedGame =
            Game::VersionFloor(StrProc::ToAnsi(params->rootPath))
                .InForce(installed ? StrProc::ToAnsi(installed->GetVersion()) : nstl::string());
    }
    return bounds;
}

} // namespace

LaunchCommand BuildDownloadedLauncherCommand(int mode, const nstl::wstring& program,
                                             const nstl::wstring& gameRoot, bool uac,
                                             const nstl::wstring& authKey) {
    LaunchCommand command;
    // The word also serves as the check of the mode: a null word leaves the command empty, program
    // included.
    const char16_t* word = mode == LauncherDownloadState::kModeUpdate      ? u"/update"
                           : mode == LauncherDownloadState::kModeReinstall ? u"/reinstall"
                                                                           : nullptr;
    if (word == nullptr)
        return command;
    command.program = program;
    command.folder = ParentOf(program);
    // The mode word comes first and the game root second; "/UAC" is appended after them, so their
    // places do not shift. Mode 1 with root "/g" and uac set gives "/update", "/g", "/UAC".
    command.arguments = {word, gameRoot};
    if (uac)
        command.arguments.push_back(u"/UAC");
    command.authKey = authKey;
    return command;
}

// "/g/bin/Launcher.exe" gives "/g/bin" and then "/g". A relative "bin/Launcher.exe" gives "bin"
// and then an empty root, while a program directly under "/" keeps "/".
nstl::wstring GameRootOf(const nstl::wstring& programPath) {
    return ParentOf(ParentOf(programPath));
}

LauncherDownloadState::LauncherDownloadState(IMainDialog* dialog, AppParams* params,
                                             LauncherDownloadSetup setup)
    : dialog_(dialog), params_(params), setup_(std::move(setup)) {
    // Only empty functions are filled in, so a caller can replace one and keep the other defaults.
    // The later steps call them without a test, and calling an empty std::function would throw.
    if (!setup_.sessionConfig)
        setup_.sessionConfig = ConfiguredSessionConfig;
    if (!setup_.uploadLimit)
        setup_.uploadLimit = LauncherDownloadFiles::LauncherUploadLimit;
    if (!setup_.ownPath)
        setup_.ownPath = NFile::GetModuleFileName;
}

bool LauncherDownloadState::HandleMessage(int id, const nstl::wstring& text) {
    // A command can replace the current child or end the dialog, so the container holds a
    // reference to itself until it is done.
    Strong<IState> self(this);
    if (SingleState::HandleMessage(id, text))
        return true;
    switch (id) {
    case PageCommand::kLauncherDownload:
        return StartTorrentDownload();
    case PageCommand::kLauncherDownloadFiles:
        return StartFilesDownload();
    case PageCommand::kRunDownloadedLauncher:
        // Counts as handled even when nothing was started, because the failure is reported to the
        // page rather than through the result.
        RunDownloadedLauncher(text);
        return true;
    default:
        return false;
    }
}

bool LauncherDownloadState::StartTorrentDownload() {
    // The old child is dropped before anything can fail, so a false result may leave the container
    // without a child.
    SetCurrent(nullptr);
    if (params_ == nullptr)
        return false;
    using LauncherDownloadTorrent::LauncherDownloadTorrentFunctor;
    Strong<LauncherDownloadTorrentFunctor> functor =
        LauncherDownloadTorrentFunctor::Create(dialog_, params_->server, params_->rootPath);
    if (!functor)
        return false;
    // The step becomes the current child before it starts, so it is already in place when Start
    // sends its first event.
    torrent_.SetCurrent(new LauncherDownloadTorrent::LauncherDownloadTorrentState(functor.Get()));
    return functor->Start(LoadResString(StringId::kLauncherTorrent));
}

bool LauncherDownloadState::StartFilesDownload() {
    // The path is copied out before the current child is dropped, because the torrent step's
    // functor is what holds it. It is empty if that step does not exist or has not saved its
    // torrent, and then no files step is made.
    nstl::wstring torrentPath;
    if (LauncherDownloadTorrent::LauncherDownloadTorrentState* torrent = torrent_.Get())
        torrentPath = torrent->GetFunctor()->GetTorrentPath();
    SetCurrent(nullptr);
    if (torrentPath.empty())
        return false;
    using LauncherDownloadFiles::LauncherDownloadFilesFunctor;
    // The session setup and the upload limit are asked for at each start, so a changed setting
    // applies to the next download.
    Strong<LauncherDownloadFilesFunctor> functor = LauncherDownloadFilesFunctor::Create(
        dialog_, torrentPath, setup_.sessionConfig(), setup_.uploadLimit());
    if (!functor)
        return false;
    SetFilesStep(functor.Get());
    return functor->Start();
}

void LauncherDownloadState::SetFilesStep(LauncherDownloadFiles::LauncherDownloadFilesFunctor* functor) {
    files_.SetCurrent(new LauncherDownloadFiles::LauncherDownloadFilesState(functor));
}

nstl::wstring LauncherDownloadState::FindLauncherFolder(const nstl::wstring& downloadFolder) {
    nstl::string pattern = StrProc::ToAnsi(downloadFolder);
    NFile::AddTrailingSeparator(pattern, '/');
    pattern += "*.*";
    nstl::string last;
    FileFinder finder;
    // Plain files are passed over and each folder replaces the one before: if the finder meets "A"
    // and then "B", the result is "B".
    for (bool found = finder.First(pattern); found; found = finder.Next()) {
        if (finder.IsDirectory())
            last = finder.GetFileName();
    }
    return StrProc::ToWide(last);
}

void LauncherDownloadState::RunDownloadedLauncher(const nstl::wstring& text) {
    Strong<IState> self(this);
    // The text is the mode as a decimal number. Anything but 1 or 2 closes the dialog without a
    // start and without an error event.
    const int mode = StrProc::StrToIntDec(StrProc::ToAnsi(text));
    if (mode != kModeUpdate && mode != kModeReinstall) {
        dialog_->EndDialog(kDialogResultCancel);
        return;
    }
    // Ending the dialog without a running launcher would leave the player with none.
    if (StartDownloadedLauncher(mode))
        dialog_->EndDialog(kDialogResultCancel);
    else
        dialog_->CallMessageProc(u"LauncherDownload.OnTorrentError");
}

bool LauncherDownloadState::StartDownloadedLauncher(int mode) {
    LauncherDownloadFiles::LauncherDownloadFilesState* files = files_.Get();
    if (files == nullptr)
        return false;
    // For a torrent at "/t/x/Launcher.torrent" with a sub-folder "L" beside it, the program is
    // looked for at "/t/x/L/Launcher.exe"; with no sub-folder, at "/t/x/Launcher.exe".
    const nstl::wstring downloadFolder = ParentOf(files->GetFunctor()->GetTorrentPath());
    if (downloadFolder.empty())
        return false;
    const nstl::wstring subFolder = FindLauncherFolder(downloadFolder);
    const nstl::wstring launcherFolder =
        subFolder.empty() ? downloadFolder : downloadFolder + u"/" + subFolder;
    // The torrent's names may differ in letter case from the ones the launcher uses.
    const nstl::string program = NFile::ToSystemPath(StrProc::ToAnsi(launcherFolder + u"/" + kProgramName));

    // Every verdict but the genuine one ends here, before the file is made executable. The reason
    // is not passed on: the page gets the same error event for all of them.
    if (CheckDownloadedLauncher(StrProc::ToAnsi(launcherFolder), program, setup_.versionKey,
                                DownloadBounds(params_)) != DownloadedLauncherVerdict::kGenuine)
        return false;
    // No download carries the permission to run.
    if (!NFile::AddOwnerExecute(program))
        return false;
    const bool uac = params_ != nullptr && params_->uac;
    const nstl::wstring authKey = params_ != nullptr ? params_->authKey : nstl::wstring();
    // The game root comes from the running launcher's path, not from the download's, so the new
    // program works on the present installation and not on the temporary folder it is started
    // from.
    const LaunchCommand command = BuildDownloadedLauncherCommand(mode, StrProc::ToWide(program),
                                                                 GameRootOf(setup_.ownPath()), uac, authKey);
    return StartLaunchCommand(command);
}

void RegisterLauncherDownload() {
    // Only this command creates the container; the two later ones are handled by the container
    // itself once it exists.
    Activities::SetContainerFactory(PageCommand::kLauncherDownload, [](const StepContext& context) {
        return Strong<IState>(new LauncherDownloadState(context.dialog, context.params));
    });
}
