#pragma once

// The portal-client container (commands 3700-3702): one child step at a time, made by its own
// commands; it hands the downloaded loader from the download step to the install step.

#include "launcher/game/SysPZDownload.h"
#include "launcher/step/CurrentStep.h"
#include "launcher/step/IState.h"

class IMainDialog;

class SysPZState final : public SingleState {
public:
    explicit SysPZState(IMainDialog* dialog) : dialog(dialog) {}
    // Its own commands only; none is offered to the child.
    bool HandleMessage(int id, const nstl::wstring& text) override;

    bool StartRun();
    bool StartDownload();
    // Only a loader that the current download step has received whole is run.
    bool StartInstall();

private:
    IMainDialog* dialog;
    CurrentStep<SysPZDownload::SysPZDownloadState> download_{*this};
};
