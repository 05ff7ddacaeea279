#pragma once

// The attribute check before patching: clears the read-only mark of the game's files (command 45 with
// "true": the applier and every file of the version file, on a worker thread) or of the player's
// settings files (otherwise: at once). The page gets the outcome on the 1000 ms tick: success, or the
// folders that kept a read-only file.

#include "basic/Strong.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/update/check/CheckAttributesThread.h"
#include "launcher/update/check/CheckFunctorBase.h"
#include "launcher/update/check/CheckResult.h"

class AppParams;
class IMainDialog;

class ICheckAttributesView : public IView {
public:
    virtual void OnStartChecking() = 0;
    virtual void OnSuccessChecking() = 0;
    // "CheckAttributes.OnFailedChecking_UnknownError" for an empty list, else
    // "CheckAttributes.OnFailedChecking_ResetAttrError" with one string per folder.
    virtual void OnFailedChecking(const nstl::vector<nstl::wstring>& folders) = 0;
};

class CheckAttributesView final : public ICheckAttributesView, private PageView {
public:
    static Strong<CheckAttributesView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnStartChecking() override;
    void OnSuccessChecking() override;
    void OnFailedChecking(const nstl::vector<nstl::wstring>& folders) override;

private:
    explicit CheckAttributesView(IMainDialog* dialog) : PageView(dialog, u"CheckAttributes") {}
};

class ICheckAttributesFunctor : public CheckFunctorBase {
public:
    using CheckFunctorBase::Start;
    virtual bool Start(bool full) = 0;
};

class CheckAttributesFunctor final : public ICheckAttributesFunctor {
public:
    static constexpr unsigned kPollMs = 1000;

    // Null without a view or without parameters.
    static Strong<CheckAttributesFunctor> Create(ICheckAttributesView* view, AppParams* params);
    ~CheckAttributesFunctor() override;

    // Sends "CheckAttributes.OnStartChecking", then runs the walk (the quick one has ended when this
    // returns) and starts the timer; false when a walk was started before or either does not start.
    using ICheckAttributesFunctor::Start;
    bool Start(bool full) override;
    bool JoinThread(std::chrono::milliseconds timeout) override { return !thread || thread->Join(timeout); }
    void Tick(std::uint64_t elapsedMs) override;

    void OnProgress(int) override {}
    void OnSuccess() override { result.Set(CheckResult::kSuccess); }
    void OnFail(Rip*) override { result.Set(CheckResult::kFailure); }

private:
    CheckAttributesFunctor(ICheckAttributesView* view, AppParams* params) : view(view), params(params) {}

    Strong<ICheckAttributesView> view;
    Strong<AppParams> params;
    Strong<CheckAttributesThread> thread;
    CheckResult result;
};

// Takes the exit command (1002) only to stop the walk: sets CheckAttributesStopFlag and lets the
// functor go, then answers false so that the exit goes on.
class CheckAttributesState final : public IState {
public:
    explicit CheckAttributesState(ICheckAttributesFunctor* functor) : functor(functor) {}
    bool HandleMessage(int id, const nstl::wstring& text) override;
    ICheckAttributesFunctor* GetFunctor() const { return functor.Get(); }

private:
    Strong<ICheckAttributesFunctor> functor;
};

// The step of command 45 for the version-update container: the text is read as a bool (full walk).
NewStep MakeCheckAttributesStep(const StepContext& context, const nstl::wstring& text);
