// Roads a player could once not leave: the update server is down, yet the installed game starts and
// the tool bar opens once the news has had its time; with the server up, the publisher's news page
// on loopback fills the news frame; a link that no program on the machine opens is told to the player.
// Only the page's own buttons are pressed.

#include "support/PlayerRig.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using testing_support::PageEvent;
using testing_support::PageProbe;
using testing_support::PlayerRig;

// What the element shows once it is shown, asking the page again until `limit` passes.
std::optional<std::string> TextOnceShown(PageProbe& probe, const std::string& selector,
                                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (std::optional<std::string> text = probe.Text(selector, 5s))
            return text;
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

class DeadEndsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PlayerRig::HasDisplay())
            GTEST_SKIP() << "no display";
        rig = std::make_unique<PlayerRig>();
        // The game reports a good start once it runs.
        std::ofstream(rig->bin() / "RAdizo.mode", std::ios::binary | std::ios::trunc) << "status 0\n";
    }

    std::unique_ptr<PlayerRig> rig;
};

TEST_F(DeadEndsTest, WithTheServerDownPlayStartsTheInstalledGame) {
    rig->StopPublisher();
    rig->StartLauncher();
    PageProbe& probe = rig->probe();
    ASSERT_TRUE(probe.WaitForEvent("Patching.OnServerError", 90s)) << rig->Logs();
    ASSERT_TRUE(probe.Press("#msgBtn-ok")) << rig->Logs();

    // The news page cannot be reached either: after its wait the area says so and the tabs open.
    const std::optional<std::string> news = TextOnceShown(probe, "#newsUnavailable", 60s);
    ASSERT_TRUE(news) << rig->Logs();
    EXPECT_EQ(*news, PageProbe::LocaleText("rus", "newsUnavailableMsg"));
    EXPECT_FALSE(probe.Text("#newsLoading", 5s)) << "the spinner has stopped";
    ASSERT_TRUE(probe.Press("#tab-prefs")) << rig->Logs();
    EXPECT_EQ(probe.Text("#prefsScroll h2"), PageProbe::LocaleText("rus", "prefsGameTitle")) << rig->Logs();

    // Play checks the installation and starts the game.
    const std::size_t beforePlay = probe.Count();
    ASSERT_TRUE(probe.Press("#btnPlay")) << rig->Logs();
    ASSERT_TRUE(probe.WaitForEvent("FastCheck.OnSuccess", 60s, beforePlay)) << rig->Logs();
    ASSERT_TRUE(probe.WaitForEvent("Game.OnRun", 60s, beforePlay)) << rig->Logs();
    EXPECT_TRUE(std::filesystem::exists(rig->bin() / "RAdizo.record")) << "the game ran";
    EXPECT_EQ(rig->installedVersion(), "1.0.0") << "nothing was patched";
    EXPECT_TRUE(rig->WaitForNoLauncher(30s)) << rig->Logs();
}

TEST_F(DeadEndsTest, TheDemoServesItsNewsAndTheToolBarOpens) {
    rig->StartLauncher();
    PageProbe& probe = rig->probe();
    const std::optional<PageEvent> loaded = probe.NextEvent("Launcher.OnFrameLoad", 60s);
    ASSERT_TRUE(loaded) << rig->Logs();
    ASSERT_EQ(loaded->items, std::vector<std::string>{"news"}) << rig->Logs();
    EXPECT_FALSE(probe.Text("#newsLoading", 5s)) << "the spinner has stopped";
    EXPECT_FALSE(probe.Text("#newsUnavailable", 5s));
    // The patch question is open over the page; the player answers it later and opens a tab first.
    ASSERT_TRUE(probe.WaitForEvent("Patching.OnAnswer", 60s)) << rig->Logs();
    ASSERT_TRUE(probe.Press("#msgBtn-cancel")) << rig->Logs();
    ASSERT_TRUE(probe.Press("#tab-license")) << rig->Logs();
    ASSERT_TRUE(probe.Press("#tab-prefs")) << rig->Logs();
    EXPECT_EQ(probe.Text("#prefsScroll h2"), PageProbe::LocaleText("rus", "prefsGameTitle")) << rig->Logs();
}

// The forum link of the tool bar on a desktop that has no web browser: the system's shared data
// without its programs' entries, so that nothing is registered for web links.
TEST_F(DeadEndsTest, ALinkNoProgramOpensIsToldToThePlayer) {
    namespace fs = std::filesystem;
    const fs::path share = rig->root() / "share-without-programs";
    fs::create_directories(share);
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/share"))
        if (entry.path().filename() != "applications")
            fs::create_directory_symlink(entry.path(), share / entry.path().filename());
    rig->environment().Set("XDG_DATA_DIRS", share.string());
    rig->StartLauncher();
    PageProbe& probe = rig->probe();
    ASSERT_TRUE(probe.WaitForEvent("Patching.OnAnswer", 60s)) << rig->Logs();
    ASSERT_TRUE(probe.Press("#msgBtn-cancel")) << rig->Logs();
    const std::size_t before = probe.Count();
    ASSERT_TRUE(probe.Press("#link-forum")) << rig->Logs();
    const std::optional<PageEvent> told = probe.NextEvent("Launcher.OnLinkOpenError", 30s, before);
    ASSERT_TRUE(told) << rig->Logs();
    const std::string link = PageProbe::LocaleText("rus", "forumURL");
    EXPECT_EQ(told->items, std::vector<std::string>{link});
    EXPECT_EQ(probe.Text("#msgTitle"), PageProbe::LocaleText("rus", "linkOpenErrorTitle"));
    EXPECT_EQ(probe.Text("#msgText"), PageProbe::LocaleText("rus", "linkOpenErrorMsg") + "\n" + link);
}

} // namespace
