/*
 * Runs the fast check as a step: the worker thread leaves its outcome in the functor's result, and
 * the functor's timer picks it up, ends the step and tells the page. The worker thus makes no view
 * calls itself. The factory only builds the objects; the check begins when the returned closure
 * calls Run.
 */
#include "launcher/update/check/FastCheckStep.h"

#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepIds.h"

Strong<FastCheckView> FastCheckView::Create(IMainDialog* dialog) {
    return Strong<FastCheckView>(new FastCheckView(dialog));
}

Strong<Timer> FastCheckView::CreateTimer() {
    return Timer::Create(TimerId::kFastCheck, dialog);
}

void FastCheckView::OnRun() {
    Send(u"Run");
}

void FastCheckView::OnSuccess() {
    Send(u"OnSuccess");
}

void FastCheckView::OnFail() {
    Send(u"OnFail");
}

FastCheckFunctor::~FastCheckFunctor() {
    // Must come before the thread is dropped: the thread's destructor may give up waiting and
    // leave the walk running, and a late report then finds an empty slot.
    DetachThread();
    thread = nullptr;
    ReleaseTimer();
}

bool FastCheckFunctor::Run() {
    view->OnRun();
    if (thread || HasTimer())
        return false;
    if (!MakeTimer(view))
        return false;
    // Reset before the thread exists, or it could wipe the result of a walk that ends quickly.
    result.Reset();
    Strong<FastCheckThread> started(new FastCheckThread(model, slot));
    if (started->Start(ProgressiveDownloadMode()) && StartTimer(kPollMs)) {
        thread = started;
        return true;
    }
    ReleaseTimer();
    return false;
}

void FastCheckFunctor::Tick(std::uint64_t) {
    // Take clears the change mark, so one Set is reported once: the next tick gets kNone and does
    // nothing.
    switch (result.Take()) {
    case CheckResult::kSuccess:
        Succeed();
        view->OnSuccess();
        break;
    case CheckResult::kFailure:
        Fail();
        view->OnFail();
        break;
    default:
        break;
    }
}

Strong<FastCheckFunctor> CreateFastCheckFunctor(IFastCheckView* view, AppParams* params) {
    if (view == nullptr)
        return nullptr;
    const Strong<Game::IGameVersion> model = params != nullptr ? params->GetGameVersion() : nullptr;
    if (!model) {
        view->OnFail();
        return nullptr;
    }
    return Strong<FastCheckFunctor>(new FastCheckFunctor(view, model));
}

NewStep MakeFastCheckStep(const StepContext& context, const nstl::wstring&) {
    Strong<FastCheckView> view = FastCheckView::Create(context.dialog);
    Strong<FastCheckFunctor> functor = CreateFastCheckFunctor(view, context.params);
    if (!functor)
        return NewStep{};
    Strong<IState> state(new FastCheckState(functor));
    return NewStep{state, [functor] { return functor->Run(); }};
}
