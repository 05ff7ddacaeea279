/*
 * Ties a step's status to its timer: attaching connects the tick, starting sets the status to
 * running, and both endings release the timer before they set the final status.
 */
#include "launcher/step/StepFunctor.h"

namespace AbstractFunctor {

StepFunctor::~StepFunctor() {
    ReleaseTimer();
}

bool StepFunctor::MakeTimer(IView* view) {
    if (view == nullptr) {
        ReleaseTimer();
        return false;
    }
    // This reference keeps the new timer alive until AttachTimer has taken its own.
    const Strong<Timer> made = view->CreateTimer();
    return AttachTimer(made.Get());
}

bool StepFunctor::AttachTimer(ITimer* timer) {
    // Held before the old one goes: the caller may hand in the timer this functor holds.
    const Strong<ITimer> taken(timer);
    ReleaseTimer();
    if (!taken)
        return false;
    timer_ = taken;
    TickSignal::Connect(timer_.Get(), this);
    return true;
}

bool StepFunctor::StartTimer(unsigned periodMs) {
    // A failed start returns before the status changes, so the step does not count as running.
    if (!timer_ || !timer_->Start(periodMs))
        return false;
    status_ = StepStatus::kRunning;
    return true;
}

bool StepFunctor::RestartTimer(unsigned periodMs) {
    if (!timer_)
        return false;
    // The status is left alone, even when the new start fails.
    timer_->Stop();
    return timer_->Start(periodMs);
}

void StepFunctor::ReleaseTimer() {
    if (!timer_)
        return;
    // Stop and disconnect both need the pointer, so it is cleared last; a second release then
    // returns at the check above.
    timer_->Stop();
    TickSignal::Disconnect(timer_.Get(), this);
    timer_ = nullptr;
}

void StepFunctor::DisconnectTick() {
    TickSignal::Disconnect(timer_.Get(), this);
}

void StepFunctor::Succeed() {
    ReleaseTimer();
    status_ = StepStatus::kSucceeded;
}

void StepFunctor::Fail() {
    ReleaseTimer();
    status_ = StepStatus::kFailed;
}

} // namespace AbstractFunctor
