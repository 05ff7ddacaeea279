#include "launcher/step/UiThread.h"

#include "StepFakes.h"
#include "launcher/step/IState.h"
#include "launcher/step/Timer.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using step_test::ManualTimers;

// Runs `call` on a thread of its own and waits for it.
void OnAnotherThread(const std::function<void()>& call) {
    std::thread other(call);
    other.join();
}

class UiThreadDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The death tests start a thread of their own: the child is a fresh run of this test alone.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The test's thread is the UI thread, as the main loop's is in the program.
        ASSERT_TRUE(UiThread::IsCurrent());
    }
};

constexpr char kReport[] = "Called from a thread other than the UI thread";

TEST_F(UiThreadDeathTest, TheFirstThreadToAskIsTheUiThreadAndNoOtherBecomesIt) {
    EXPECT_TRUE(UiThread::IsCurrent());
    bool elsewhere = true;
    OnAnotherThread([&] { elsewhere = UiThread::IsCurrent(); });
    EXPECT_FALSE(elsewhere);
    EXPECT_DEATH(OnAnotherThread([] { UiThread::Check("caller.cpp", 7); }),
                 "caller.cpp:7\t" + std::string(kReport));
    EXPECT_DEATH(OnAnotherThread([] { UiThread::Bind(); }), kReport);
}

TEST_F(UiThreadDeathTest, AfterADetachTheNextThreadToAskIsTheUiThread) {
    bool there = false;
    OnAnotherThread([&] {
        UiThread::Detach();
        there = UiThread::IsCurrent();
    });
    EXPECT_TRUE(there);
    EXPECT_DEATH(UiThread::Check("caller.cpp", 9), kReport);
    UiThread::Detach();
    EXPECT_TRUE(UiThread::IsCurrent());
}

TEST(UiThread, AnotherThreadReachesTheUiThreadThroughAPostedTask) {
    ManualTimers timers;
    Strong<Timer> timer = Timer::Create(32, nullptr);
    OnAnotherThread([&] { PostToUiThread([&] { timer->Start(100); }); });
    EXPECT_FALSE(timers.IsScheduled(32));
    EXPECT_EQ(timers.RunPosted(), 1u);
    EXPECT_TRUE(timers.IsScheduled(32));
    EXPECT_TRUE(timer->Stop());
}

// The checks of the calls themselves, where the build makes them.
#if defined(LAUNCHER_THREAD_CHECKS)

TEST_F(UiThreadDeathTest, TimersAndTheStateTreeAreReachedFromTheUiThreadOnly) {
    ManualTimers timers;
    Strong<Timer> timer = Timer::Create(31, nullptr);
    EXPECT_DEATH(OnAnotherThread([&] { timer->Start(100); }), kReport);
    ASSERT_TRUE(timer->Start(100));
    EXPECT_DEATH(OnAnotherThread([&] { timer->Stop(); }), kReport);
    EXPECT_TRUE(timer->Stop());

    Strong<IState> tree(new MultiState);
    EXPECT_DEATH(OnAnotherThread([&] { tree->HandleMessage(1, u""); }), kReport);
    EXPECT_FALSE(tree->HandleMessage(1, u""));
}

#endif

} // namespace
