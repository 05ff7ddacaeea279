/*
 * Drives a step by hand: a test gives it a timer, starts it, fires the timer's id through
 * ManualTimers and then reads the step's status, its recorded ticks and the timer's own state. The
 * ManualTimers object is created first in each test, so it is in place before a timer starts.
 * Between them the tests cover a step that ends by itself, one with no timer, one cut off from its
 * ticks and one destroyed while running. Where a timer must be examined after the step has let it
 * go, the test holds a strong reference of its own.
 */
#include "launcher/step/StepFunctor.h"

#include "StepFakes.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using AbstractFunctor::StepStatus;
using step_test::ManualTimers;

constexpr int kTimerId = 4711;

class TimedView : public IView {
public:
    // Each call makes a new timer under the same id, so a test can fire it by kTimerId without
    // holding it.
    Strong<Timer> CreateTimer() override { return Timer::Create(kTimerId, nullptr); }
};

// A step that ends at the tick it is told to end at, and records what it saw of its timer then.
class Step final : public AbstractFunctor::StepFunctor {
public:
    enum class End { kNone, kSuccess, kFailure };

    using StepFunctor::AttachTimer;
    using StepFunctor::DisconnectTick;
    using StepFunctor::GetTimer;
    using StepFunctor::HasTimer;
    using StepFunctor::MakeTimer;
    using StepFunctor::ReleaseTimer;
    using StepFunctor::RestartTimer;
    using StepFunctor::StartTimer;

    // The elapsed time is stored before the end is looked at, so the ending tick is recorded too.
    // HasTimer() is read as soon as Succeed() or Fail() returns, which shows that the end itself
    // released the timer and not some later cleanup.
    void Tick(std::uint64_t elapsed) override {
        ticks.push_back(elapsed);
        if (end == End::kNone)
            return;
        end == End::kSuccess ? Succeed() : Fail();
        // Where the view would be told.
        timerGoneWhenTold = !HasTimer();
    }

    End end = End::kNone;
    std::vector<std::uint64_t> ticks;
    bool timerGoneWhenTold = false;
};

TEST(StepFunctor, TheEndLetsTheTimerGoBeforeTheViewIsTold) {
    for (const Step::End end : {Step::End::kSuccess, Step::End::kFailure}) {
        ManualTimers timers;
        Strong<Step> step(new Step);
        Strong<TimedView> view(new TimedView);
        EXPECT_EQ(step->GetStatus(), StepStatus::kIdle);
        ASSERT_TRUE(step->MakeTimer(view.Get()));
        // Made is not running.
        EXPECT_EQ(step->GetStatus(), StepStatus::kIdle);
        EXPECT_FALSE(timers.IsScheduled(kTimerId));
        ASSERT_TRUE(step->StartTimer(500));
        EXPECT_EQ(step->GetStatus(), StepStatus::kRunning);
        Strong<ITimer> timer(step->GetTimer());
        timers.Fire(kTimerId, 500);
        // The first tick found kNone and left the step running; setting the end between the two
        // makes the second tick the last.
        step->end = end;
        timers.Fire(kTimerId, 500);
        EXPECT_TRUE(step->timerGoneWhenTold);
        EXPECT_TRUE(timer->IsStopped());
        EXPECT_FALSE(timers.IsScheduled(kTimerId));
        EXPECT_EQ(step->GetStatus(),
                  end == Step::End::kSuccess ? StepStatus::kSucceeded : StepStatus::kFailed);
        // No tick reaches a step that has ended, even one its timer's id still delivers.
        timers.Fire(kTimerId, 500);
        EXPECT_EQ(step->ticks, (std::vector<std::uint64_t>{500, 500}));
    }
}

TEST(StepFunctor, WithoutATimerNothingStarts) {
    ManualTimers timers;
    Strong<Step> step(new Step);
    EXPECT_FALSE(step->MakeTimer(nullptr));
    Strong<IView> silent(new IView);
    EXPECT_FALSE(step->MakeTimer(silent.Get()));
    EXPECT_FALSE(step->StartTimer(10));
    EXPECT_FALSE(step->RestartTimer(10));
    EXPECT_EQ(step->GetStatus(), StepStatus::kIdle);
    step->ReleaseTimer();
    step->DisconnectTick();
    EXPECT_FALSE(step->HasTimer());
}

TEST(StepFunctor, ADisconnectedTickLeavesTheTimerRunningUntilItIsLetGo) {
    ManualTimers timers;
    Strong<Step> step(new Step);
    Strong<Timer> timer = Timer::Create(kTimerId, nullptr);
    ASSERT_TRUE(step->AttachTimer(timer.Get()));
    // The timer it holds, handed in again, stays.
    ASSERT_TRUE(step->AttachTimer(timer.Get()));
    ASSERT_TRUE(step->StartTimer(2000));
    // A restart replaces the period of a running timer, so 2000 gives way to 10.
    ASSERT_TRUE(step->RestartTimer(10));
    EXPECT_EQ(timers.periods[kTimerId], 10u);
    step->DisconnectTick();
    // The id is still scheduled, but the step no longer listens, so this tick changes neither its
    // record nor its status.
    timers.Fire(kTimerId, 10);
    EXPECT_TRUE(step->ticks.empty());
    EXPECT_FALSE(timer->IsStopped());
    EXPECT_EQ(step->GetStatus(), StepStatus::kRunning);
    step->ReleaseTimer();
    EXPECT_TRUE(timer->IsStopped());
}

TEST(StepFunctor, AStepThatGoesLetsItsTimerGo) {
    ManualTimers timers;
    Strong<Step> step(new Step);
    Strong<TimedView> view(new TimedView);
    ASSERT_TRUE(step->MakeTimer(view.Get()) && step->StartTimer(100));
    Strong<ITimer> timer(step->GetTimer());
    // Destroys the step, while the reference above keeps the timer alive to be asked whether it
    // was stopped.
    step = nullptr;
    EXPECT_TRUE(timer->IsStopped());
    EXPECT_FALSE(timers.IsScheduled(kTimerId));
    // The connection may be removed or may stay with a dead receiver; either way no tick can reach
    // the destroyed step.
    EXPECT_TRUE(timer->Ticks().empty() || !timer->Ticks()[0].receiver.IsValid());
}

} // namespace
