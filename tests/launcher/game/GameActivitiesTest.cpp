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
    Strong<AppParams> params(new AppParams);
    params->authKey = u"12345";
    SetAppParams(params);
    RegisterGameActivities();
    Strong<MainState> main(new MainState(&dialog));
    EXPECT_TRUE(main->HandleMessage(70, u""));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Game.OnEpayCheck", {"5"}}}));
    Activities::SetStepFactory(70, {});
    main = nullptr;
    SetAppParams(nullptr);
}

} // namespace
