#pragma once

// What the check functors share: the tick of the window timer that polls the thread's result, and the
// slot through which the thread reaches the functor. Each functor empties the slot first thing in its
// own destructor (DetachThread), while its members are still whole.

#include "basic/Strong.h"
#include "launcher/step/AbstractFunctor.h"
#include "launcher/step/IView.h"
#include "launcher/step/Timer.h"
#include "launcher/update/check/IChecker.h"

#include <chrono>
#include <memory>

class CheckFunctorBase : public AbstractFunctor::IAbstractFunctor, public IChecker {
public:
    // Waits up to `timeout` for the check's thread to end; true when it has (or there is none).
    virtual bool JoinThread(std::chrono::milliseconds timeout) = 0;

protected:
    CheckFunctorBase() : slot(std::make_shared<CheckerSlot>(this, &failedPaths)) {}

    // The view's timer with this functor's tick connected; false (and no timer) when there is none.
    bool MakeTimer(IView* view) {
        timer = view == nullptr ? nullptr : view->CreateTimer();
        if (!timer)
            return false;
        TickSignal::Connect(timer, this);
        return true;
    }
    // Stops the timer and lets it go.
    void ReleaseTimer() {
        if (!timer)
            return;
        timer->Stop();
        TickSignal::Disconnect(timer, this);
        timer = nullptr;
    }
    // After this no thread calls into the functor; a call already in progress has ended.
    void DetachThread() { slot->Empty(); }

    Strong<Timer> timer;
    // Filled by the attribute walk; the other checks leave it empty.
    CheckerSlot::FailedList failedPaths;
    const std::shared_ptr<CheckerSlot> slot;
};
