#pragma once

// The portal client's start: the run step of the portal-client container (command 3700), and the
// hand-over at start-up that lets a running client take over the game's start.

#include "basic/Strong.h"
#include "launcher/game/PlayhallClient.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/RunFunctorBase.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"

#include <functional>
#include <string>

class IMainDialog;

namespace Running {

// The page side of the run and install steps of the portal client.
class IRunView : public IView {
public:
    virtual void OnReady() = 0;
    virtual void OnStart() = 0;
    virtual void OnStartStateError(int state) = 0;
};

} // namespace Running

namespace SysPZRun {

class SysPZRunView final : public Running::IRunView, private PageView {
public:
    static constexpr int kTimerId = 708;
    static Strong<SysPZRunView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnReady() override;
    void OnStart() override;
    void OnStartStateError(int state) override;

private:
    explicit SysPZRunView(IMainDialog* dialog) : PageView(dialog, u"SysPZRun") {}
};

// Where the client is looked for and how the hand-over waits between its checks.
struct Environment {
    platform::RegistryStore registry = platform::RegistryStore::ForCurrentUser();
    std::string runtimeFolder;
    nstl::wstring installRoot;
    std::function<void(unsigned milliseconds)> sleep;

    // The user's registry, runtime folder, the installation root "../" and a real sleep.
    static Environment Default();
};

class SysPZRunFunctor final : public Running::RunFunctorBase {
public:
    static constexpr int kNotFound = 2;
    static constexpr int kNotRunningInTime = 3;
    static constexpr unsigned kTickMs = 100;
    static constexpr std::uint64_t kReadyAfterMs = 1000;
    static constexpr std::uint64_t kGiveUpAfterMs = 19999;

    // A view is optional: the start-up hand-over has none.
    static Strong<SysPZRunFunctor> Create(Running::IRunView* view,
                                          Environment environment = Environment::Default());

    bool Start() override;
    void Tick(std::uint64_t elapsedMs) override;
    bool RunAndWait() override;

    bool IsClientRunning();
    const Playhall::LockNames& GetLockNames() const { return names; }
    // The client this step started (empty before a start or after a failed one).
    platform::Process& GetClientProcess() { return client; }

private:
    SysPZRunFunctor(Running::IRunView* view, Environment environment);
    bool StartClient(const nstl::wstring& clientPath);
    Running::IRunView* RunView() const { return static_cast<Running::IRunView*>(view.Get()); }

    Environment environment;
    std::uint64_t elapsed = 0;
    platform::Process client;
    Playhall::LockNames names;
};

using SysPZRunState = HolderState<Running::RunFunctorBase>;

} // namespace SysPZRun
