/*
 * Turns the three page commands into child steps, of which a new one replaces the old. Each start
 * ends the current child, builds the functor, makes its holder current and only then starts it, so
 * the step is already in place when its Start runs. If the functor cannot be made, the container
 * stays without a child.
 */
#include "launcher/game/SysPZState.h"

#include "launcher/game/SysPZDownload.h"
#include "launcher/game/SysPZInstall.h"
#include "launcher/game/SysPZRun.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"

bool SysPZState::HandleMessage(int id, const nstl::wstring&) {
    switch (id) {
    case PageCommand::kSysPZRun:
        return StartRun();
    case PageCommand::kSysPZDownload:
        return StartDownload();
    case PageCommand::kSysPZInstall:
        return StartInstall();
    default:
        return false;
    }
}

bool SysPZState::StartRun() {
    SetCurrent(nullptr);
    Strong<SysPZRun::SysPZRunView> view = SysPZRun::SysPZRunView::Create(dialog);
    Strong<SysPZRun::SysPZRunFunctor> functor = SysPZRun::SysPZRunFunctor::Create(view);
    if (!functor)
        return false;
    SetCurrent(new SysPZRun::SysPZRunState(functor));
    return functor->Start();
}

bool SysPZState::StartDownload() {
    SetCurrent(nullptr);
    Strong<SysPZDownload::SysPZDownloadFunctor> functor = SysPZDownload::SysPZDownloadFunctor::Create(
        SysPZDownload::LoaderServer(), dialog, LoadResString(StringId::kGameRoot));
    if (!functor)
        return false;
    // Set through the typed member, not plain SetCurrent, so that StartInstall can get the
    // download functor back.
    download_.SetCurrent(new SysPZDownload::SysPZDownloadState(functor));
    return functor->Start();
}

bool SysPZState::StartInstall() {
    SysPZDownload::SysPZDownloadState* download = download_.Get();
    if (download == nullptr)
        return false;
    // The path is fetched before SetCurrent ends the download step, and download must not be used
    // after that. Both early returns leave the current step as it is.
    nstl::wstring path;
    if (!download->GetFunctor()->GetPath(path))
        return false;
    // The download step goes first: its end closes everything it held of the loader.
    SetCurrent(nullptr);
    Strong<SysPZInstall::SysPZInstallView> view = SysPZInstall::SysPZInstallView::Create(dialog);
    Strong<SysPZInstall::SysPZInstallFunctor> functor = SysPZInstall::SysPZInstallFunctor::Create(view, path);
    if (!functor)
        return false;
    SetCurrent(new SysPZRun::SysPZRunState(functor));
    return functor->Start();
}
