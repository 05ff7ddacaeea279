#pragma once

// A functor that starts a process (the portal client and its loader).

#include "basic/Strong.h"
#include "launcher/step/IView.h"
#include "launcher/step/StepFunctor.h"
#include "nstl/String.h"
#include "platform/Process.h"

#include <vector>

namespace Running {

class RunFunctorBase : public AbstractFunctor::StepFunctor {
public:
    // runState values of the base; derived functors add their own.
    static constexpr int kCreated = 1;
    static constexpr int kStarted = 0;
    static constexpr int kStartFailed = 4;
    // The longest command line that is started (the buffer it was copied into held 4,096 characters).
    static constexpr std::size_t kMaxCommandLine = 4095;

    explicit RunFunctorBase(IView* view) : view(view) {}

    // The portal client's start-up hand-over overrides it.
    virtual bool RunAndWait() { return false; }
    // Starts `program` by its path, with `arguments` after it, in the folder (ours when empty); never
    // through a shell, and never read back from a command line, so that no character of a folder's
    // name can change what runs. On failure runState = kStartFailed and false; on success runState =
    // kStarted and the process is handed to the caller. A start whose command line would be longer
    // than kMaxCommandLine is refused rather than cut.
    bool Run(const nstl::wstring& program, const std::vector<nstl::wstring>& arguments,
             const nstl::wstring& folder, platform::Process& process);

    int GetRunState() const { return runState; }

protected:
    Strong<IView> view;
    int runState = kCreated;
};

} // namespace Running
