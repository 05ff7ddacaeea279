#pragma once

// The result a check thread leaves for its functor: written by the thread through the functor's
// IChecker, taken by the functor's timer on the UI thread.

#include <mutex>
#include <utility>

class CheckResult {
public:
    static constexpr int kNone = 0;
    static constexpr int kSuccess = 1;
    static constexpr int kFailure = 2;

    void Reset() {
        std::lock_guard guard(lock_);
        changed_ = false;
        result_ = kNone;
    }
    void Set(int result) {
        std::lock_guard guard(lock_);
        result_ = result;
        changed_ = true;
    }
    // Marks a change without a new result (progress that nobody shows).
    void Touch() {
        std::lock_guard guard(lock_);
        changed_ = true;
    }
    // The result when there was a change since the last take; kNone otherwise. `changed` (when given)
    // tells whether there was one.
    int Take(bool* changed = nullptr) {
        std::lock_guard guard(lock_);
        const bool was = std::exchange(changed_, false);
        if (changed != nullptr)
            *changed = was;
        return was ? result_ : kNone;
    }

private:
    std::mutex lock_;
    bool changed_ = false;
    int result_ = kNone;
};
