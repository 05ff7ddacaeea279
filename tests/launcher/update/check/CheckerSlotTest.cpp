/*
 * Tests the slot that stands between a checking thread and its listener, and above all what Empty
 * promises: once it has returned, no call is running in the listener and none will arrive. One
 * test works on a single thread, one holds a call open while another thread empties the slot, and
 * one empties it under four busy workers. The tests raise slotEmptied right after Empty returns,
 * and the listener compares its calls against that flag.
 */
#include "launcher/update/check/IChecker.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class CountingChecker final : public IChecker {
public:
    void OnProgress(int) override {
        ++calls;
        if (slotEmptied.load())
            ++callsAfterEmpty;
    }
    void OnSuccess() override {
        ++calls;
        // Signals that the call is inside the listener, then keeps it there until the test
        // releases it. Promises can be set only once, so a holding checker takes a single
        // OnSuccess.
        if (hold) {
            entered.set_value();
            release.get_future().wait();
            emptiedWhenCallEnded = slotEmptied.load();
        }
    }
    void OnFail(Rip*) override { ++calls; }

    std::atomic<int> calls{0};
    std::atomic<int> callsAfterEmpty{0};
    std::atomic<bool> slotEmptied{false};
    bool hold = false;
    std::promise<void> entered;
    std::promise<void> release;
    // Starts as true so that the test also fails if the held call never gets as far as storing its
    // result.
    bool emptiedWhenCallEnded = true;
};

TEST(CheckerSlot, ReachesItsListenerAndFailedListUntilEmptied) {
    CountingChecker checker;
    CheckerSlot::FailedList failed;
    CheckerSlot slot(&checker, &failed);
    slot.OnProgress(10);
    slot.OnFail(nullptr);
    slot.AddFailed(u"../Data/");
    // OnProgress and OnFail make two calls; AddFailed goes to the list and not to the listener.
    EXPECT_EQ(checker.calls.load(), 2);
    ASSERT_EQ(failed.size(), 1u);
    slot.Empty();
    EXPECT_TRUE(slot.IsEmpty());
    slot.OnSuccess();
    slot.AddFailed(u"../Maps/");
    EXPECT_FALSE(
        slot.Reach([](IChecker&, CheckerSlot::FailedList*) { ADD_FAILURE() << "called after Empty"; }));
    EXPECT_EQ(checker.calls.load(), 2);
    EXPECT_EQ(failed.size(), 1u);

    // A slot without a failed list drops the paths.
    CheckerSlot plain(&checker);
    plain.AddFailed(u"x");
    EXPECT_EQ(checker.calls.load(), 2);
}

TEST(CheckerSlot, EmptyWaitsOutACallInProgress) {
    CountingChecker checker;
    checker.hold = true;
    CheckerSlot slot(&checker);
    std::thread worker([&] { slot.OnSuccess(); });
    checker.entered.get_future().wait();
    std::thread owner([&] {
        slot.Empty();
        checker.slotEmptied = true;
    });
    // IsEmpty turns true while Empty is still waiting for the held call. Releasing the call only
    // now makes sure that the two overlap.
    while (!slot.IsEmpty())
        std::this_thread::yield();
    checker.release.set_value();
    worker.join();
    owner.join();
    EXPECT_FALSE(checker.emptiedWhenCallEnded);
    EXPECT_TRUE(checker.slotEmptied.load());
}

TEST(CheckerSlot, NoCallArrivesOnceEmptyHasReturned) {
    CountingChecker checker;
    CheckerSlot slot(&checker);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                slot.OnProgress(1);
                ++rounds;
            }
        });
    }
    while (rounds.load() < 1000)
        std::this_thread::yield();
    slot.Empty();
    checker.slotEmptied = true;
    const int atEmpty = rounds.load();
    // Another 1000 rounds against the emptied slot give a late call the chance to show itself.
    while (rounds.load() < atEmpty + 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_GT(checker.calls.load(), 0);
    EXPECT_EQ(checker.callsAfterEmpty.load(), 0);
}

} // namespace
