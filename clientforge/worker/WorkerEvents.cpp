/*
 * Carries events from the worker to a window and the window's answer back, each object guarding
 * its state with its own mutex.
 */
#include "clientforge/worker/WorkerEvents.h"

namespace Worker {

wxDEFINE_EVENT(wxEVT_WORKER, wxThreadEvent);

bool WorkerEventSink::Post(std::unique_ptr<wxEvent> event) {
    std::lock_guard lock(mutex_);
    if (!handler_)
        return false;
    // Queued under the lock, so Detach cannot return while the handler is still in use here.
    wxQueueEvent(handler_, event.release());
    return true;
}

void WorkerEventSink::Detach() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
}

void Question::Answer(bool proceed) {
    {
        std::lock_guard lock(mutex_);
        // The first settlement stands: a Release after Answer(true) leaves the answer true.
        if (settled_)
            return;
        settled_ = true;
        proceed_ = proceed;
    }
    changed_.notify_all();
}

void Question::Release() {
    Answer(false);
}

bool Question::Settled() const {
    std::lock_guard lock(mutex_);
    return settled_;
}

bool Question::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return settled_; });
    return proceed_;
}

} // namespace Worker
