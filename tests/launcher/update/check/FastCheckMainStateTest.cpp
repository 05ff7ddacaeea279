// The fast check's command as the page sends it, through the root of the state tree.

#include "FastCheckFixture.h"
#include "launcher/shell/MainState.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepIds.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using check_test::FakeGameVersion;
using check_test::FastCheckFixture;
using check_test::kThreadEnd;

TEST_F(FastCheckFixture, CommandFortyThroughTheMainState) {
    Activities::SetStepFactory(PageCommand::kFastCheck, MakeFastCheckStep);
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

} // namespace
