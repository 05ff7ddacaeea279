#pragma once

// The full check, the first step of the repair road (commands 50, 501, 502): the parallel check of
// every file with progress every 500 ms and, at the end, success or the list of damaged files. The
// later steps of the road take the list from this step's functor (GetRip) through its state (id 345).

#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/update/check/CheckFunctorBase.h"
#include "launcher/update/check/FullCheckThread.h"

#include <atomic>
#include <mutex>

class AppParams;
class IMainDialog;

// Shared by the full check and the full-version check.
class IFullCheckView : public IView {
public:
    virtual void OnStart() = 0;
    virtual void OnProgress(int percent) = 0;
    virtual void OnSuccess() = 0;
    virtual void OnComplete(const Rip& rip) = 0;
    virtual void OnSystemCrash(const Rip& rip) = 0;
    virtual void OnFailGameVersion() = 0;
};

class IFullCheckFunctor : public CheckFunctorBase {
public:
    virtual bool Start() override = 0;
    // The damaged files for the repair; null when there are none or one of them is a module the
    // launcher itself has loaded.
    virtual Strong<Rip> GetRip() = 0;
};

class FullCheckView final : public IFullCheckView, private PageView {
public:
    static Strong<FullCheckView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnStart() override;
    void OnProgress(int percent) override;
    void OnSuccess() override;
    void OnComplete(const Rip& rip) override;
    void OnSystemCrash(const Rip& rip) override;
    void OnFailGameVersion() override;

private:
    explicit FullCheckView(IMainDialog* dialog) : PageView(dialog, u"FullCheck") {}
};

// The damaged files as page-event data: name, recorded size, code, index from 0, per file.
nstl::vector<nstl::wstring> DamagedFileStrings(const Rip& rip);

class FullCheckFunctor final : public IFullCheckFunctor {
public:
    static constexpr unsigned kPollMs = 500;

    FullCheckFunctor(IFullCheckView* view, Game::IGameVersion* model, const nstl::wstring& root)
        : view(view), model(model), root(root) {}
    ~FullCheckFunctor() override;

    // Sends "FullCheck.OnStart", then starts the check and the timer; false when a check was started
    // before or either does not start.
    bool Start() override;
    Strong<Rip> GetRip() override;
    bool JoinThread(std::chrono::milliseconds timeout) override { return !thread || thread->Join(timeout); }
    void Tick(std::uint64_t elapsedMs) override;

    // Called from the parallel workers. The largest share seen is kept: the workers' reports can arrive
    // out of order, and the page's progress never goes back.
    void OnProgress(int percent) override;
    void OnSuccess() override;
    void OnFail(Rip* rip) override;

private:
    static constexpr int kNone = 0;
    static constexpr int kSuccess = 1;
    static constexpr int kFailure = 2;

    Strong<IFullCheckView> view;
    Strong<Game::IGameVersion> model;
    nstl::wstring root;
    Strong<FullCheckThread> thread;
    std::mutex lock;
    std::atomic<int> changed{0};
    int result = kNone;
    std::atomic<int> progress{0};
    Strong<Rip> rip;
};

// Null without a view; without a version model the page is told "FullCheck.OnFailGameVersion" and there
// is no functor.
Strong<FullCheckFunctor> CreateFullCheckFunctor(IFullCheckView* view, AppParams* params);

// Takes the exit command (1002) only to stop the check: sets FullCheckStopFlag and lets the functor go,
// then answers false so that the exit goes on.
class FullCheckState final : public IState {
public:
    explicit FullCheckState(IFullCheckFunctor* functor) : functor(functor) {}
    bool HandleMessage(int id, const nstl::wstring& text) override;
    int GetId() override;
    IFullCheckFunctor* GetFunctor() const { return functor.Get(); }

private:
    Strong<IFullCheckFunctor> functor;
};

// The step of commands 50, 501 and 502 for the repair container (which has set the minimum-check mode
// for 501 and 502 before).
TypedStep<FullCheckState> MakeFullCheckStep(const StepContext& context, const nstl::wstring& text);
