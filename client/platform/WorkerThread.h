#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace platform {

// A worker thread that is never forcibly ended. Its owner asks it to stop (through the stop token
// its body receives, or the body's own stop signal) and waits a bounded time; a thread that has not
// ended by then is left running on its own and reported. Whatever the body touches must therefore
// be held by the body itself (shared handles captured into it), never borrowed from the owner.
class WorkerThread {
public:
    using Body = std::function<void(std::stop_token)>;
    static constexpr std::chrono::milliseconds kDefaultStopWait{10000};

    explicit WorkerThread(std::chrono::milliseconds stopWait = kDefaultStopWait);
    // Stop(): asks the thread to stop and waits for it as long as the stop wait allows.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when a thread was started before, or none could be started.
    bool Start(Body body);
    bool Started() const { return static_cast<bool>(state_); }
    // True once the body has returned.
    bool Finished() const;

    void RequestStop();
    // Waits up to `timeout` for the body to return; true (and the thread joined) when it did.
    bool Join(std::chrono::milliseconds timeout);
    // RequestStop, then Join within the stop wait; a thread still running after that is detached
    // and reported. True when the thread ended in time (or none was started).
    bool Stop();

private:
    struct State;

    std::chrono::milliseconds stopWait_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace platform
