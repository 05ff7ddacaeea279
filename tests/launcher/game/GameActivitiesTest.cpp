// The game's activities as the program registers them, reached through the root of the state tree.

#include "launcher/game/GameActivities.h"

#include "launcher/shell/MainState.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StepFakes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using step_test::PageEvent;
using step_test::RecordingDialog;

TEST(GameActivities, CommandSeventyMakesTheGameStepAndReportsTheKeyLength) {
    RecordingDialog dialog;
    AuthKey() = u"12345";
    RegisterGameActivities();
    Strong<MainState> main(new MainState(&dialog));
    EXPECT_TRUE(main->HandleMessage(70, u""));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Game.OnEpayCheck", {"5"}}}));
    Activities::SetStepFactory(70, {});
    AuthKey().clear();
}

} // namespace
