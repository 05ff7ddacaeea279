/*
 * Starts the portal client and decides from its lock files, or from the process started here,
 * whether it is up. There are two ways in: Start launches it and leaves the waiting to Tick, which
 * reports to the view, while RunAndWait blocks the caller and needs neither view nor timer. Both
 * find the client through the registry, read its configuration into the lock names and only then
 * launch it, since IsClientRunning builds its lock names from them.
 */
#include "launcher/game/SysPZRun.h"

#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/RuntimeFolder.h"

#include <chrono>
#include <thread>

namespace SysPZRun {

Strong<SysPZRunView> SysPZRunView::Create(IMainDialog* dialog) {
    return Strong<SysPZRunView>(new SysPZRunView(dialog));
}

Strong<Timer> SysPZRunView::CreateTimer() {
    return Timer::Create(kTimerId, dialog);
}

void SysPZRunView::OnReady() {
    Send(u"OnReady");
}

void SysPZRunView::OnStart() {
    Send(u"OnStart");
}

void SysPZRunView::OnStartStateError(int state) {
    Send(u"OnStartStateError", {StrFmt::FormatW(u"%u", static_cast<unsigned>(state))});
}

Environment Environment::Default() {
    Environment environment;
    environment.runtimeFolder = platform::UserRuntimeFolder();
    environment.installRoot = LoadResString(StringId::kGameRoot);
    environment.sleep = [](unsigned milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    return environment;
}

Strong<SysPZRunFunctor> SysPZRunFunctor::Create(Running::IRunView* view, Environment environment) {
    return Strong<SysPZRunFunctor>(new SysPZRunFunctor(view, std::move(environment)));
}

SysPZRunFunctor::SysPZRunFunctor(Running::IRunView* view, Environment environment)
    : RunFunctorBase(view), environment(std::move(environment)) {
    names.base = LoadResString(StringId::kPortalClientName);
}

// The working folder is the client's own folder, taken from its path, and the process handle goes
// to the client member that IsClientRunning reads later.
bool SysPZRunFunctor::StartClient(const nstl::wstring& clientPath) {
    const nstl::wstring request = nstl::wstring(Playhall::kShowRequest) +
                                  Playhall::ReadPlayhallGameId(environment.installRoot) + u"/clientpath=" +
                                  Playhall::BuildClientPathParameter(environment.installRoot);
    // The request is one argument whatever the game id in the client's configuration holds.
    const nstl::string folder = NFile::GetFolder(StrProc::ToAnsi(clientPath));
    return Run(clientPath, {request}, StrProc::ToWide(folder), client);
}

// A held lock is enough, even when the process started here has ended or was never ours. Only
// without one does the exit code of our own process count.
bool SysPZRunFunctor::IsClientRunning() {
    if (Playhall::IsLockHeld(environment.runtimeFolder, names.base + names.suffix) ||
        Playhall::IsLockHeld(environment.runtimeFolder, names.base + u"Dbg0"))
        return true;
    // No process of ours, or one whose state cannot be read, is not a running client: taking it for
    // one would end the launcher at every start.
    if (!client)
        return false;
    const std::optional<std::uint32_t> code = client.ExitCodeOrStillActive();
    return code && *code == platform::kStillActive;
}

bool SysPZRunFunctor::Start() {
    // A second call while the timer exists changes nothing and starts no second client.
    if (HasTimer())
        return true;
    if (!MakeTimer(view))
        return false;
    RunView()->OnStart();
    runState = kCreated;
    StartTimer(kTickMs);
    nstl::wstring path;
    if (Playhall::FindPlayhallClient(environment.registry, path)) {
        Playhall::ReadClientConfig(path, names);
        StartClient(path);
    } else {
        // A missing client is not reported from here: Start still returns true, and the next Tick
        // passes the state to the view.
        runState = kNotFound;
    }
    return true;
}

void SysPZRunFunctor::Tick(std::uint64_t elapsedMs) {
    if (!view)
        return;
    // Holds a reference to this object until the method ends, as the calls below may lead to the
    // release of the last other one.
    Strong<SysPZRunFunctor> keep(this);
    elapsed += elapsedMs;
    if (runState == kNotFound || runState == kStartFailed) {
        Fail();
        RunView()->OnStartStateError(runState);
        return;
    }
    if (!IsClientRunning()) {
        // The time limit counts only while no client is seen. With ticks of exactly 100 ms, 19900
        // still waits and 20000, the 200th tick, gives up.
        if (elapsed > kGiveUpAfterMs) {
            Fail();
            RunView()->OnStartStateError(kNotRunningInTime);
        }
        return;
    }
    // A client seen at 300 ms is not reported yet; it must still be running at a tick from 1000 ms
    // on.
    if (elapsed < kReadyAfterMs)
        return;
    Succeed();
    static Global::Bool usePlayhallStart("use_playhall_start");
    usePlayhallStart.SetBool(true);
    GetUserConfigStorage().Save();
    RunView()->OnReady();
}

bool SysPZRunFunctor::RunAndWait() {
    nstl::wstring path;
    if (!Playhall::FindPlayhallClient(environment.registry, path))
        return false;
    Playhall::ReadClientConfig(path, names);
    StartClient(path);
    // One check at once and up to nine more, each after 200 ms, so the wait adds at most about
    // 1800 ms. Without a sleep function the checks follow each other directly.
    bool running = IsClientRunning();
    for (int i = 0; i < 9 && !running; ++i) {
        if (environment.sleep)
            environment.sleep(200);
        running = IsClientRunning();
    }
    return running;
}

} // namespace SysPZRun
