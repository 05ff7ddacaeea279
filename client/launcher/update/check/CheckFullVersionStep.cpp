/*
 * Runs the complete-installation check as one step of the launcher. The factory builds view,
 * functor and state but starts nothing; the closure in the returned step does that. Start either
 * presets a success from the stored setting or launches the check thread, and in both cases Tick
 * takes the result, ends the step and tells the page.
 */
#include "launcher/update/check/CheckFullVersionStep.h"

#include "basic/GlobalVar.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepIds.h"

namespace {

bool FullVersionConfirmed() {
    // The full check writes this same setting at its end, and false when it was stopped, so an
    // interrupted run does not count as confirmation.
    static Global::Bool value("full_version_confirmed");
    return value.GetBool();
}

} // namespace

Strong<CheckFullVersionView> CheckFullVersionView::Create(IMainDialog* dialog) {
    return Strong<CheckFullVersionView>(new CheckFullVersionView(dialog));
}

Strong<Timer> CheckFullVersionView::CreateTimer() {
    return Timer::Create(TimerId::kCheckFullVersion, dialog);
}

void CheckFullVersionView::OnStart() {
    Send(u"OnStart");
}

void CheckFullVersionView::OnSuccess() {
    Send(u"OnSuccess");
}

void CheckFullVersionView::OnComplete(const Rip&) {
    Send(u"OnComplete");
}

CheckFullVersionFunctor::~CheckFullVersionFunctor() {
    DetachThread();
    if (thread)
        thread->SetPaused(true);
    thread = nullptr;
    ReleaseTimer();
}

bool CheckFullVersionFunctor::Start() {
    view->OnStart();
    if (thread || HasTimer())
        return false;
    if (!MakeTimer(view))
        return false;
    if (FullVersionConfirmed()) {
        // No thread is made here: the first tick, 1000 ms later, takes this preset result and
        // reports it the same way as that of a real check.
        result.Set(CheckResult::kSuccess);
        if (StartTimer(kConfirmedPollMs))
            return true;
        ReleaseTimer();
        return false;
    }
    result.Reset();
    Strong<FullCheckThread> started(new FullCheckThread(model, slot));
    if (started->Start(root) && StartTimer(kPollMs)) {
        thread = started;
        return true;
    }
    ReleaseTimer();
    return false;
}

void CheckFullVersionFunctor::Tick(std::uint64_t) {
    bool changed = false;
    // Progress only marks a change: Take then gives kNone with changed true, so neither branch
    // below runs and the step goes on.
    const int taken = result.Take(&changed);
    if (!changed)
        return;
    view->OnProgress(0);
    if (taken == CheckResult::kSuccess) {
        Succeed();
        view->OnSuccess();
    } else if (taken == CheckResult::kFailure) {
        Fail();
        // OnFail did not keep the damaged list, so the view gets an empty one; a crashed check
        // ends here too.
        view->OnComplete(Rip());
    }
}

Strong<CheckFullVersionFunctor> CreateCheckFullVersionFunctor(IFullCheckView* view, AppParams* params) {
    if (view == nullptr)
        return nullptr;
    const Strong<Game::IGameVersion> model = params != nullptr ? params->GetGameVersion() : nullptr;
    if (!model) {
        view->OnFailGameVersion();
        return nullptr;
    }
    return Strong<CheckFullVersionFunctor>(new CheckFullVersionFunctor(view, model, params->rootPath));
}

NewStep MakeCheckFullVersionStep(const StepContext& context, const nstl::wstring&) {
    MinimumCheckMode() = false;
    Strong<CheckFullVersionView> view = CheckFullVersionView::Create(context.dialog);
    Strong<CheckFullVersionFunctor> functor = CreateCheckFullVersionFunctor(view, context.params);
    if (!functor)
        return NewStep{};
    Strong<IState> state(new CheckFullVersionState(functor));
    return NewStep{state, [functor] { return functor->Start(); }};
}
