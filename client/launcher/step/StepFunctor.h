#pragma once

// The lifecycle every step's functor shares. The base owns where the work stands (not started, running,
// succeeded, failed), the step's window timer with the functor's Tick connected to it, and the timer's
// release; a step's functor writes only its own work. Its start makes the timer (MakeTimer) and starts it
// (StartTimer), each tick looks at the work, and the end is Succeed or Fail, which let the timer go before
// the functor tells its view, so that no tick reaches a step that has told the page how it ended.

#include "basic/Strong.h"
#include "launcher/step/AbstractFunctor.h"
#include "launcher/step/IView.h"
#include "launcher/step/Timer.h"

namespace AbstractFunctor {

enum class StepStatus {
    // Made, and not started (or its start started nothing).
    kIdle,
    // Its timer was started and it has not ended.
    kRunning,
    kSucceeded,
    kFailed,
};

class StepFunctor : public IAbstractFunctor {
public:
    // Lets the timer go.
    ~StepFunctor() override;

    StepStatus GetStatus() const { return status_; }

protected:
    // The view's timer with this functor's Tick connected, not yet started; false (and no timer) without a
    // view or when the view gives none.
    bool MakeTimer(IView* view);
    // The same for a timer of the caller's. A timer held before is let go first.
    bool AttachTimer(ITimer* timer);
    // Starts the timer; the step runs from then on. False without a timer or when it does not start (the
    // timer is kept: the caller decides whether to let it go).
    bool StartTimer(unsigned periodMs);
    // Gives the running timer another period.
    bool RestartTimer(unsigned periodMs);
    // Stops the timer, disconnects Tick and lets it go; nothing without one.
    void ReleaseTimer();
    // Tick hears no more of the timer, which runs on until it is let go.
    void DisconnectTick();
    bool HasTimer() const { return static_cast<bool>(timer_); }
    ITimer* GetTimer() const { return timer_.Get(); }

    // The work has ended: the timer goes, then the status is set. The view is told after.
    void Succeed();
    void Fail();
    // A status set without touching the timer (a failure told while the timer runs on).
    void SetStatus(StepStatus status) { status_ = status; }

private:
    Strong<ITimer> timer_;
    StepStatus status_ = StepStatus::kIdle;
};

} // namespace AbstractFunctor
