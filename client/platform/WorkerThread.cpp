/*
 * Runs a body on its own thread and bounds how long the owner waits for it to end. Owner and
 * thread share one State: the thread sets `finished` and notifies, and Join waits for that. The
 * thread holds its own reference, so the State outlives the owner when Stop detaches a slow
 * worker.
 */
#include "platform/WorkerThread.h"

#include "nstl/Report.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace platform {

struct WorkerThread::State {
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    std::stop_source stop;
};

namespace {
constexpr const char* kSource = "platform/WorkerThread.cpp";
} // namespace

WorkerThread::WorkerThread(std::chrono::milliseconds stopWait) : stopWait_(stopWait) {}

WorkerThread::~WorkerThread() {
    Stop();
}

bool WorkerThread::Start(Body body) {
    // `state_` is set only after a successful start and is not cleared, so a failed Start may be
    // tried again but a successful one may not.
    if (state_ || !body)
        return false;
    auto state = std::make_shared<State>();
    try {
        thread_ = std::thread([state, body = std::move(body)] {
            // The body must not let an exception out: leaving a std::thread that way ends the
            // process.
            body(state->stop.get_token());
            std::lock_guard guard(state->lock);
            state->finished = true;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        nstl::Report(kSource, __LINE__, "cannot start a worker thread");
        return false;
    }
    state_ = std::move(state);
    return true;
}

bool WorkerThread::Finished() const {
    if (!state_)
        return false;
    std::lock_guard guard(state_->lock);
    return state_->finished;
}

void WorkerThread::RequestStop() {
    if (state_)
        state_->stop.request_stop();
}

bool WorkerThread::Join(std::chrono::milliseconds timeout) {
    if (!state_)
        return true;
    {
        // std::thread::join has no time limit, so the bounded wait is on the flag, and join
        // follows only once the body has returned.
        std::unique_lock guard(state_->lock);
        if (!state_->ended.wait_for(guard, timeout, [&] { return state_->finished; }))
            return false;
    }
    if (thread_.joinable())
        thread_.join();
    return true;
}

bool WorkerThread::Stop() {
    if (!state_ || !thread_.joinable())
        return true;
    RequestStop();
    if (Join(stopWait_))
        return true;
    // The body keeps what it uses alive; the thread goes on alone and ends whenever it ends.
    thread_.detach();
    nstl::Report(kSource, __LINE__, "worker thread did not stop in time and was left running");
    return false;
}

} // namespace platform
