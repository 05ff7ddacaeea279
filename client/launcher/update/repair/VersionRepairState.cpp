/*
 * Runs the repair as a chain of steps, one for each page command. A start method takes what it
 * needs from the current step, lets that step go, builds the next one, makes it current and starts
 * it. The order matters, because a result can no longer be fetched once its step has been
 * released.
 */
#include "launcher/update/repair/VersionRepairState.h"

#include "launcher/step/PageCommands.h"
#include "launcher/update/check/FullCheckStep.h"
#include "launcher/update/repair/RepairStep.h"
#include "launcher/update/repair/RipRequestStep.h"

#include <utility>

Strong<IState> VersionRepairState::Create(const StepContext& context) {
    return Strong<IState>(new VersionRepairState(context));
}

VersionRepairState::VersionRepairState(const StepContext& context,
                                       RipDownloadFunctor::SessionMaker sessionMaker)
    : context_(context), sessionMaker_(std::move(sessionMaker)) {}

bool VersionRepairState::HandleMessage(int id, const nstl::wstring& text) {
    // Handling a message may drop the last outside reference to this container, so it holds itself
    // until the return.
    Strong<IState> self(this);
    if (SingleState::HandleMessage(id, text))
        return true;
    switch (id) {
    case PageCommand::kFullCheck:
    case PageCommand::kFullCheckFull:
    case PageCommand::kFullCheckMinimum:
        return StartFullCheck(text);
    case PageCommand::kRipRequest:
        return StartRipRequest(RipRequestFunctor::kAskForRip);
    case PageCommand::kVersionFileRepair:
        return StartRipRequest(RipRequestFunctor::kRepairVersionFile);
    case PageCommand::kRipDownload:
        return StartRipDownload();
    case PageCommand::kRepair:
        return StartRepair();
    default:
        return false;
    }
}

// The step is kept by its own type, so that the rip request can later ask it for the damaged-file
// list. A step without a start function counts as started.
bool VersionRepairState::StartFullCheck(const nstl::wstring& text) {
    SetCurrent(nullptr);
    const TypedStep<FullCheckState> step = MakeFullCheckStep(context_, text);
    if (!step.state)
        return false;
    fullCheck_.SetCurrent(step);
    return step.start ? step.start() : true;
}

bool VersionRepairState::StartRipRequest(int mode) {
    // When no full check is current, as on a repeated request, the list kept from the earlier one
    // stays in use.
    if (FullCheckState* check = fullCheck_.Get()) {
        if (IFullCheckFunctor* functor = check->GetFunctor())
            rip_ = functor->GetRip();
    }
    SetCurrent(nullptr);
    Strong<RipRequestView> view = RipRequestView::Create(context_.dialog);
    Strong<RipRequestFunctor> functor = RipRequestFunctor::Create(view, context_.params, mode);
    // The previous step is already gone here, so a failure leaves the container without a current
    // one.
    if (!functor)
        return false;
    ripRequest_.SetCurrent(new RipRequestState(functor));
    return functor->Start();
}

// Out of turn, with no rip request current, the answer stays null and the functor is refused, so
// the command returns false. The same happens when no damaged file was kept.
bool VersionRepairState::StartRipDownload() {
    Strong<RipPatchInfo> answer;
    if (RipRequestState* request = ripRequest_.Get())
        answer = request->GetFunctor()->GetAnswer();
    SetCurrent(nullptr);
    Strong<RipDownloadView> view = RipDownloadView::Create(context_.dialog);
    Strong<RipDownloadFunctor> functor =
        RipDownloadFunctor::Create(view, context_.params, rip_, answer, nullptr, sessionMaker_);
    if (!functor)
        return false;
    // Made current before it starts, so the container already owns the step while Start runs.
    ripDownload_.SetCurrent(new RipDownloadState(functor));
    return functor->Start(nullptr);
}

// The patch is null when no download is current or its torrent has not finished; it is passed on
// as it is.
bool VersionRepairState::StartRepair() {
    Strong<RipPatch> patch;
    if (RipDownloadState* download = ripDownload_.Get())
        patch = download->GetFunctor()->GetRipPatch();
    SetCurrent(nullptr);
    const NewStep step = MakeRepairStep(context_, patch);
    if (!step.state)
        return false;
    SetCurrent(step.state);
    return step.start ? step.start() : true;
}
