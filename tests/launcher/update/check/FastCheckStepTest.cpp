#include "launcher/update/check/FastCheckStep.h"

#include "../CheckFakes.h"
#include "launcher/shell/MainState.h"
#include "launcher/shell/StepIds.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
using shell_test::ManualTimers;
using shell_test::RecordingDialog;

constexpr auto kThreadEnd = std::chrono::seconds(30);

struct FastCheckFixture : ::testing::Test, CheckEnvironment {
    ~FastCheckFixture() override { Activities::SetStepFactory(Activities::kFastCheck, {}); }

    Strong<FastCheckFunctor> Make() {
        view = FastCheckView::Create(&dialog);
        return CreateFastCheckFunctor(view, params);
    }

    ManualTimers timers;
    RecordingDialog dialog;
    Strong<FastCheckView> view;
};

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
    EXPECT_FALSE(functor->Run());
    EXPECT_EQ(dialog.Names(),
              (std::vector<std::string>{"FastCheck.Run", "FastCheck.OnSuccess", "FastCheck.Run"}));
    EXPECT_EQ(model->walks.load(), 1);
}

TEST_F(FastCheckFixture, WithoutAModelThePageHearsOfAFailure) {
    Strong<FastCheckFunctor> functor = Make();
    EXPECT_FALSE(functor);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FastCheck.OnFail"});
    EXPECT_FALSE(CreateFastCheckFunctor(nullptr, params));
}

TEST_F(FastCheckFixture, CommandFortyThroughTheMainState) {
    Activities::SetStepFactory(Activities::kFastCheck, MakeFastCheckStep);
    Strong<MainState> main(new MainState(&dialog));
    // Without a model: the failure, and no step.
    EXPECT_FALSE(main->HandleMessage(40, u" "));
    EXPECT_EQ(main->GetState(MainState::kActivityKey), nullptr);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FastCheck.OnFail"});
    dialog.events.clear();

    // The first walk waits for its stop; command 40 again replaces the step, which stops it.
    Strong<FakeGameVersion> model = UseModel();
    std::mutex lock;
    std::condition_variable_any wake;
    int stoppedWalks = 0;
    model->walk = [&](nstl::string&, bool, std::stop_token stop) {
        if (model->walks.load() > 1)
            return Game::kCheckMatch;
        std::unique_lock guard(lock);
        wake.wait(guard, stop, [] { return false; });
        ++stoppedWalks;
        return Game::kCheckStopped;
    };
    EXPECT_TRUE(main->HandleMessage(40, u" "));
    EXPECT_NE(main->GetState(MainState::kActivityKey), nullptr);
    EXPECT_TRUE(main->HandleMessage(40, u" "));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(stoppedWalks, 1);
    }
    auto* state = dynamic_cast<FastCheckState*>(main->GetState(MainState::kActivityKey));
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(state->GetFunctor()->JoinThread(kThreadEnd));
    timers.Fire(TimerId::kFastCheck, 500);
    timers.Fire(TimerId::kFastCheck, 500);
    EXPECT_EQ(dialog.Names(),
              (std::vector<std::string>{"FastCheck.Run", "FastCheck.Run", "FastCheck.OnSuccess"}));
    EXPECT_EQ(model->walks.load(), 2);
    main = nullptr;
}

TEST_F(FastCheckFixture, AWalkLeftRunningCallsNothingWhenItEnds) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    CheckThreadStopWait() = std::chrono::milliseconds(50);
    auto gone = std::make_shared<std::promise<void>>();
    std::future<void> modelGone = gone->get_future();
    {
        Strong<FakeGameVersion> model = UseModel();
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
    view = nullptr;
    release.set_value();
    ASSERT_EQ(modelGone.wait_for(kThreadEnd), std::future_status::ready);
    timers.Fire(TimerId::kFastCheck, 500);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FastCheck.Run"});
}

} // namespace
