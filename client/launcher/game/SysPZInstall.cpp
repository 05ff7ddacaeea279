/*
 * Runs the downloaded loader and waits until the portal client is registered. Start launches the
 * loader and leaves the result in runState; Tick lets a grace period pass, then polls the process
 * and the uninstall entry, and Finish reports the one outcome to the page. Failures found in Start
 * are also reported from Tick, so the page hears OnStart before any result.
 */
#include "launcher/game/SysPZInstall.h"

#include "basic/GlobalVar.h"
#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/game/PlayhallClient.h"
#include "launcher/step/IMainDialog.h"

namespace SysPZInstall {

Strong<SysPZInstallView> SysPZInstallView::Create(IMainDialog* dialog) {
    return Strong<SysPZInstallView>(new SysPZInstallView(dialog));
}

Strong<Timer> SysPZInstallView::CreateTimer() {
    return Timer::Create(kTimerId, dialog);
}

void SysPZInstallView::OnReady() {
    Send(u"OnReady");
}

void SysPZInstallView::OnStart() {
    Send(u"OnStart");
}

void SysPZInstallView::OnStartStateError(int state) {
    Send(u"OnStartStateError", {StrFmt::FormatW(u"%u", static_cast<unsigned>(state))});
}

Strong<SysPZInstallFunctor> SysPZInstallFunctor::Create(Running::IRunView* view,
                                                        const nstl::wstring& loaderPath,
                                                        platform::RegistryStore registry) {
    return Strong<SysPZInstallFunctor>(new SysPZInstallFunctor(view, loaderPath, std::move(registry)));
}

SysPZInstallFunctor::SysPZInstallFunctor(Running::IRunView* view, const nstl::wstring& loaderPath,
                                         platform::RegistryStore registry)
    : RunFunctorBase(view), loaderPath(loaderPath), registry(std::move(registry)) {}

bool SysPZInstallFunctor::Start() {
    if (HasTimer())
        return true;
    if (!MakeTimer(view))
        return false;
    RunView()->OnStart();
    runState = kCreated;
    if (!StartTimer(kTickMs))
        return false;
    if (!loaderPath.empty() && NFile::Exists(StrProc::ToAnsi(loaderPath)))
        RunLoader();
    else
        runState = kLoaderMissing;
    return true;
}

void SysPZInstallFunctor::RunLoader() {
    // The path as the file layer found it (both separators read as one), started as it is.
    const nstl::string program = NFile::ToSystemPath(StrProc::ToAnsi(loaderPath));
    // The loader runs in its own folder. The result of the launch is not looked at here: a failed
    // start shows up in PollInstaller as a process without an exit code.
    Run(StrProc::ToWide(program), {nstl::wstring(u"-skipinstalldialogs")},
        StrProc::ToWide(NFile::GetFolder(program)), loader);
}

int SysPZInstallFunctor::PollInstaller() {
    const std::optional<std::uint32_t> code = loader.ExitCodeOrStillActive();
    if (!code)
        return kStartFailed;
    if (*code == platform::kStillActive)
        return kLoaderRunning;
    nstl::wstring client;
    // The exit code's value is not judged; what counts is whether the client can be found once the
    // loader has ended. Until then the state stays at kLoaderRunning, so Tick looks again until it
    // gives up.
    return Playhall::FindPlayhallClient(registry, client) ? kInstalled : kLoaderRunning;
}

void SysPZInstallFunctor::Finish(int state) {
    if (state == kInstalled) {
        Succeed();
        // Remembered for this run; the settings are saved by whoever saves them next.
        static Global::Bool usePlayhallStart("use_playhall_start");
        usePlayhallStart.SetBool(true);
        RunView()->OnReady();
        return;
    }
    Fail();
    RunView()->OnStartStateError(state);
}

void SysPZInstallFunctor::Tick(std::uint64_t elapsedMs) {
    if (!view)
        return;
    // Finish calls out to the page, which may let go of this object; the reference holds it until
    // the end of the tick.
    Strong<SysPZInstallFunctor> keep(this);
    // Judged before this tick's time is added, so the tick that crosses kGraceMs only counts time
    // and the next one acts.
    const bool inGrace = elapsed < kGraceMs;
    elapsed += elapsedMs;
    if (inGrace)
        return;
    if (runState == kLoaderMissing || runState == kTimedOut || runState == kStartFailed) {
        Finish(runState);
        return;
    }
    runState = PollInstaller();
    if (runState == kStartFailed || runState == kInstalled) {
        Finish(runState);
        return;
    }
    // The time limit comes after the poll, so a client that appears on the last tick still counts
    // as installed.
    if (elapsed >= kGiveUpAfterMs)
        Finish(kTimedOut);
}

} // namespace SysPZInstall
