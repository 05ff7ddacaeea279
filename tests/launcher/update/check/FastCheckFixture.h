#pragma once

// The fast check's step over a model of the test's own, with timers driven by hand and a dialog that
// records the page's events.

#include "../CheckFakes.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/PageCommands.h"
#include "launcher/update/check/FastCheckStep.h"

#include <chrono>
#include <gtest/gtest.h>

namespace check_test {

inline constexpr auto kThreadEnd = std::chrono::seconds(30);

struct FastCheckFixture : ::testing::Test, CheckEnvironment {
    ~FastCheckFixture() override { Activities::SetStepFactory(PageCommand::kFastCheck, {}); }

    Strong<FastCheckFunctor> Make() {
        view = FastCheckView::Create(&dialog);
        return CreateFastCheckFunctor(view, params);
    }

    step_test::ManualTimers timers;
    step_test::RecordingDialog dialog;
    Strong<FastCheckView> view;
};

} // namespace check_test
