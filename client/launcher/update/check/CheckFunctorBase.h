#pragma once

// What the check functors share besides the step's lifecycle (the timer that polls the thread's result):
// the slot through which the thread reaches the functor. Each functor empties the slot first thing in its
// own destructor (DetachThread), while its members are still whole.

#include "basic/Strong.h"
#include "launcher/step/StepFunctor.h"
#include "launcher/update/check/IChecker.h"

#include <chrono>
#include <memory>

class CheckFunctorBase : public AbstractFunctor::StepFunctor, public IChecker {
public:
    // Waits up to `timeout` for the check's thread to end; true when it has (or there is none).
    virtual bool JoinThread(std::chrono::milliseconds timeout) = 0;

protected:
    CheckFunctorBase() : slot(std::make_shared<CheckerSlot>(this, &failedPaths)) {}

    // After this no thread calls into the functor; a call already in progress has ended.
    void DetachThread() { slot->Empty(); }

    // Filled by the attribute walk; the other checks leave it empty.
    CheckerSlot::FailedList failedPaths;
    const std::shared_ptr<CheckerSlot> slot;
};
