#pragma once

// The portal client's install (command 3702): runs the downloaded loader silently and waits, a second
// at first and then every 200 ms, until the client is registered, giving up after 45 seconds.

#include "basic/Strong.h"
#include "launcher/game/SysPZRun.h"
#include "launcher/step/PageView.h"
#include "launcher/step/RunFunctorBase.h"
#include "nstl/String.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"

#include <cstdint>

class IMainDialog;

namespace SysPZInstall {

class SysPZInstallView final : public Running::IRunView, private PageView {
public:
    static constexpr int kTimerId = 709;

    static Strong<SysPZInstallView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnReady() override;
    void OnStart() override;
    void OnStartStateError(int state) override;

private:
    explicit SysPZInstallView(IMainDialog* dialog) : PageView(dialog, u"SysPZInstall") {}
};

class SysPZInstallFunctor final : public Running::RunFunctorBase {
public:
    static constexpr int kLoaderMissing = 2;
    static constexpr int kTimedOut = 3;
    static constexpr int kLoaderRunning = 5;
    static constexpr int kInstalled = 6;
    static constexpr unsigned kTickMs = 200;
    static constexpr std::uint64_t kGraceMs = 1000;
    static constexpr std::uint64_t kGiveUpAfterMs = 45000;

    // `registry` is where the installed client registers itself.
    static Strong<SysPZInstallFunctor>
    Create(Running::IRunView* view, const nstl::wstring& loaderPath,
           platform::RegistryStore registry = platform::RegistryStore::ForCurrentUser());

    bool Start() override;
    void Tick(std::uint64_t elapsedMs) override;
    // 5 while the loader runs, 6 once it has ended and the client is registered (else 5), 4 when its
    // state cannot be read.
    int PollInstaller();

    platform::Process& GetLoaderProcess() { return loader; }

private:
    SysPZInstallFunctor(Running::IRunView* view, const nstl::wstring& loaderPath,
                        platform::RegistryStore registry);
    void RunLoader();
    Running::IRunView* RunView() const { return static_cast<Running::IRunView*>(view.Get()); }
    void Finish(int state);

    platform::Process loader;
    nstl::wstring loaderPath;
    platform::RegistryStore registry;
    std::uint64_t elapsed = 0;
};

} // namespace SysPZInstall
