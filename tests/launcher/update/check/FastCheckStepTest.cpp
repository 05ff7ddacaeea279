/*
 * Tests the functor behind the fast check, which walks the game version on its own thread and
 * leaves the result for a 500 ms timer to report. Run sends its event at once; success or failure
 * reaches the page only on a tick after the walk has ended, and that tick also removes the timer.
 * The tests therefore join the thread before they fire the timer. The last one covers a walk that
 * outlives its functor and its view.
 */
#include "launcher/update/check/FastCheckStep.h"

#include "FastCheckFixture.h"
#include "launcher/step/StepIds.h"

#include <future>
#include <gtest/gtest.h>

namespace {

using check_test::FakeGameVersion;
using check_test::FastCheckFixture;
using check_test::kThreadEnd;

TEST_F(FastCheckFixture, ReportsTheWalkOnTheFirstTickAfterItEnded) {
    struct Case {
        int answer;
        bool progressive;
        const char* event;
    };
    for (const Case& c : {Case{Game::kCheckMatch, false, "FastCheck.OnSuccess"},
                          Case{Game::kCheckSizeDiffers, true, "FastCheck.OnFail"},
                          Case{Game::kCheckFolderMissing, false, "FastCheck.OnFail"},
                          Case{Game::kCheckCannotOpen, false, "FastCheck.OnFail"}}) {
        dialog.events.clear();
        Strong<FakeGameVersion> model = UseModel();
        model->answer = c.answer;
        ProgressiveDownloadMode() = c.progressive;
        Strong<FastCheckFunctor> functor = Make();
        ASSERT_TRUE(functor);
        ASSERT_TRUE(functor->Run());
        EXPECT_EQ(timers.periods[TimerId::kFastCheck], 500u);
        ASSERT_TRUE(functor->JoinThread(kThreadEnd));
        EXPECT_EQ(model->lastProgressive.load(), c.progressive);
        // The walk is over, yet the page has heard only of the start: the result waits for the
        // tick.
        EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FastCheck.Run"});
        timers.Fire(TimerId::kFastCheck, 500);
        EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"FastCheck.Run", c.event})) << c.answer;
        // The timer is gone: later ticks send nothing more.
        EXPECT_FALSE(timers.IsScheduled(TimerId::kFastCheck));
        timers.Fire(TimerId::kFastCheck, 500);
        EXPECT_EQ(dialog.events.size(), 2u);
        EXPECT_TRUE(dialog.events[1].data.empty());
    }
}

TEST_F(FastCheckFixture, ASecondRunOfTheSameFunctorIsRefusedAfterItsEvent) {
    Strong<FakeGameVersion> model = UseModel();
    Strong<FastCheckFunctor> functor = Make();
    ASSERT_TRUE(functor->Run());
    ASSERT_TRUE(functor->JoinThread(kThreadEnd));
    timers.Fire(TimerId::kFastCheck, 500);
    // The refused run still sends FastCheck.Run, so the page sees a third event although no second
    // walk takes place.
    EXPECT_FALSE(functor->Run());
    EXPECT_EQ(dialog.Names(),
              (std::vector<std::string>{"FastCheck.Run", "FastCheck.OnSuccess", "FastCheck.Run"}));
    EXPECT_EQ(model->walks.load(), 1);
}

TEST_F(FastCheckFixture, WithoutAModelThePageHearsOfAFailure) {
    Strong<FastCheckFunctor> functor = Make();
    EXPECT_FALSE(functor);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FastCheck.OnFail"});
    // Without a view there is nobody to tell, and the result is an empty functor again.
    EXPECT_FALSE(CreateFastCheckFunctor(nullptr, params));
}

TEST_F(FastCheckFixture, AWalkLeftRunningCallsNothingWhenItEnds) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Shortens the wait for a thread that ignores its stop, so the functor's end gives up after 50
    // ms instead of holding up the test.
    CheckThreadStopWait() = std::chrono::milliseconds(50);
    auto gone = std::make_shared<std::promise<void>>();
    std::future<void> modelGone = gone->get_future();
    {
        Strong<FakeGameVersion> model = UseModel();
        // Drops the other references to the model, so that after this block only the running walk
        // keeps it alive and its destruction shows that the thread has let go.
        check_test::LoadedModel() = nullptr;
        params->ResetGameVersion();
        model->destroyed = gone;
        // Ignores its stop and ends only when the test lets it, long after its functor has gone.
        model->walk = [released](nstl::string&, bool, std::stop_token) {
            released.wait();
            return Game::kCheckMatch;
        };
        view = FastCheckView::Create(&dialog);
        Strong<FastCheckFunctor> functor(new FastCheckFunctor(view, model));
        ASSERT_TRUE(functor->Run());
        // The functor goes: its thread is asked to stop, waited for briefly and left running.
    }
    // The view goes before the walk is released, so the walk ends with neither functor nor view
    // held by the test.
    view = nullptr;
    release.set_value();
    // Waiting for the model's end, and not just for the release, makes sure the walk has returned
    // before the last tick is fired.
    ASSERT_EQ(modelGone.wait_for(kThreadEnd), std::future_status::ready);
    timers.Fire(TimerId::kFastCheck, 500);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FastCheck.Run"});
}

} // namespace
