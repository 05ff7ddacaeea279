#pragma once

// The fast check before the game starts: every file against the version file, sequentially, on a
// worker thread; the page gets "FastCheck.OnSuccess" or "FastCheck.OnFail" on the 500 ms tick after
// the walk ended. Command 40 makes the step.

#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/update/check/CheckFunctorBase.h"
#include "launcher/update/check/CheckResult.h"
#include "launcher/update/check/FastCheckThread.h"

class AppParams;
class IMainDialog;

class IFastCheckView : public IView {
public:
    virtual void OnRun() = 0;
    virtual void OnSuccess() = 0;
    virtual void OnFail() = 0;
};

class FastCheckView final : public IFastCheckView, private PageView {
public:
    static Strong<FastCheckView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnRun() override;
    void OnSuccess() override;
    void OnFail() override;

private:
    explicit FastCheckView(IMainDialog* dialog) : PageView(dialog, u"FastCheck") {}
};

class IFastCheckFunctor : public CheckFunctorBase {
public:
    virtual bool Run() = 0;
};

class FastCheckFunctor final : public IFastCheckFunctor {
public:
    static constexpr unsigned kPollMs = 500;

    FastCheckFunctor(IFastCheckView* view, Game::IGameVersion* model) : view(view), model(model) {}
    ~FastCheckFunctor() override;

    // Sends "FastCheck.Run", then starts the walk and the timer; false when a walk was started before or
    // either does not start.
    bool Run() override;
    bool JoinThread(std::chrono::milliseconds timeout) override { return !thread || thread->Join(timeout); }
    void Tick(std::uint64_t elapsedMs) override;

    void OnProgress(int) override {}
    void OnSuccess() override { result.Set(CheckResult::kSuccess); }
    void OnFail(Rip*) override { result.Set(CheckResult::kFailure); }

private:
    Strong<IFastCheckView> view;
    Strong<Game::IGameVersion> model;
    Strong<FastCheckThread> thread;
    CheckResult result;
};

// Null without a view. Without a version model the page is told "FastCheck.OnFail" (its road then
// leads to the repair of the version file) and there is no functor.
Strong<FastCheckFunctor> CreateFastCheckFunctor(IFastCheckView* view, AppParams* params);

using FastCheckState = HolderState<IFastCheckFunctor>;

// The factory of command 40.
NewStep MakeFastCheckStep(const StepContext& context, const nstl::wstring& text);
