/*
 * Connects the attribute check to the page. The factory builds view, functor and state; starting
 * the functor launches the walk and a polling timer. The walk leaves its outcome in the shared
 * result, and the tick picks it up and tells the view, so the page is not called from the worker
 * thread.
 */
#include "launcher/update/check/CheckAttributesStep.h"

#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/check/CheckFlags.h"

Strong<CheckAttributesView> CheckAttributesView::Create(IMainDialog* dialog) {
    return Strong<CheckAttributesView>(new CheckAttributesView(dialog));
}

Strong<Timer> CheckAttributesView::CreateTimer() {
    return Timer::Create(TimerId::kCheckAttributes, dialog);
}

void CheckAttributesView::OnStartChecking() {
    Send(u"OnStartChecking");
}

void CheckAttributesView::OnSuccessChecking() {
    Send(u"OnSuccessChecking");
}

void CheckAttributesView::OnFailedChecking(const nstl::vector<nstl::wstring>& folders) {
    // A failure without folders is one where the check could not run at all, for example for want
    // of parameters or a version file.
    if (folders.empty())
        Send(u"OnFailedChecking_UnknownError");
    else
        Send(u"OnFailedChecking_ResetAttrError", folders);
}

Strong<CheckAttributesFunctor> CheckAttributesFunctor::Create(ICheckAttributesView* view, AppParams* params) {
    if (view == nullptr || params == nullptr)
        return nullptr;
    return Strong<CheckAttributesFunctor>(new CheckAttributesFunctor(view, params));
}

CheckAttributesFunctor::~CheckAttributesFunctor() {
    DetachThread();
    // If this is the last reference, the walk's destructor raises the stop flag and stops its
    // thread.
    thread = nullptr;
    ReleaseTimer();
}

bool CheckAttributesFunctor::Start(bool full) {
    view->OnStartChecking();
    if (thread || HasTimer())
        return false;
    if (!MakeTimer(view))
        return false;
    // Must come before the walk starts: the quick walk has ended when its Start returns, and a
    // later reset would wipe out its outcome.
    result.Reset();
    Strong<CheckAttributesThread> made = CheckAttributesThread::Create(params, slot);
    // The walk is kept only when the timer runs too; otherwise nothing would collect its result,
    // and the local reference goes on return.
    if (made->Start(full) && StartTimer(kPollMs)) {
        thread = made;
        return true;
    }
    ReleaseTimer();
    return false;
}

void CheckAttributesFunctor::Tick(std::uint64_t) {
    switch (result.Take()) {
    case CheckResult::kSuccess:
        Succeed();
        view->OnSuccessChecking();
        break;
    case CheckResult::kFailure: {
        Fail();
        // The walk has ended: the list is no longer written.
        const nstl::vector<nstl::wstring> folders = failedPaths;
        view->OnFailedChecking(folders);
        break;
    }
    default:
        break;
    }
}

bool CheckAttributesState::HandleMessage(int id, const nstl::wstring&) {
    // The flag goes up before the functor is let go, so the walk can already be ending when the
    // functor's destructor runs. A second exit command finds no functor and does nothing here.
    if (id == PageCommand::kExit && functor) {
        CheckAttributesStopFlag().store(true);
        functor = nullptr;
    }
    return false;
}

NewStep MakeCheckAttributesStep(const StepContext& context, const nstl::wstring& text) {
    Strong<CheckAttributesView> view = CheckAttributesView::Create(context.dialog);
    Strong<CheckAttributesFunctor> functor = CheckAttributesFunctor::Create(view, context.params);
    if (!functor)
        return NewStep{};
    const bool full = StrProc::StrToBool(StrProc::ToAnsi(text));
    Strong<IState> state(new CheckAttributesState(functor));
    // The start closure holds its own reference to the functor, besides the one in the state.
    return NewStep{state, [functor, full] { return functor->Start(full); }};
}
