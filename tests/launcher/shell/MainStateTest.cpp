/*
 * Drives MainState with numbered commands, as the host page would, and checks which child takes
 * each one, what the page is told and which process-wide values change. Locale, preferences and
 * the current activity or container are children under fixed keys; a command is offered to the
 * current activity before MainState acts on it. Later steps are not built here: fakes are
 * registered as factories and write what they are offered, and when they start, to one shared log.
 * The order of that log is what many of the tests compare.
 */
#include "launcher/shell/MainState.h"

#include "launcher/shell/DisplayModes.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/UserStoreFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

using step_test::Narrow;
using step_test::PageEvent;
using step_test::RecordingDialog;

// One mode is enough for the preferences step to load, and makes the mode name sent to the page
// predictable.
class OneMode final : public IDisplayModeSource {
public:
    bool GetModes(std::vector<DisplayModeSize>& out) override {
        out.push_back({1280, 1024});
        return true;
    }
};

// An activity or container as a later step would make it: records the commands it is offered.
class FakeActivity : public IState {
public:
    FakeActivity(std::string name, std::vector<std::string>& log, std::set<int> takes)
        : name(std::move(name)), log(log), takes(std::move(takes)) {}
    // The command is logged before it is answered, so the log also shows commands the fake lets
    // pass.
    bool HandleMessage(int id, const nstl::wstring& text) override {
        log.push_back(name + " " + std::to_string(id) + "@" + Narrow(text));
        return takes.count(id) != 0;
    }
    std::string name;
    // A reference to the fixture's log, which therefore has to outlive every fake.
    std::vector<std::string>& log;
    std::set<int> takes;
};

struct MainStateFixture : ::testing::Test, step_test::UserStoreFixture {
    // The host configuration path is filled in because command 1010 is refused while it is empty.
    MainStateFixture() {
        SetDisplayModeSource(std::make_shared<OneMode>());
        params = new AppParams;
        params->hostConfigPath = u"../Profiles/Launcher.cfg";
        SetAppParams(params);
        state = new MainState(&dialog);
    }
    ~MainStateFixture() override {
        // Released here and not left to member destruction: log is declared after state and would
        // be destroyed first, while the fakes below state still refer to it.
        state = nullptr;
        // Factories, flags and records belong to the process and not to the fixture. Each one
        // changed by a test goes back to its starting value here, so the tests do not depend on
        // their order.
        for (int command : {25, 40, 70, 1010})
            Activities::SetStepFactory(command, {});
        for (int command : {50, 80, 2700, 3700})
            Activities::SetContainerFactory(command, {});
        SetAppParams(nullptr);
        SetDisplayModeSource(nullptr);
        ChnServerList() = ChnServerListRecord{};
        ReserveChannelSpeed() = 0;
        MinimumCheckMode() = true;
        ProgressiveDownloadMode() = false;
    }

    // The default text is a single blank, which is what the host sends when a command has no
    // argument.
    bool Send(int id, const char16_t* text = u" ") { return state->HandleMessage(id, text); }

    // Registers an activity for the command; `refuse` makes its factory refuse.
    void RegisterStep(int command, bool refuse = false, bool startAnswer = true) {
        // The factory returns the step together with a function that starts it; an empty NewStep
        // means refusal. The start function's answer becomes the answer to the command.
        Activities::SetStepFactory(command, [=, this](const StepContext& context, const nstl::wstring&) {
            EXPECT_EQ(context.dialog, &dialog);
            if (refuse)
                return NewStep{};
            // The step being replaced is gone before its successor is made.
            EXPECT_EQ(state->GetState(MainState::kActivityKey), nullptr);
            Strong<IState> step(new FakeActivity("step" + std::to_string(command), log, {}));
            return NewStep{step, [=, this] {
                               log.push_back("start" + std::to_string(command));
                               return startAnswer;
                           }};
        });
    }
    // Containers have no start function. They are handed the command that made them, and `takes`
    // decides which commands they answer with true.
    void RegisterContainer(int command, std::set<int> takes) {
        Activities::SetContainerFactory(command, [=, this](const StepContext&) {
            ++containersMade;
            return Strong<IState>(new FakeActivity("container" + std::to_string(command), log, takes));
        });
    }

    RecordingDialog dialog;
    Strong<AppParams> params;
    Strong<MainState> state;
    std::vector<std::string> log;
    int containersMade = 0;
    Global::WString localization{"localization"};
    Global::Double skipDate{"sys_pz_skip_date"};
};

// Commands 100, 201, 202 and 5000 belong to the locale and preferences children. Before 10 or 20
// has made those children nobody takes them.
TEST_F(MainStateFixture, UnknownCommandsChangeNothing) {
    for (int id : {1, 99, 100, 201, 202, 5000, 1002, 666})
        EXPECT_FALSE(Send(id)) << id;
    EXPECT_TRUE(dialog.events.empty());
    EXPECT_EQ(state->ChildCount(), 0u);
}

// Command 10 makes the child and sends the stored locale; 100 is then passed on to that child. The
// third event shows that a second 10 reads the value stored in between.
TEST_F(MainStateFixture, LocaleLivesUnderKeyTwoAndTakesCommand100) {
    localization = u"RUS";
    EXPECT_TRUE(Send(10));
    EXPECT_NE(state->GetState(MainState::kLocaleKey), nullptr);
    EXPECT_TRUE(Send(100, u"ENG"));
    EXPECT_EQ(Narrow(localization.GetWString()), "ENG");
    EXPECT_TRUE(SavedHas("localization = \"ENG\""));
    EXPECT_TRUE(Send(10)); // replaced, and the stored value sent again
    EXPECT_EQ(dialog.events,
              (std::vector<PageEvent>{
                  {"Locale.OnLoad", {"RUS"}}, {"Locale.OnLoad", {"ENG"}}, {"Locale.OnLoad", {"ENG"}}}));
    EXPECT_NE(state->GetState(MainState::kLocaleKey), nullptr);
}

// The text of command 20 is the progressive flag: "true" sets it and "0" clears it. Command 5000
// then reaches the preferences child made here.
TEST_F(MainStateFixture, PrefsLiveUnderKeyOneWithTheProgressiveFlag) {
    EXPECT_TRUE(Send(20, u"true"));
    EXPECT_TRUE(ProgressiveDownloadMode());
    EXPECT_NE(state->GetState(MainState::kPrefsKey), nullptr);
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Prefs.OnLoad", "App.SetDemoState",
                                                        "App.SetDownloadFullState", "Launcher.SetLogin"}));
    EXPECT_EQ(dialog.events[0].data.back(), "1280x1024");
    dialog.events.clear();
    EXPECT_TRUE(Send(5000, u"1"));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"App.SetDownloadFullState", {"1"}}}));
    EXPECT_TRUE(Send(20, u"0"));
    EXPECT_FALSE(ProgressiveDownloadMode());
}

TEST_F(MainStateFixture, ChinaServerListNeedsTwoParts) {
    struct Case {
        const char16_t* text;
        bool isChn;
        const char* url;
    };
    const Case cases[] = {
        {u"1|http://list.example/srvlist.xml", true, "http://list.example/srvlist.xml"},
        {u"1|", true, ""},
        {u"0|http://x/", false, "http://x/"},
        {u"1", false, "http://x/"}, // unchanged
        {u"on|a|b", true, "a"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Send(11, c.text));
        EXPECT_EQ(ChnServerList().isChn, c.isChn) << Narrow(c.text);
        EXPECT_STREQ(ChnServerList().srvlistUrl.c_str(), c.url) << Narrow(c.text);
    }
}

// A bare "true" gives 200, and a number after the colon replaces it. Negative or unreadable
// numbers give 0, as does "false" whatever follows it. The second "true:150" puts a speed other
// than 0 in place, so that the blank and empty texts after it can be seen to change nothing.
TEST_F(MainStateFixture, ReserveChannelSpeed) {
    struct Case {
        const char16_t* text;
        float speed;
    };
    const Case cases[] = {
        {u"true", 200},    {u"true:150", 150}, {u"true:-5", 0}, {u"1:abc", 0}, {u"true:12.5", 12.5f},
        {u"false:150", 0}, {u"true:150", 150}, {u" ", 150}, // no argument: unchanged
        {u"", 150},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Send(12, c.text));
        EXPECT_FLOAT_EQ(ReserveChannelSpeed(), c.speed) << Narrow(c.text);
    }
}

TEST_F(MainStateFixture, SkipDateLoginAndFrameLoad) {
    // A value other than 0 is stored first, to show that a blank text keeps the old date instead
    // of clearing it.
    skipDate.SetInt(5);
    EXPECT_TRUE(Send(3703, u" "));
    EXPECT_EQ(skipDate.GetInt(), 5);
    EXPECT_TRUE(Send(3703, u"20261217"));
    EXPECT_EQ(skipDate.GetInt(), 20261217);

    // The login goes three ways: into the shared parameters, into the saved settings and to the
    // page. The text outside ASCII checks the conversions along each of them.
    EXPECT_TRUE(Send(9000, u"игрок"));
    EXPECT_EQ(Narrow(params->login), "игрок");
    EXPECT_TRUE(SavedHas("launcherLogin = \"игрок\"")) << Saved();

    // The page is told about the frame although the command is answered with false, so false does
    // not mean here that nothing happened.
    EXPECT_FALSE(Send(7835, u"frame.htm"));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Launcher.SetLogin", {"игрок"}},
                                                     {"Launcher.OnFrameLoad", {"frame.htm"}}}));
}

TEST_F(MainStateFixture, TheDiagnosticsToolStartsFromTheLauncherFolder) {
    // The tool does not exist yet. The page gets the system's own message for a missing file, and
    // the window is not minimised.
    EXPECT_FALSE(Send(3800));
    ASSERT_EQ(dialog.events.size(), 1u);
    EXPECT_EQ(dialog.events[0].name, "Launcher.OnTQdiagRunError");
    EXPECT_EQ(dialog.events[0].data,
              std::vector<std::string>{std::make_error_code(std::errc::no_such_file_or_directory).message()});
    EXPECT_EQ(dialog.minimised, 0);

    const std::filesystem::path tool = dir.write("bin/TQdiag.exe", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    EXPECT_TRUE(Send(3800));
    EXPECT_EQ(dialog.minimised, 1);
    // Still the one event from the failed attempt: a successful start sends the page nothing.
    EXPECT_EQ(dialog.events.size(), 1u);
}

TEST_F(MainStateFixture, StartingTheInstalledLauncherEndsTheDialog) {
    params->switchPath = StrProc::ToWide(nstl::string((dir / "none").string().c_str()));
    EXPECT_TRUE(Send(26));
    EXPECT_EQ(dialog.endResults, std::vector<int>{kDialogResultCancel});
}

TEST_F(MainStateFixture, ActivitiesReplaceEachOtherUnderKeyThree) {
    EXPECT_FALSE(Send(40)); // no fast check yet: dropped
    RegisterStep(40);
    RegisterStep(70, false, false);
    EXPECT_TRUE(Send(40));
    // A false answer from the start does not remove the step. It stays current, as the log below
    // shows when it is offered command 0.
    EXPECT_FALSE(Send(70)); // the start's answer
    // The running step is offered the command first and lets it pass.
    EXPECT_EQ(log, (std::vector<std::string>{"start40", "step40 70@ ", "start70"}));
    // The current activity is asked before the main state acts.
    log.clear();
    // Command 0 releases the current activity, after offering it the command like any other.
    EXPECT_TRUE(Send(0));
    EXPECT_EQ(log, (std::vector<std::string>{"step70 0@ "}));
    EXPECT_EQ(state->GetState(MainState::kActivityKey), nullptr);
}

// The current activity is released before the factory for the next one is asked. A refusal
// therefore leaves no activity at all and does not bring the old one back.
TEST_F(MainStateFixture, ARefusedActivityStillReleasesTheCurrentOne) {
    RegisterStep(25);
    RegisterStep(40, true);
    EXPECT_TRUE(Send(25));
    EXPECT_FALSE(Send(40));
    EXPECT_EQ(state->GetState(MainState::kActivityKey), nullptr);

    // The same holds for a refusal by MainState itself: with an empty configuration path 1010
    // fails although its factory would make a step, and the activity from 25 is gone.
    RegisterStep(1010);
    EXPECT_TRUE(Send(25));
    params->hostConfigPath = u"";
    EXPECT_FALSE(Send(1010));
    EXPECT_EQ(state->GetState(MainState::kActivityKey), nullptr);
    params->hostConfigPath = u"../Profiles/Launcher.cfg";
    EXPECT_TRUE(Send(1010));
    EXPECT_NE(state->GetState(MainState::kActivityKey), nullptr);
}

TEST_F(MainStateFixture, ContainersReceiveTheCommandThatMadeThemAndKeepTheirOwn) {
    EXPECT_FALSE(Send(80, u"x")); // no container yet
    RegisterContainer(80, {80, 81});
    EXPECT_TRUE(Send(80, u"x"));
    EXPECT_TRUE(Send(80, u"y")); // taken by the current container: no new one
    EXPECT_EQ(containersMade, 1);
    // Command 0 drops the container, so the next 80 has to make a second one.
    EXPECT_TRUE(Send(0));
    EXPECT_TRUE(Send(80, u"z"));
    EXPECT_EQ(containersMade, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"container80 80@x", "container80 80@y", "container80 0@ ",
                                             "container80 80@z"}));
}

// Command 501 clears the minimum check flag and 502 sets it. The container is made by the factory
// registered for 50 but receives the original number, 501 or 502, with its text.
TEST_F(MainStateFixture, RepairCommandsSetTheCheckModeFirst) {
    EXPECT_FALSE(Send(501));
    EXPECT_TRUE(MinimumCheckMode()); // dropped without a container: nothing changes
    RegisterContainer(50, {50, 501, 502});
    EXPECT_TRUE(Send(501, u"a"));
    EXPECT_FALSE(MinimumCheckMode());
    // Dropping the container makes 502 take the path that creates one, instead of being taken by
    // the container already there.
    EXPECT_TRUE(Send(0));
    EXPECT_TRUE(Send(502, u"b"));
    EXPECT_TRUE(MinimumCheckMode());
    EXPECT_EQ(log.front(), "container50 501@a");
    EXPECT_EQ(log.back(), "container50 502@b");
}

// The flag has to be set even when the current container takes the command, because MainState's
// own handling is not reached then. One container serves the four commands here, while the flag
// goes from set to cleared, to set, and stays so on the plain 50.
TEST_F(MainStateFixture, TheCheckScopeFollowsTheCommandWhenARepairRoadIsCurrent) {
    RegisterContainer(50, {50, 501, 502});
    EXPECT_TRUE(Send(502));
    ASSERT_TRUE(MinimumCheckMode());
    // The current repair container takes the next choices itself: the scope still follows each one.
    EXPECT_TRUE(Send(501, u"full"));
    EXPECT_FALSE(MinimumCheckMode());
    EXPECT_TRUE(Send(502, u"minimum"));
    EXPECT_TRUE(MinimumCheckMode());
    EXPECT_TRUE(Send(50));
    EXPECT_TRUE(MinimumCheckMode()) << "a plain check leaves the scope as it was";
    EXPECT_EQ(containersMade, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"container50 502@ ", "container50 501@full",
                                             "container50 502@minimum", "container50 50@ "}));
}

// A false answer to 1002 leaves it open for whoever sent it. Both children, the locale and the
// step, are still there afterwards: the command is passed on but releases nothing.
TEST_F(MainStateFixture, ExitReachesTheChildrenAndIsNotTakenByTheMainState) {
    RegisterStep(40);
    Send(40);
    Send(10);
    log.clear();
    EXPECT_FALSE(Send(1002));
    EXPECT_EQ(log, std::vector<std::string>{"step40 1002@ "});
    EXPECT_EQ(state->ChildCount(), 2u);
}

TEST_F(MainStateFixture, TheFirewallPanelIsNotAvailable) {
    EXPECT_FALSE(Send(2000));
}

} // namespace
