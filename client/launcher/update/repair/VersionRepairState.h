#pragma once

// The repair road (commands 50, 501, 502, then 60 or 6, 600, 6000): one container that makes one step
// per command and hands each step's result to the next. The full check finds the damaged files, the rip
// request fetches the rip's torrents, the rip download fetches the damaged files, and the repair moves
// them into the installation. Only the damaged-file list is kept across steps; the answer and the
// downloaded patch are taken from the current step at the next command, before it is let go, through
// the container's CurrentStep slots.

#include "basic/Strong.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/CurrentStep.h"
#include "launcher/step/IState.h"
#include "launcher/update/check/FullCheckStep.h"
#include "launcher/update/check/IChecker.h"
#include "launcher/update/repair/RipDownloadStep.h"
#include "launcher/update/repair/RipRequestStep.h"

class VersionRepairState final : public SingleState {
public:
    // The container factory of the repair road. A maker (tests) replaces the rip download's session.
    static Strong<IState> Create(const StepContext& context);
    VersionRepairState(const StepContext& context, RipDownloadFunctor::SessionMaker sessionMaker = {});

    // The current step first; then the container's own commands.
    bool HandleMessage(int id, const nstl::wstring& text) override;

    bool StartFullCheck(const nstl::wstring& text);
    bool StartRipRequest(int mode);
    bool StartRipDownload();
    bool StartRepair();

    Rip* GetKeptRip() const { return rip_.Get(); }

private:
    StepContext context_;
    RipDownloadFunctor::SessionMaker sessionMaker_;
    Strong<Rip> rip_;
    CurrentStep<FullCheckState> fullCheck_{*this};
    CurrentStep<RipRequestState> ripRequest_{*this};
    CurrentStep<RipDownloadState> ripDownload_{*this};
};
