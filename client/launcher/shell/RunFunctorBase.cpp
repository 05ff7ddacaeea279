/*
 * Starts a program from a command line and runs a periodic timer that is connected to this object.
 * StartTimer gets the timer from the view and ReleaseTimer undoes it; Run leaves the timer alone
 * and records its outcome in runState.
 */
#include "launcher/shell/RunFunctorBase.h"

#include "basic/StrProc.h"
#include "nstl/Report.h"

#include <system_error>

namespace Running {

RunFunctorBase::~RunFunctorBase() {
    ReleaseTimer();
}

void RunFunctorBase::ReleaseTimer() {
    if (!timer)
        return;
    timer->Stop();
    TickSignal::Disconnect(timer, this);
    timer = nullptr;
}

bool RunFunctorBase::StartTimer(unsigned periodMs) {
    // A restart drops the earlier timer first, so at most one is connected; it is gone even if the
    // new one fails.
    ReleaseTimer();
    if (!view)
        return false;
    timer = view->CreateTimer();
    if (!timer)
        return false;
    TickSignal::Connect(timer, this);
    return timer->Start(periodMs);
}

bool RunFunctorBase::Run(const nstl::wstring& commandLine, const nstl::wstring& folder,
                         platform::Process& process) {
    if (commandLine.size() > kMaxCommandLine) {
        nstl::Report("RunFunctorBase.cpp", __LINE__, "command line too long");
        runState = kStartFailed;
        return false;
    }
    platform::ProcessStartInfo info =
        platform::ProcessStartInfo::FromCommandLine(StrProc::ToAnsi(commandLine).c_str());
    if (!folder.empty())
        info.workingFolder = StrProc::ToAnsi(folder).c_str();
    std::error_code error;
    platform::Process started = platform::Process::Start(info, error);
    if (!started) {
        runState = kStartFailed;
        return false;
    }
    // The caller's process is replaced only after a successful start.
    process = std::move(started);
    runState = kStarted;
    return true;
}

} // namespace Running
