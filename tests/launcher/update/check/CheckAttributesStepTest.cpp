/*
 * Drives the step that clears read-only attributes from game files, from the text parameter it is
 * made with to the events the page receives. The fixture replaces the clearing hook, so a test
 * chooses by name which files refuse, and the timers are fired by hand. A walk only leaves its
 * result behind and a timer tick turns it into a page event, so the tests that expect the result
 * of a full reset join the walk's thread before they fire the timer. The exit command is the one
 * case where a walk ends with no result event.
 */
#include "launcher/update/check/CheckAttributesStep.h"

#include "../CheckFakes.h"
#include "io/FileAttributes.h"
#include "io/NFile.h"
#include "launcher/step/StepIds.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using check_test::Begin;
using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;
namespace fs = std::filesystem;

// A limit for joining the walk's thread, not a delay: the join returns once the walk has ended.
constexpr auto kThreadEnd = std::chrono::seconds(30);

// Refusal goes by the bare file name, so one entry in `refused` covers the files of that name in
// every folder. The pause hook does nothing, which keeps the retries of a refusing file from
// slowing the tests.
struct AttributesStepFixture : ::testing::Test, CheckEnvironment {
    AttributesStepFixture() {
        SetReadOnlyClearing({[this](const nstl::string& path) {
                                 const std::string name =
                                     fs::path(NFile::ToSystemPath(path).c_str()).filename();
                                 return refused.count(name) == 0 && NFile::AddOwnerWrite(path);
                             },
                             [](std::chrono::milliseconds) {}});
        root = StrProc::ToAnsi(params->rootPath).c_str();
    }

    NewStep Make(const char16_t* text) { return MakeCheckAttributesStep(StepContext{&dialog, params}, text); }
    // Gives null after the exit command, so a test may call through the result only before that.
    ICheckAttributesFunctor* FunctorOf(const NewStep& step) {
        return static_cast<CheckAttributesState*>(step.state.Get())->GetFunctor();
    }
    void ReadOnly(const std::string& relative) {
        fs::permissions(dir.write(relative, "data"), fs::perms::owner_read);
    }

    ManualTimers timers;
    RecordingDialog dialog;
    std::set<std::string> refused;
    std::string root;
};

// A text the step does not know, such as `maybe`, falls back to the quick reset, as the Personal
// folder in its failure event shows.
TEST_F(AttributesStepFixture, TheQuickResetIsReportedOnTheFirstTick) {
    struct Case {
        const char16_t* text;
        bool fails;
        std::vector<PageEvent> events;
    };
    const std::vector<Case> cases{
        {u"false",
         false,
         {{"CheckAttributes.OnStartChecking", {}}, {"CheckAttributes.OnSuccessChecking", {}}}},
        {u"maybe",
         true,
         {{"CheckAttributes.OnStartChecking", {}},
          {"CheckAttributes.OnFailedChecking_ResetAttrError", {root + "Personal\\"}}}},
    };
    for (const Case& c : cases) {
        dialog.events.clear();
        ReadOnly("Personal/user.cfg");
        refused.clear();
        if (c.fails)
            refused.insert("user.cfg");
        NewStep step = Make(c.text);
        ASSERT_TRUE(step.state);
        ASSERT_TRUE(Begin(step));
        // The walk has ended inside the start; the page hears of it one second later.
        EXPECT_EQ(dialog.events.size(), 1u);
        EXPECT_EQ(timers.periods[TimerId::kCheckAttributes], 1000u);
        timers.Fire(TimerId::kCheckAttributes, 1000);
        EXPECT_EQ(dialog.events, c.events);
        // The outcome is reported once: a further tick leaves the count at the start event plus
        // one result.
        timers.Fire(TimerId::kCheckAttributes, 1000);
        EXPECT_EQ(dialog.events.size(), 2u);
        // Started once: a second start is refused after its event.
        EXPECT_FALSE(FunctorOf(step)->Start(false));
    }
}

// All four folders refuse, but the walk gives up at the third failure, so D is missing from the
// list.
TEST_F(AttributesStepFixture, TheFullResetListsTheFoldersThatStayedReadOnly) {
    Strong<FakeGameVersion> model = UseModel();
    for (const char* folder : {"A", "B", "C", "D"}) {
        ReadOnly(std::string(folder) + "/f.dat");
        model->AddRecord(model->AddFolder(std::string(folder) + "\\"), "f.dat", "data");
    }
    refused.insert("f.dat");
    NewStep step = Make(u"true");
    ASSERT_TRUE(Begin(step));
    // The full walk runs on its own thread; without the join the tick could come before there is a
    // result to report.
    ASSERT_TRUE(FunctorOf(step)->JoinThread(kThreadEnd));
    timers.Fire(TimerId::kCheckAttributes, 1000);
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"CheckAttributes.OnStartChecking", {}},
                                                     {"CheckAttributes.OnFailedChecking_ResetAttrError",
                                                      {root + "A\\", root + "B\\", root + "C\\"}}}));
}

// `1` selects the full reset just as `true` does. With no model the walk fails and names no
// folder, and the step then sends the unknown error instead of the reset error with its folder
// list.
TEST_F(AttributesStepFixture, AFullResetWithoutAModelFailsWithoutAList) {
    NewStep step = Make(u"1");
    ASSERT_TRUE(Begin(step));
    ASSERT_TRUE(FunctorOf(step)->JoinThread(kThreadEnd));
    timers.Fire(TimerId::kCheckAttributes, 1000);
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"CheckAttributes.OnStartChecking",
                                                        "CheckAttributes.OnFailedChecking_UnknownError"}));
}

TEST_F(AttributesStepFixture, TheExitCommandDuringTheFullWalkStopsItSilently) {
    Strong<FakeGameVersion> model = UseModel();
    Game::GameFolder& folder = model->AddFolder("Data\\");
    for (const char* name : {"1.dat", "2.dat", "3.dat"}) {
        ReadOnly(std::string("Data/") + name);
        model->AddRecord(folder, name, "data");
    }
    // Tells the test that the walk is inside its first file, so the exit command is sure to arrive
    // in the middle of the walk and not before or after it.
    std::promise<void> inWalk;
    std::atomic<int> cleared{0};
    SetReadOnlyClearing({[&](const nstl::string& path) {
                             // Only the first call may fulfil the promise, since a second
                             // `set_value` would throw.
                             if (cleared.fetch_add(1) == 0) {
                                 inWalk.set_value();
                                 // Holds the first file until the exit command has set the stop flag.
                                 while (!CheckAttributesStopFlag().load())
                                     std::this_thread::yield();
                             }
                             return NFile::AddOwnerWrite(path);
                         },
                         {}});
    NewStep step = Make(u"true");
    ASSERT_TRUE(Begin(step));
    inWalk.get_future().wait();
    // The exit goes on to the other handlers, and the walk has ended when the command returns.
    EXPECT_FALSE(step.state->HandleMessage(1002, u" "));
    // The exit leaves the step without an id and without a functor, so the tick fired below adds
    // no event.
    EXPECT_EQ(step.state->GetId(), StateId::kNone);
    EXPECT_EQ(static_cast<CheckAttributesState*>(step.state.Get())->GetFunctor(), nullptr);
    // The stop takes effect between files: 1.dat is finished, 2.dat and 3.dat are not tried.
    EXPECT_EQ(cleared.load(), 1);
    timers.Fire(TimerId::kCheckAttributes, 1000);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"CheckAttributes.OnStartChecking"});
}

TEST_F(AttributesStepFixture, OtherCommandsAreNotTaken) {
    NewStep step = Make(u"false");
    ASSERT_TRUE(Begin(step));
    EXPECT_FALSE(step.state->HandleMessage(45, u"true"));
    EXPECT_NE(FunctorOf(step), nullptr);
    // Without launcher parameters no step is made and the state stays null.
    EXPECT_FALSE(MakeCheckAttributesStep(StepContext{&dialog, nullptr}, u"true").state);
}

} // namespace
