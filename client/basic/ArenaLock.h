#pragma once

#include <atomic>
#include <mutex>

namespace basic {

// The heap's lock: spins a while before it sleeps, since the work it guards is short. It is
// constant-initialised and trivially destructible, so it is usable before any initialiser has run
// and stays usable while the process exits.
class ArenaLock {
public:
    static constexpr int kSpinCount = 4000;

    constexpr ArenaLock() = default;
    ArenaLock(const ArenaLock&) = delete;
    ArenaLock& operator=(const ArenaLock&) = delete;

    void lock() {
        for (int i = 0; i < kSpinCount; ++i) {
            // Only try the mutex when it looks free, so spinners do not fight over its cache line.
            if (!held_.load(std::memory_order_relaxed) && mutex_.try_lock()) {
                held_.store(true, std::memory_order_relaxed);
                return;
            }
            __builtin_ia32_pause();
        }
        mutex_.lock();
        held_.store(true, std::memory_order_relaxed);
    }

    void unlock() {
        held_.store(false, std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
    std::atomic<bool> held_{false};
};

} // namespace basic
