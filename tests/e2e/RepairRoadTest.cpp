// The repair road as a player takes it: the real launcher on a demo installation that holds the
// server's newest version and waits at Play; a game file is then damaged and another deleted, and the
// player presses the tool bar's check button and confirms. The full check lists both files, the rip
// is requested and downloaded, the repair puts the rip's copies in place, and the page says so.

#include "support/PlayerRig.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PageEvent;
using testing_support::PlayerRig;
using testing_support::TempDir;

// The rip's folder on the publisher's mirror (tests/demo/DemoContent.h).
constexpr const char* kRipFolder = "site/mirror/Talvor-rip";
constexpr const char* kDamaged = "Data/Core.dat";
constexpr const char* kMissing = "Data/Common.dat";

// A repair list's files (four texts each: path, size, state, unused) by their "/"-separated path.
std::map<std::string, int> ListedStates(const PageEvent& event) {
    std::map<std::string, int> states;
    for (std::size_t i = 0; i + 2 < event.items.size(); i += 4) {
        std::string path = event.items[i];
        std::replace(path.begin(), path.end(), '\\', '/');
        states[path] = std::stoi(event.items[i + 2]);
    }
    return states;
}

TEST(RepairRoad, DamagedAndMissingFilesComeBackFromTheRip) {
    if (!PlayerRig::HasDisplay())
        GTEST_SKIP() << "no display";
    PlayerRig rig({"--installed", "1.0.2"});
    const fs::path rip = rig.publisher() / kRipFolder;
    ASSERT_EQ(rig.installedVersion(), rig.serverVersion());

    rig.StartLauncher();
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s)) << rig.Logs();
    // Play is offered; now something goes wrong with the game's files behind the launcher's back.
    const std::string fresh = TempDir::read(rip / kDamaged);
    std::string damaged = fresh;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    const fs::path damagedFile = rig.installation() / kDamaged;
    std::ofstream(damagedFile, std::ios::binary | std::ios::trunc) << damaged;
    ASSERT_EQ(TempDir::read(damagedFile), damaged);
    ASSERT_TRUE(fs::remove(rig.installation() / kMissing));

    const std::size_t from = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#tab-ripfiles")) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();

    const std::optional<PageEvent> found = rig.probe().NextEvent("FullCheck.OnComplete", 120s, from);
    ASSERT_TRUE(found) << rig.Logs();
    const std::map<std::string, int> states = ListedStates(*found);
    ASSERT_EQ(states.size(), 2u) << found->arguments;
    ASSERT_TRUE(states.count(kMissing)) << found->arguments;
    ASSERT_TRUE(states.count(kDamaged)) << found->arguments;
    EXPECT_EQ(states.at(kMissing), 3) << found->arguments;
    EXPECT_TRUE(states.at(kDamaged) == 4 || states.at(kDamaged) == 5) << found->arguments;
    // The player reads the paths with the system's own separator, whatever the version file holds.
    const std::optional<std::string> shown = rig.probe().Text("#ripList", 10s);
    ASSERT_TRUE(shown) << rig.Logs();
    EXPECT_NE(shown->find(kDamaged), std::string::npos) << *shown;
    EXPECT_EQ(shown->find('\\'), std::string::npos) << *shown;

    // The rip request, its download and the repair follow on the page's own commands.
    for (const char* step : {"Repair.OnRequest", "Repair.OnAnswer", "Repair.OnDownloadStart",
                             "Repair.OnDownloadComplete", "Repair.OnSuccess"})
        ASSERT_TRUE(rig.probe().WaitForEvent(step, 120s, from)) << step << rig.Logs();
    EXPECT_TRUE(rig.probe().EventsNamed("Repair.OnFail").empty()) << rig.Logs();
    const std::vector<PageEvent> repaired = rig.probe().EventsNamed("Repair.OnSuccess");
    ASSERT_FALSE(repaired.empty());
    const std::map<std::string, int> listed = ListedStates(repaired.back());
    EXPECT_TRUE(listed.count(kMissing) && listed.count(kDamaged)) << repaired.back().arguments;

    for (const std::string& path : testing_support::ListFilesBelow(rip))
        EXPECT_EQ(TempDir::read(rig.installation() / path), TempDir::read(rip / path)) << path;
    EXPECT_EQ(rig.installedVersion(), rig.serverVersion());
    // The page tells the player, and the launcher goes on to the game.
    const std::optional<std::string> box = rig.probe().Text("#msgText", 10s);
    ASSERT_TRUE(box) << rig.Logs();
    EXPECT_EQ(*box, testing_support::PageProbe::LocaleText("rus", "repairCompleteSuccessMsg"));
}

} // namespace
