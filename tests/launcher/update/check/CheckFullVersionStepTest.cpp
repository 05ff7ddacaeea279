/*
 * Puts the full version check step through its two ways to an answer and through a start without a
 * model. If the setting is already confirmed, a 1000 ms timer leads straight to success. Otherwise
 * a thread checks the files and the next 500 ms tick reports the outcome, after which the setting
 * says whether the installation was intact. The tests stand in for the page: they make the step,
 * begin it, join its thread where there is one, fire the timer by hand and compare the recorded
 * events.
 */
#include "launcher/update/check/CheckFullVersionStep.h"

#include "../CheckFakes.h"
#include "launcher/step/StepIds.h"

#include <gtest/gtest.h>

namespace {

using check_test::Begin;
using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;

constexpr auto kThreadEnd = std::chrono::seconds(30);

struct FullVersionFixture : ::testing::Test, CheckEnvironment {
    FullVersionFixture() : model(UseModel()) {}

    NewStep Make() { return MakeCheckFullVersionStep(StepContext{&dialog, params}, u" "); }
    // The cast is unchecked, so pass only a step from Make whose state is set.
    static IFullCheckFunctor* FunctorOf(const NewStep& step) {
        return static_cast<CheckFullVersionState*>(step.state.Get())->GetFunctor();
    }

    ManualTimers timers;
    RecordingDialog dialog;
    Strong<FakeGameVersion> model;
};

TEST_F(FullVersionFixture, AConfirmedFullVersionSucceedsAfterOneSecondWithoutReadingAFile) {
    // Were it read, this record would fail: its file is missing.
    model->AddRecord(model->AddFolder("Data\\"), "missing.dat", "content");
    confirmed = true;
    NewStep step = Make();
    ASSERT_TRUE(Begin(step));
    EXPECT_EQ(step.state->GetId(), StateId::kCheckFullVersion);
    EXPECT_EQ(timers.periods[TimerId::kCheckFullVersion], 1000u);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"CheckFullVersion.OnStart"});
    timers.Fire(TimerId::kCheckFullVersion, 1000);
    EXPECT_EQ(dialog.Names(),
              (std::vector<std::string>{"CheckFullVersion.OnStart", "CheckFullVersion.OnSuccess"}));
    EXPECT_FALSE(model->GetFolders()[0]->contents[0]->HasFlag(Game::kFlagFullDigest));
    EXPECT_TRUE(confirmed.GetBool());
    EXPECT_EQ(FunctorOf(step)->GetRip(), nullptr);
}

TEST_F(FullVersionFixture, TheCheckOfEveryFileSetsTheConfirmation) {
    struct Case {
        bool damaged;
        const char* event;
        bool confirmedAfter;
    };
    Game::GameFolder& data = model->AddFolder("Data\\");
    // Only core.dat belongs to the minimum client, so damage to extra.dat shows up only if every
    // file is checked.
    Install(*model, data, "Data/core.dat", "core.dat", "core", Game::kFlagMinimumClient);
    Game::Content5& extra = model->AddRecord(data, "extra.dat", "extra");
    for (const Case& c : {Case{false, "CheckFullVersion.OnSuccess", true},
                          Case{true, "CheckFullVersion.OnComplete", false}}) {
        dialog.events.clear();
        // Both contents are 5 bytes long, so the size alone does not give the damage away.
        dir.write("Data/extra.dat", c.damaged ? "EXTRA" : "extra");
        // The record is shared by both rounds; clearing its flags keeps the first check's marks
        // out of the second.
        extra.SetFlags(0);
        confirmed = false;
        // The command checks every file, whatever mode the page chose before.
        MinimumCheckMode() = true;
        ProgressiveDownloadMode() = true;
        NewStep step = Make();
        // Making the step is enough to switch the mode off, before Begin.
        EXPECT_FALSE(MinimumCheckMode());
        ASSERT_TRUE(Begin(step));
        EXPECT_EQ(timers.periods[TimerId::kCheckFullVersion], 500u);
        ASSERT_TRUE(FunctorOf(step)->JoinThread(kThreadEnd));
        timers.Fire(TimerId::kCheckFullVersion, 500);
        // No progress and no list reach the page.
        EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"CheckFullVersion.OnStart", {}}, {c.event, {}}}));
        EXPECT_EQ(confirmed.GetBool(), c.confirmedAfter);
        EXPECT_EQ(FunctorOf(step)->GetRip(), nullptr);
    }
}

TEST_F(FullVersionFixture, WithoutAModelNothingIsSentAndThereIsNoStep) {
    // The fixture's constructor has already set up a model, so it is taken away again here.
    check_test::LoadedModel() = nullptr;
    params->ResetGameVersion();
    EXPECT_FALSE(Make().state);
    EXPECT_TRUE(dialog.events.empty());
}

} // namespace
