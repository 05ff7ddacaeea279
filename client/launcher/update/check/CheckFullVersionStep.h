#pragma once

// The full-version check before patching (command 500): is the installation a complete, intact game?
// Succeeds at once when "full_version_confirmed" is already set; otherwise runs the full check over
// every file, which sets the setting to its outcome. The patch download looks for this step's state
// (id 355).

#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/PageView.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/check/CheckResult.h"
#include "launcher/update/check/FullCheckStep.h"

class AppParams;
class IMainDialog;

// "CheckFullVersion.OnStart", "CheckFullVersion.OnSuccess" and "CheckFullVersion.OnComplete" (without
// the list); progress, crash and a missing model send nothing.
class CheckFullVersionView final : public IFullCheckView, private PageView {
public:
    static Strong<CheckFullVersionView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnStart() override;
    void OnProgress(int) override {}
    void OnSuccess() override;
    void OnComplete(const Rip& rip) override;
    void OnSystemCrash(const Rip&) override {}
    void OnFailGameVersion() override {}

private:
    explicit CheckFullVersionView(IMainDialog* dialog) : PageView(dialog, u"CheckFullVersion") {}
};

class CheckFullVersionFunctor final : public IFullCheckFunctor {
public:
    static constexpr unsigned kPollMs = 500;
    static constexpr unsigned kConfirmedPollMs = 1000;

    CheckFullVersionFunctor(IFullCheckView* view, Game::IGameVersion* model, const nstl::wstring& root)
        : view(view), model(model), root(root) {}
    ~CheckFullVersionFunctor() override;

    bool Start() override;
    Strong<Rip> GetRip() override { return nullptr; }
    bool JoinThread(std::chrono::milliseconds timeout) override { return !thread || thread->Join(timeout); }
    void Tick(std::uint64_t elapsedMs) override;

    void OnProgress(int) override { result.Touch(); }
    void OnSuccess() override { result.Set(CheckResult::kSuccess); }
    void OnFail(Rip*) override { result.Set(CheckResult::kFailure); }

private:
    Strong<IFullCheckView> view;
    Strong<Game::IGameVersion> model;
    nstl::wstring root;
    Strong<FullCheckThread> thread;
    CheckResult result;
};

// Null without a view; without a version model, null (the view is told, and sends nothing).
Strong<CheckFullVersionFunctor> CreateCheckFullVersionFunctor(IFullCheckView* view, AppParams* params);

using CheckFullVersionState = HolderState<IFullCheckFunctor, StateId::kCheckFullVersion>;

// The step of command 500 for the version-update container. The command checks every record: it
// clears MinimumCheckMode first.
NewStep MakeCheckFullVersionStep(const StepContext& context, const nstl::wstring& text);
