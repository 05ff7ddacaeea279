/*
 * Turns page commands into child steps and carries results between them: the request's answer
 * feeds the download, and the download's patch set feeds the apply step. There is one current
 * child, and the start methods empty that place before they make the next one, so a result that
 * must outlive the change is taken into a strong reference first. The factories in the setup
 * decide which steps are made. A missing factory, an empty state and a failed start all come back
 * to the page as false.
 */
#include "launcher/update/patch/VersionUpdateState.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/check/CheckAttributesStep.h"
#include "launcher/update/check/CheckFullVersionStep.h"
#include "launcher/update/patch/InitialCheck.h"
#include "launcher/update/patch/PatchesApply.h"
#include "launcher/update/patch/PatchesDownload.h"
#include "launcher/update/patch/PatchesRequest.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Null when the request has no functor. The pointer carries no reference of its own, so the caller
// puts it into a Strong while the request is still alive.
PatchInfos* AnswerOf(PatchesRequestState* request) {
    return request->GetFunctor() == nullptr ? nullptr : request->GetFunctor()->GetAnswer();
}

// A left-over full-content folder of an earlier download; what cannot be removed is left.
void RemoveFullFolder(const AppParams* params) {
    if (params == nullptr)
        return;
    const nstl::string full = NFile::JoinPaths(StrProc::ToAnsi(params->patchesPath), "Full/");
    // The overload with an error code does not throw on a file system error, and a folder that
    // does not exist is no error to it.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(NFile::ToSystemPath(full).c_str()), ignored);
}

} // namespace

NewStep MakeInitialCheckStep(const StepContext& context, const nstl::wstring&) {
    Strong<InitialCheckView> view(new InitialCheckView(context.dialog));
    Strong<InitialCheckFunctor> functor = InitialCheckFunctor::Create(view.Get(), context.params);
    if (!functor)
        return NewStep{};
    Strong<IState> state(new InitialCheckState(functor.Get()));
    // Nothing runs yet: the caller makes the state current first and then calls start. The lambda
    // holds its own reference, so the functor is there when that call comes.
    return NewStep{state, [functor] { return functor->Start(); }};
}

TypedStep<PatchesRequestState> MakePatchesRequestStep(const StepContext& context, const nstl::wstring&) {
    if (context.params == nullptr)
        return {};
    const Strong<Game::IGameVersion> version = context.params->GetGameVersion();
    Strong<PatchesRequestView> view(new PatchesRequestView(context.dialog));
    Strong<PatchesRequestFunctor> functor =
        PatchesRequestFunctor::Create(view.Get(), context.params, version.Get());
    if (!functor)
        return {};
    Strong<PatchesRequestState> state(new PatchesRequestState(functor.Get()));
    return {{state, [functor] { return functor->Start(); }}, state};
}

// The members not set here keep the values from the struct. With no file dialog put in,
// ChoosePatchFile returns false and command 3001 ends as a cancel.
VersionUpdateSetup VersionUpdateSetup::Default() {
    VersionUpdateSetup setup;
    setup.initialCheck = MakeInitialCheckStep;
    setup.checkAttributes = MakeCheckAttributesStep;
    setup.patchesRequest = MakePatchesRequestStep;
    setup.checkFullVersion = MakeCheckFullVersionStep;
    setup.patchesDownload = MakePatchesDownloadStep;
    setup.patchesDownloadResult = PatchesDownloadResultOf;
    return setup;
}

VersionUpdateState::VersionUpdateState(const StepContext& context, VersionUpdateSetup setup)
    : context_(context), setup_(std::move(setup)) {}

VersionUpdateState::~VersionUpdateState() {
    // The child is held by the base class, which is destroyed after this class's members.
    // Releasing it here lets it go while the context, the setup and the two typed slots still
    // exist.
    savedRequest_.Reset();
    current_.Reset();
}

bool VersionUpdateState::HandleMessage(int id, const nstl::wstring& text) {
    // Keeps the container alive until the call returns, even if a handler drops the last outside
    // reference to it.
    Strong<IState> self(this);
    if (SingleState::HandleMessage(id, text))
        return true;
    switch (id) {
    case PageCommand::kVersionUpdate:
        return StartStep(setup_.initialCheck, text);
    case PageCommand::kCheckAttributes:
        return StartStep(setup_.checkAttributes, text);
    case PageCommand::kPatchesRequest:
        return StartPatchesRequest(text);
    case PageCommand::kCheckFullVersion:
        // The full-version check looks at every record, not only the minimum set.
        MinimumCheckMode() = false;
        return StartStep(setup_.checkFullVersion, text);
    case PageCommand::kPatchesDownload:
        return StartPatchesDownload();
    case PageCommand::kApplyDownloaded:
        return ApplyDownloadedPatches();
    case PageCommand::kApplyManually:
        return ApplyPatchManually(text);
    default:
        return false;
    }
}

bool VersionUpdateState::StartStep(const StepFactory& factory, const nstl::wstring& text) {
    // The old step goes before the factory is asked, so a refusal leaves the container with no
    // current step; the old one is not put back.
    SetCurrent(nullptr);
    if (!factory)
        return false;
    NewStep step = factory(context_, text);
    if (!step.state)
        return false;
    // Current before it starts, so the container already holds the step while start runs. A start
    // that returns false leaves the step in place, and a step without a start function counts as
    // started.
    SetCurrent(step.state.Get());
    return step.start ? step.start() : true;
}

bool VersionUpdateState::StartPatchesRequest(const nstl::wstring& text) {
    SetCurrent(nullptr);
    if (!setup_.patchesRequest)
        return false;
    TypedStep<PatchesRequestState> step = setup_.patchesRequest(context_, text);
    if (!step.state)
        return false;
    // Kept beside the slot because a check may take the request's place before the download is
    // asked for. A newer request replaces the kept one.
    savedRequest_ = step.typed;
    request_.SetCurrent(step);
    return step.start ? step.start() : true;
}

bool VersionUpdateState::StartPatchesDownload() {
    // The request step may have been replaced by a check since: then its kept copy answers. Either way
    // the kept copy is used up, so a second download has no list.
    Strong<PatchInfos> patches;
    if (PatchesRequestState* request = request_.Get())
        patches = AnswerOf(request);
    else if (savedRequest_)
        patches = AnswerOf(savedRequest_.Get());
    savedRequest_.Reset();

    bool downloadAll = true;
    // Must be worked out before the current step is released below, since GetId answers for that
    // child. In progressive mode, a full-version check that is current and confirmed gives true;
    // the same check unconfirmed, or a request that is still current, gives false. Outside
    // progressive mode it stays true.
    if (ProgressiveDownloadMode()) {
        // The full-version check is the current step (the container's id is its current child's).
        downloadAll = GetId() == StateId::kCheckFullVersion && context_.params != nullptr &&
                      context_.params->IsFullVersionConfirmed();
    }
    // The list survives this release because patches holds its own reference to it.
    SetCurrent(nullptr);
    if (!patches || !setup_.patchesDownload)
        return false;
    TypedStep<PatchesDownloadState> step = setup_.patchesDownload(context_, patches.Get(), downloadAll);
    if (!step.state)
        return false;
    // Placed between making the step and starting it: a refused download leaves the old folder
    // alone, and a started one cannot lose files it has just written.
    RemoveFullFolder(context_.params);
    download_.SetCurrent(step);
    return step.start ? step.start() : true;
}

bool VersionUpdateState::ApplyDownloadedPatches() {
    Strong<CumulativePatch> patchSet;
    // The set is taken while the download is still current, since StartPatchesApply releases that
    // step. Without a download the set stays null, and the call below then only clears the current
    // step and returns false.
    if (PatchesDownloadState* download = download_.Get(); download != nullptr && setup_.patchesDownloadResult)
        patchSet = setup_.patchesDownloadResult(download);
    return StartPatchesApply(patchSet.Get());
}

bool VersionUpdateState::StartPatchesApply(CumulativePatch* patchSet) {
    // Takes a reference before the current step goes, because that step may be what keeps the set
    // alive.
    Strong<CumulativePatch> held(patchSet);
    SetCurrent(nullptr);
    Strong<PatchesApplyView> view(new PatchesApplyView(context_.dialog));
    if (!held)
        return false;
    Strong<PatchesApplyFunctor> functor = PatchesApplyFunctor::Create(view.Get(), context_.params, held.Get(),
                                                                      setup_.binFolder, setup_.publicKey);
    if (!functor)
        return false;
    SetCurrent(new PatchesApplyState(functor.Get()));
    return functor->Start();
}

LocalPatchCheck VersionUpdateState::Check() const {
    // Without launcher parameters the patches path is left empty; the key and the process wait
    // come from the setup in either case.
    return LocalPatchCheck{setup_.publicKey, setup_.versionQueryWait,
                           context_.params != nullptr ? context_.params->patchesPath : nstl::wstring()};
}
