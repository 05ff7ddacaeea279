/*
 * Carries out the play screen's commands: starting the game, fetching coming patches ahead of
 * time, and turning a minimum installation into a full one. HandleMessage picks the road by
 * command id and hands game start, shop update and portal download to the functor. The patch road
 * runs request then download, the full-version road request, download and finish, each stage
 * started by its own command. What a later stage needs is kept in members: the download stage
 * fills the file names, their signed records and the download folder, and the finish stage moves
 * the files by them.
 */
#include "launcher/game/GameState.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "io/NFile.h"
#include "launcher/game/FullVersionMove.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/update/patch/PatchesDownload.h"
#include "launcher/update/patch/PatchesRequest.h"
#include "launcher/update/patch/VersionUpdateState.h"
#include "launcher/update/repair/RipDownloadStep.h"
#include "launcher/update/repair/RipRequestStep.h"

#include <filesystem>
#include <system_error>

namespace {

// The error code overload does not throw on file system errors, so a file that cannot be deleted
// does not stop the caller. A missing folder is no error.
void RemoveFolder(const nstl::wstring& folder) {
    const nstl::string path = StrProc::ToAnsi(folder);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path.c_str()), error);
}

bool FolderExists(const nstl::wstring& folder) {
    const nstl::string path = StrProc::ToAnsi(folder);
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(path.c_str()), error);
}

} // namespace

// Only the first mark splits: "bob<=>a<=>b" gives "bob" and "a<=>b".
void SplitLogin(const nstl::wstring& text, nstl::wstring& login, nstl::wstring& password) {
    login.clear();
    password.clear();
    static constexpr char16_t kMark[] = u"<=>";
    // Adding 3 on the left, rather than subtracting it from the size, keeps the unsigned
    // arithmetic from wrapping on texts shorter than the mark.
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        if (text[i] == kMark[0] && text[i + 1] == kMark[1] && text[i + 2] == kMark[2]) {
            login = text.substr(0, i);
            password = text.substr(i + 3);
            return;
        }
    }
}

// False means either that the command is not handled here or that its step could not be started.
bool GameState::HandleMessage(int id, const nstl::wstring& text) {
    switch (id) {
    case PageCommand::kFutureUpdateRequest:
        return StartFutureUpdateRequest();
    case PageCommand::kPatchesDownload:
        return StartFutureUpdateDownload();
    case PageCommand::kPortalDownload: {
        const bool flag = StrProc::StrToBool(StrProc::ToAnsi(text));
        return functor->StartPortalDownload(flag);
    }
    case PageCommand::kRunGame:
        return RunGame(text);
    case PageCommand::kEPayUpdate:
        return functor->RunEPayUpdate();
    case PageCommand::kLauncherDownload:
        // The main state goes on with its own handling of the command.
        functor->SetExitFlag();
        return false;
    case PageCommand::kFullVersionRequest:
        return StartFullVersionRequest();
    case PageCommand::kRipDownload:
        return StartFullVersionDownload();
    case PageCommand::kFinishFullInstall:
        return FinishFullInstall();
    default:
        return false;
    }
}

// The parts are joined without a separator, so patchesPath must end with one. Without app params
// the result is empty.
nstl::wstring GameState::FullFolder() const {
    AppParams* params = g_appParams;
    return params == nullptr ? nstl::wstring() : params->patchesPath + nstl::wstring(kFullSubfolder);
}

bool GameState::StartFutureUpdateRequest() {
    FutureUpdateMode() = true;
    SendEvent(u"Global.OnFutureUpdateState");
    // An earlier pre-download is let go before a new one is made, so a failure below leaves both
    // slots empty.
    futureRequest = nullptr;
    futureUpdate = nullptr;
    const StepContext context{dialog, g_appParams};
    const TypedStep<PatchesRequestState> step = MakePatchesRequestStep(context, u"");
    if (!step.state)
        return false;
    // Both members hold the same step: one as the running state, the other with its type, so that
    // the download can ask it for the answer.
    futureUpdate = step.state;
    futureRequest = step.typed;
    // A step without a start function counts as started.
    return step.start ? step.start() : true;
}

bool GameState::StartFutureUpdateDownload() {
    Strong<PatchInfos> patches;
    // The answer gets its own reference before the request is released two lines below; the
    // download still needs it then.
    if (futureRequest)
        patches = Strong<PatchInfos>(futureRequest->GetFunctor()->GetAnswer());
    futureRequest = nullptr;
    futureUpdate = nullptr;
    if (!patches)
        return false;
    static Global::Bool fullUpdates("full_updates");
    // Outside progressive mode all patches are loaded; within it the full_updates setting decides.
    const bool downloadAll = ProgressiveDownloadMode() ? fullUpdates.GetBool() : true;
    const StepContext context{dialog, g_appParams};
    const NewStep step = MakePatchesDownloadStep(context, patches.Get(), downloadAll);
    if (!step.state)
        return false;
    futureUpdate = step.state;
    return step.start ? step.start() : true;
}

bool GameState::StartFullVersionRequest() {
    FullDownloadMode() = true;
    SetCurrent(nullptr);
    Strong<RipRequestView> view = RipRequestView::Create(dialog);
    Strong<RipRequestFunctor> functor =
        RipRequestFunctor::Create(view, g_appParams, RipRequestFunctor::kAskForRip);
    if (!functor)
        return false;
    // The state is put in place before the start, so it is already the current child if the start
    // reports back at once.
    ripRequest.SetCurrent(new RipRequestState(functor));
    return functor->Start();
}

// Builds the file list and the name list in step, one entry each per file. Without an installed
// version both stay empty.
void GameState::MakeFullVersionRip() {
    Strong<Rip> rip(new Rip);
    nstl::vector<nstl::wstring> names;
    AppParams* params = g_appParams;
    const Strong<Game::IGameVersion> version = params == nullptr ? nullptr : params->GetGameVersion();
    if (version) {
        for (const Strong<Game::GameFolder>& folder : version->GetFolders()) {
            for (const Strong<Game::GameFolder::Content>& record : folder->contents) {
                if (record->HasFlag(Game::kFlagMinimumClient))
                    continue;
                nstl::wstring name = StrProc::ToWide(folder->name + record->name);
                // Makes the name relative: "/Data/a.pak" becomes "Data/a.pak". Only one leading
                // separator is removed.
                if (!name.empty() && (name[0] == u'/' || name[0] == u'\\'))
                    name = name.substr(1);
                rip->files.push_back(FileCheckEntry{name, record->size, 3});
                names.push_back(name);
            }
        }
    }
    fullVersionRip = rip;
    fullVersionNames = names;
    fullVersionSigned = SignedFiles::FromModel(version.Get());
}

bool GameState::StartFullVersionDownload() {
    Strong<RipPatchInfo> answer;
    // Taken before SetCurrent below lets the old child go, since the new functor is built from it.
    if (RipRequestState* request = ripRequest.Get())
        answer = request->GetFunctor()->GetAnswer();
    // Must run before the functor is created, which receives fullVersionRip, and it also fills the
    // lists that FinishFullInstall reads.
    MakeFullVersionRip();
    SetCurrent(nullptr);
    Strong<RipDownloadView> view = RipDownloadView::Create(dialog);
    const nstl::wstring subFolder(kFullSubfolder);
    Strong<RipDownloadFunctor> functor =
        RipDownloadFunctor::Create(view, g_appParams, fullVersionRip.Get(), answer.Get(), &subFolder);
    if (!functor)
        return false;
    SetCurrent(new RipDownloadState(functor));
    nstl::wstring torrentName;
    const bool started = functor->Start(&torrentName);
    // Start fills in the name. The folder is recorded even when the start reports failure, as long
    // as there is a name.
    if (!torrentName.empty()) {
        // The torrent's files lie in a folder beside it that bears its name without ".torrent".
        const nstl::string torrentPath =
            NFile::JoinPaths(StrProc::ToAnsi(functor->GetDownloadFolder()), StrProc::ToAnsi(torrentName));
        fullVersionFolder = FullVersion::DownloadFolder(StrProc::ToWide(torrentPath));
    }
    return started;
}

bool GameState::RunGame(const nstl::wstring& text) {
    AppParams* params = g_appParams;
    // Once the full version is confirmed, the download folder is only a leftover and is cleared
    // before the game starts. Otherwise it stays, as its files may still have to be moved in.
    if (params != nullptr && params->IsFullVersionConfirmed() && FolderExists(FullFolder()))
        RemoveFolder(FullFolder());
    nstl::wstring login;
    nstl::wstring password;
    SplitLogin(text, login, password);
    return functor->Run(login, password, authKey);
}

// Returns true for a failed move as well: the command was handled, and the page hears the outcome
// as an event.
bool GameState::FinishFullInstall() {
    AppParams* params = g_appParams;
    const nstl::wstring root = params == nullptr ? nstl::wstring() : params->rootPath;
    const bool moved = FullVersion::Move(fullVersionNames, fullVersionSigned, fullVersionFolder, root,
                                         root + u"Personal/Logs/move-tq-full.txt");
    if (moved) {
        // Deleted only after a successful move; a failed one keeps the downloaded files.
        RemoveFolder(FullFolder());
        Send(u"ExitGame");
    } else {
        Send(u"FullInstallationFailed");
    }
    return true;
}
