#pragma once

// How a check thread reports: the callback every check functor implements, the damaged-file list of
// the full check, and the slot through which a thread reaches its functor.
//
// A check thread can outlive the functor that started it (a walk that does not stop in time is left
// running), so it never holds the functor's address itself: it goes through a CheckerSlot that both
// share. The functor empties the slot in its destructor, which waits out a call already in progress;
// every later call finds the slot empty and does nothing.

#include "basic/RefCounter.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <atomic>
#include <cstdint>

// One damaged file of the full check.
struct FileCheckEntry {
    // The file's path below the installation root: folder name and record name, one leading separator
    // removed.
    nstl::wstring name;
    // The size the version file records.
    std::uint32_t size = 0;
    // The checker's result code: 3 cannot open, 4 size or quick digest, 5 full digest.
    int code = 0;
};

// The full check's damaged files, in the order their checks finished.
class Rip : public RefCounter {
public:
    // The check itself broke down (a system error, not a file): the list is incomplete and goes to no
    // repair.
    bool crashFlag = false;
    nstl::vector<FileCheckEntry> files;
};

class IChecker {
public:
    // Share of the records checked so far, 0 to 100. May come from several threads at once.
    virtual void OnProgress(int percent) = 0;
    virtual void OnSuccess() = 0;
    // The full check passes its list; the other checks pass null.
    virtual void OnFail(Rip* rip) = 0;
    virtual ~IChecker() = default;
};

class CheckerSlot {
public:
    using FailedList = nstl::vector<nstl::wstring>;

    explicit CheckerSlot(IChecker* checker, FailedList* failed = nullptr)
        : checker_(checker), failed_(failed) {}
    CheckerSlot(const CheckerSlot&) = delete;
    CheckerSlot& operator=(const CheckerSlot&) = delete;

    // Calls `call(checker, failed list)` while the slot holds its listener; false once it is empty.
    // Any number of threads may be inside at once: nothing is locked per call.
    template <class Call>
    bool Reach(Call&& call) {
        calls_.fetch_add(1);
        IChecker* const checker = checker_.load();
        if (checker != nullptr)
            call(*checker, failed_);
        if (calls_.fetch_sub(1) == 1)
            calls_.notify_all();
        return checker != nullptr;
    }

    void OnProgress(int percent) {
        Reach([percent](IChecker& checker, FailedList*) { checker.OnProgress(percent); });
    }
    void OnSuccess() {
        Reach([](IChecker& checker, FailedList*) { checker.OnSuccess(); });
    }
    void OnFail(Rip* rip) {
        Reach([rip](IChecker& checker, FailedList*) { checker.OnFail(rip); });
    }
    void AddFailed(const nstl::wstring& path) {
        Reach([&path](IChecker&, FailedList* failed) {
            if (failed != nullptr)
                failed->push_back(path);
        });
    }

    // Detaches the listener and returns once no call is still running. Never called from inside a call.
    void Empty() {
        checker_.store(nullptr);
        for (int running = calls_.load(); running != 0; running = calls_.load())
            calls_.wait(running);
    }

    bool IsEmpty() const { return checker_.load() == nullptr; }

private:
    std::atomic<IChecker*> checker_;
    FailedList* const failed_;
    std::atomic<int> calls_{0};
};
