// The player's hands and eyes on the real launcher: the page's events as the page gets them, and a
// press that runs the page's own click, on the demo installation one road behind its server.

#include "support/PlayerRig.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::PageEvent;
using testing_support::PlayerRig;

class PlayerRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PlayerRig::HasDisplay())
            GTEST_SKIP() << "no display";
        rig = std::make_unique<PlayerRig>();
    }

    std::unique_ptr<PlayerRig> rig;
};

std::size_t IndexOf(const std::vector<PageEvent>& events, const std::string& name) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].name == name)
            return i;
    return events.size();
}

TEST_F(PlayerRigTest, ThePageSeesTheRoadAndThePlayerClosesTheWindow) {
    rig->StartLauncher();
    testing_support::PageProbe& probe = rig->probe();
    ASSERT_TRUE(probe.WaitForEvent("Patching.OnAnswer", 60s)) << rig->Logs();

    // The events in the order the page got them, with their data.
    const std::vector<PageEvent> events = probe.Events();
    const std::size_t ready = IndexOf(events, "AppReady");
    const std::size_t request = IndexOf(events, "Patching.OnRequest");
    const std::size_t answer = IndexOf(events, "Patching.OnAnswer");
    ASSERT_LT(ready, request) << rig->Logs();
    ASSERT_LT(request, answer) << rig->Logs();
    ASSERT_FALSE(events[request].items.empty()) << rig->Logs();
    EXPECT_EQ(events[request].items[0], "1.0.0") << "the installed version";
    ASSERT_FALSE(events[answer].items.empty()) << rig->Logs();
    EXPECT_EQ(events[answer].items.back(), rig->serverVersion()) << "the version the patches lead to";
    for (const PageEvent& event : events)
        EXPECT_EQ(event.page, events.front().page) << "one page load";

    // What the player reads: the patch question names the version.
    const std::optional<std::string> question = probe.Text("#msgText");
    ASSERT_TRUE(question) << rig->Logs();
    const std::string offer =
        testing_support::PageProbe::LocaleText("rus", "NewVersionAvailable") + rig->serverVersion();
    EXPECT_EQ(question->substr(0, offer.size()), offer);
    // An element the page does not show cannot be pressed, nor read.
    EXPECT_FALSE(probe.Text("#btnPlay", 10s));
    EXPECT_FALSE(probe.Press("#no-such-button", 10s));
    // The window's close box asks first; OK ends the launcher.
    ASSERT_TRUE(probe.Press("#winClose")) << rig->Logs();
    ASSERT_TRUE(probe.Press("#msgBtn-ok")) << rig->Logs();
    EXPECT_TRUE(rig->WaitForNoLauncher(30s)) << rig->Logs();
    EXPECT_EQ(rig->installedVersion(), "1.0.0") << "nothing was applied";
}

TEST_F(PlayerRigTest, TwoRunsOnOneMachineDoNotMeet) {
    // Each run has its own network and so its own single-instance name: the second launcher does not
    // stand aside for the first.
    rig->StartLauncher();
    ASSERT_TRUE(rig->probe().WaitForEvent("Patching.OnAnswer", 60s)) << rig->Logs();
    PlayerRig other;
    if (!rig->isolated() || !other.isolated())
        GTEST_SKIP() << "no network of the run's own here";
    other.StartLauncher();
    EXPECT_TRUE(other.probe().WaitForEvent("Patching.OnAnswer", 60s)) << other.Logs();
    EXPECT_EQ(rig->Launchers().size(), 1u) << rig->Logs();
    EXPECT_EQ(other.Launchers().size(), 1u) << other.Logs();
}

} // namespace
