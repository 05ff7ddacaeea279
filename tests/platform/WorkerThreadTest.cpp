/*
 * Tests a thread owner that runs a single body, passes it a stop token and waits a bounded time
 * for it to end. A body that listens is joined when its owner goes; one that does not is reported
 * and left running, so it may outlive the test's local variables. That is why the bodies capture
 * shared pointers by value.
 */
#include "platform/WorkerThread.h"

#include "support/ReportCapture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;
using platform::WorkerThread;

namespace {

TEST(WorkerThread, ABodyThatReturnsIsJoined) {
    auto result = std::make_shared<std::atomic<int>>(0);
    WorkerThread worker;
    EXPECT_FALSE(worker.Finished());
    ASSERT_TRUE(worker.Start([result](std::stop_token) { *result = 42; }));
    EXPECT_FALSE(worker.Start([](std::stop_token) {})) << "one body per thread";
    EXPECT_TRUE(worker.Join(60s));
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(*result, 42);
    EXPECT_TRUE(worker.Stop());
}

TEST(WorkerThread, TheOwnerGoingStopsABodyThatListens) {
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    testing_support::ReportCapture reports;
    {
        WorkerThread worker;
        worker.Start([stopped](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::yield();
            *stopped = true;
        });
        // Running out of time here does not ask the body to stop; that happens when `worker` is
        // destroyed at the end of the block.
        EXPECT_FALSE(worker.Join(10ms)) << "it runs until asked";
    }
    // The flag is set after the loop, so finding it true right after the block shows that the
    // destructor waited for the body.
    EXPECT_TRUE(*stopped);
    EXPECT_TRUE(reports.entries().empty());
}

TEST(WorkerThread, ABodyThatDoesNotStopIsLeftRunningWithWhatItHolds) {
    struct Shared {
        std::atomic<bool> release{false};
        std::atomic<bool> done{false};
    };
    auto shared = std::make_shared<Shared>();
    // Does not keep the state alive: it expires once both the test's pointer and the copy inside
    // the thread's body are gone.
    std::weak_ptr<Shared> watch = shared;
    testing_support::ReportCapture reports;
    {
        // A short limit, since this body ignores its token and the full time will be waited out.
        WorkerThread worker(20ms);
        worker.Start([shared](std::stop_token) {
            while (!shared->release)
                std::this_thread::yield();
            shared->done = true;
        });
        EXPECT_FALSE(worker.Stop());
    }
    EXPECT_TRUE(reports.contains("worker thread did not stop in time and was left running"));
    // The owner is gone; the thread still holds its state and ends once released.
    shared->release = true;
    shared.reset();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Nothing can join the thread any more, so its end is seen through the state it lets go, for
    // at most 20 seconds.
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(watch.expired()) << "the detached thread ended and let its state go";
}

TEST(WorkerThread, NothingStartedMeansNothingToWaitFor) {
    WorkerThread worker;
    EXPECT_FALSE(worker.Started());
    EXPECT_TRUE(worker.Join(0ms));
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.Start(nullptr));
}

} // namespace
