#include "launcher/step/Timer.h"

#include "StepFakes.h"
#include "launcher/step/AbstractFunctor.h"
#include "launcher/step/TimerRegistry.h"

#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using step_test::ManualTimers;

// A tick listener that records what it was told and may act during the tick.
class Listener : public AbstractFunctor::IAbstractFunctor {
public:
    void Tick(std::uint64_t elapsedMs) override {
        ticks.push_back(elapsedMs);
        if (onTick)
            onTick();
    }
    std::vector<std::uint64_t> ticks;
    std::function<void()> onTick;
};

struct TimerFixture : ::testing::Test {
    ManualTimers timers;
};

TEST_F(TimerFixture, StartTwiceAnswersFalseAndKeepsTheFirstPeriod) {
    Strong<Timer> timer = Timer::Create(20, nullptr);
    EXPECT_TRUE(timer->IsStopped());
    EXPECT_TRUE(timer->Start(500));
    EXPECT_FALSE(timer->Start(10));
    EXPECT_EQ(timers.periods.at(20), 500u);
    EXPECT_FALSE(timer->IsStopped());
    EXPECT_TRUE(timer->Stop());
    EXPECT_FALSE(timers.IsScheduled(20));
    // Stopped timers can run again.
    EXPECT_TRUE(timer->Start(10));
}

TEST_F(TimerFixture, TicksCarryTheTimeSinceThePreviousTickAndNeverGoBackwards) {
    Strong<Timer> timer = Timer::Create(3, nullptr);
    Strong<Listener> listener(new Listener);
    TickSignal::Connect(timer, listener);
    ASSERT_TRUE(timer->Start(10));
    timers.Fire(3, 10);
    timers.Fire(3, 25);
    timers.now -= 1000; // the clock went backwards
    timers.Fire(3);
    timers.Fire(3, 1005);
    EXPECT_EQ(listener->ticks, (std::vector<std::uint64_t>{10, 25, 0, 1005}));
}

TEST_F(TimerFixture, ElapsedTimeBeyond32BitsArrivesWhole) {
    Strong<Timer> timer = Timer::Create(4, nullptr);
    Strong<Listener> listener(new Listener);
    TickSignal::Connect(timer, listener);
    timer->Start(1);
    const std::uint64_t long_wait = (std::uint64_t{1} << 32) + 7;
    timers.Fire(4, long_wait);
    ASSERT_EQ(listener->ticks.size(), 1u);
    EXPECT_EQ(listener->ticks[0], long_wait);
}

TEST_F(TimerFixture, TheMessageIdSelectsEveryLiveTimerOfThatId) {
    Strong<Timer> first = Timer::Create(7, nullptr);
    Strong<Timer> second = Timer::Create(7, nullptr);
    Strong<Timer> other = Timer::Create(8, nullptr);
    Strong<Listener> a(new Listener), b(new Listener), c(new Listener);
    TickSignal::Connect(first, a);
    TickSignal::Connect(second, b);
    TickSignal::Connect(other, c);
    first->Start(100);
    timers.Fire(7, 100);
    EXPECT_EQ(a->ticks.size(), 1u);
    EXPECT_EQ(b->ticks.size(), 1u);
    EXPECT_TRUE(c->ticks.empty());
}

TEST_F(TimerFixture, AnIdsStreamRunsWhileAnyOfItsTimersRuns) {
    // The step being replaced and its successor share the timer id for a moment.
    Strong<Timer> leaving = Timer::Create(3, nullptr);
    Strong<Timer> arriving = Timer::Create(3, nullptr);
    Strong<Listener> listener(new Listener);
    TickSignal::Connect(arriving, listener);
    leaving->Start(10);
    arriving->Start(10);
    EXPECT_TRUE(leaving->Stop());
    leaving = nullptr;
    EXPECT_TRUE(timers.IsScheduled(3));
    timers.Fire(3, 10);
    EXPECT_EQ(listener->ticks.size(), 1u);
    EXPECT_TRUE(arriving->Stop());
    EXPECT_FALSE(timers.IsScheduled(3));
    EXPECT_TRUE(arriving->Stop()); // stopping again changes nothing
}

TEST_F(TimerFixture, AListenerThatDropsItsTimerDuringTheTickFinishesTheTick) {
    Strong<Timer> timer = Timer::Create(5, nullptr);
    Strong<Listener> listener(new Listener);
    Strong<Listener> later(new Listener);
    TickSignal::Connect(timer, listener);
    TickSignal::Connect(timer, later);
    Weak<Timer> watch(timer);
    listener->onTick = [&] {
        timer = nullptr; // the owner lets the timer go from inside its own tick
        EXPECT_TRUE(watch.IsValid());
    };
    watch.Get()->Start(10);
    timers.Fire(5, 10);
    EXPECT_FALSE(watch.IsValid());
    EXPECT_EQ(later->ticks.size(), 1u);  // the rest of the list still ran
    EXPECT_FALSE(timers.IsScheduled(5)); // destroying a running timer ends its stream
}

TEST_F(TimerFixture, ATickDuringAnotherTickIsSkippedAndItsTimeKept) {
    Strong<Timer> outer = Timer::Create(1, nullptr);
    Strong<Timer> inner = Timer::Create(2, nullptr);
    Strong<Listener> outerListener(new Listener), innerListener(new Listener);
    TickSignal::Connect(outer, outerListener);
    TickSignal::Connect(inner, innerListener);
    outer->Start(10);
    inner->Start(10);
    // The outer listener pumps messages, as a message box would.
    outerListener->onTick = [&] { timers.Fire(2, 40); };
    timers.Fire(1, 10);
    EXPECT_TRUE(innerListener->ticks.empty());
    outerListener->onTick = nullptr;
    timers.Fire(2, 5);
    EXPECT_EQ(innerListener->ticks, (std::vector<std::uint64_t>{55}));
}

TEST_F(TimerFixture, DeadTimersLeaveTheRegistryAtTheNextTick) {
    TimerRegistry& registry = TimerRegistry::Instance();
    timers.Fire(999); // clears what earlier tests left
    const std::size_t before = registry.size();
    std::vector<Strong<Timer>> many;
    for (int i = 0; i < 150; ++i) // more than two chunks
        many.push_back(Timer::Create(i % 2 == 0 ? 30 : 31, nullptr));
    EXPECT_EQ(registry.size(), before + 150);
    Strong<Listener> listener(new Listener);
    for (std::size_t i = 0; i < many.size(); i += 2)
        TickSignal::Connect(many[i], listener);
    // Drop every third timer, scattered over all chunks.
    for (std::size_t i = 0; i < many.size(); i += 3)
        many[i] = nullptr;
    timers.Fire(30);
    EXPECT_EQ(registry.size(), before + 100);
    // The 75 timers of id 30 less the 25 dropped ones (every sixth index).
    EXPECT_EQ(listener->ticks.size(), 50u);
    many.clear();
    timers.Fire(30);
    EXPECT_EQ(registry.size(), before);
}

TEST(TimerGLib, TheMainLoopDeliversTicksOfAStartedTimer) {
    Strong<Timer> timer = Timer::Create(4242, nullptr);
    Strong<Listener> listener(new Listener);
    TickSignal::Connect(timer, listener);
    ASSERT_TRUE(timer->Start(0));
    while (listener->ticks.size() < 2)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(timer->Stop());
    EXPECT_TRUE(timer->IsStopped());
    // Nothing is left that could tick it again.
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST(TimerGLib, AnotherThreadsTickSoonIsOneTickOnTheMainLoop) {
    Strong<Timer> timer = Timer::Create(4243, nullptr);
    Strong<Listener> listener(new Listener);
    TickSignal::Connect(timer, listener);
    ASSERT_TRUE(timer->Start(3600000));
    std::thread engine([&] { timer->TickSoon(); });
    engine.join();
    while (listener->ticks.empty())
        g_main_context_iteration(nullptr, TRUE);
    // Once: the prompt message is gone, the hourly one is far off.
    EXPECT_FALSE(g_main_context_pending(nullptr));
    EXPECT_EQ(listener->ticks.size(), 1u);
    EXPECT_TRUE(timer->Stop());
}

} // namespace
