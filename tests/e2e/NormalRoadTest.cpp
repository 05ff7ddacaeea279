// The normal start as a player sees it: an installation one road behind its server is brought up to
// date (patches by torrent, the hand-over to the applier, the launcher started again), passes the fast
// check, and Play starts the game. Only the page's own buttons are pressed.

#include "support/PlayerRig.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PageEvent;
using testing_support::PlayerRig;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> Lines(const fs::path& file) {
    std::istringstream in(ReadText(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The files below `root`, as '/'-separated relative paths.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            files.insert(fs::relative(it->path(), root).generic_string());
    return files;
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

std::string ProgramName(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
}

std::set<std::string> EnvironmentOf(pid_t pid) {
    const std::string text = ReadText("/proc/" + std::to_string(pid) + "/environ");
    std::set<std::string> entries;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        entries.insert(text.substr(start, end - start));
    return entries;
}

bool WaitForAny(testing_support::PageProbe& probe, const std::vector<std::string>& names,
                std::chrono::milliseconds limit, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        for (const std::string& name : names)
            if (probe.WaitForEvent(name, 100ms, from))
                return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

class NormalRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PlayerRig::HasDisplay())
            GTEST_SKIP() << "no display";
        rig = std::make_unique<PlayerRig>();
    }

    // The events of one page load, in order.
    std::vector<PageEvent> EventsOfPage(const std::string& page) const {
        std::vector<PageEvent> events = rig->probe().Events();
        std::erase_if(events, [&](const PageEvent& event) { return event.page != page; });
        return events;
    }

    static bool Has(const std::vector<PageEvent>& events, const std::string& name) {
        return std::any_of(events.begin(), events.end(), [&](const PageEvent& e) { return e.name == name; });
    }

    std::unique_ptr<PlayerRig> rig;
};

TEST_F(NormalRoadTest, FromTheFirstVersionToTheGame) {
    testing_support::PageProbe& probe = rig->probe();
    const std::string server = rig->serverVersion();
    ASSERT_EQ(rig->installedVersion(), "1.0.0");
    ASSERT_NE(server, "1.0.0");
    // The game reports a good start once it runs, as the real one does when its window is up.
    WriteText(rig->bin() / "RAdizo.mode", "status 0\n");

    const pid_t first = rig->StartLauncher();
    const std::optional<PageEvent> answer = probe.NextEvent("Patching.OnAnswer", 90s);
    ASSERT_TRUE(answer) << rig->Logs();
    ASSERT_FALSE(answer->items.empty()) << rig->Logs();
    EXPECT_EQ(answer->items.back(), server) << "the version the patches lead to";
    // The player takes the offered patches, and installs them once they are downloaded.
    ASSERT_TRUE(probe.Press("#msgBtn-ok")) << rig->Logs();
    ASSERT_TRUE(probe.WaitForEvent("Patching.OnDownloadComplete", 120s)) << rig->Logs();
    ASSERT_TRUE(probe.Press("#msgBtn-ok")) << rig->Logs();

    // The launcher hands over to the applier and ends; the applier brings back a launcher of its own.
    const std::vector<PageEvent> firstPage = EventsOfPage(answer->page);
    EXPECT_TRUE(Has(firstPage, "GlobalOverride.OnSuccess")) << "the override step went first";
    // The server's override sets the portal advert's interval to 7 days: the page is told of a skip
    // date a week on, and the player's settings keep it.
    const std::vector<PageEvent> overrides = probe.EventsNamed("GlobalOverride.OnSuccess");
    ASSERT_FALSE(overrides.empty()) << rig->Logs();
    ASSERT_EQ(overrides.front().items.size(), 2u) << overrides.front().arguments;
    EXPECT_EQ(overrides.front().items[1], "604800") << overrides.front().arguments;
    EXPECT_NE(ReadText(rig->installation() / "Personal/Global.cfg").find("\nsys_pz_interval = 7\r\n"),
              std::string::npos)
        << ReadText(rig->installation() / "Personal/Global.cfg");
    EXPECT_TRUE(Has(firstPage, "Patching.OnDownloadStart")) << rig->Logs();
    EXPECT_FALSE(Has(firstPage, "FastCheck.OnSuccess")) << "nothing is checked before the patches";
    const std::size_t handedOver = probe.Count();
    const std::optional<PageEvent> checked = probe.NextEvent("FastCheck.OnSuccess", 120s, handedOver);
    ASSERT_TRUE(checked) << rig->Logs();
    EXPECT_NE(checked->page, answer->page) << "a new launcher's page";
    const std::vector<pid_t> launchers = rig->Launchers();
    ASSERT_EQ(launchers.size(), 1u) << rig->Logs();
    EXPECT_NE(launchers.front(), first);
    EXPECT_EQ(rig->installedVersion(), server);
    const std::vector<std::string> applierRuns = Lines(rig->bin() / "upkeeper-runs.log");
    ASSERT_EQ(applierRuns.size(), 1u) << "one hand-over";
    EXPECT_EQ(applierRuns.front().rfind("./Upkeeper.exe ../Patches/patching.cmd", 0), 0u)
        << applierRuns.front();

    // The second page asks no more patches: the road goes straight to the game.
    const std::vector<PageEvent> secondPage = EventsOfPage(checked->page);
    EXPECT_FALSE(Has(secondPage, "Patching.OnDownloadStart")) << rig->Logs();

    // Play, once the page offers it.
    ASSERT_TRUE(WaitForAny(probe, {"Game.OnReady", "Game.OnEpayCheck"}, 60s, handedOver)) << rig->Logs();
    const std::size_t beforePlay = probe.Count();
    ASSERT_TRUE(probe.Press("#btnPlay")) << rig->Logs();
    ASSERT_TRUE(probe.WaitForEvent("Game.OnRun", 60s, beforePlay)) << rig->Logs();
    const std::vector<std::string> record = Lines(rig->bin() / "RAdizo.record");
    const std::vector<std::string> arguments = WithPrefix(record, "arg=");
    ASSERT_EQ(arguments.size(), 3u) << ReadText(rig->bin() / "RAdizo.record");
    EXPECT_EQ(arguments[0], "arg=RAdizo.exe");
    EXPECT_EQ(arguments[1], "arg=-launch");
    EXPECT_NE(std::find(record.begin(), record.end(), "token=ok"), record.end()) << "a current launch token";
    EXPECT_NE(std::find(record.begin(), record.end(), "cwd=" + fs::canonical(rig->bin()).string()),
              record.end());
    EXPECT_NE(std::find(record.begin(), record.end(), "ppid=" + std::to_string(launchers.front())),
              record.end())
        << "started by the launcher the applier brought back";
    EXPECT_TRUE(WithPrefix(record, "env=").empty()) << "no login was given, so none is passed on";

    // The game runs with the launcher's environment (the test's private folders).
    const std::vector<pid_t> running = rig->RunProcesses();
    std::vector<pid_t> games;
    std::copy_if(running.begin(), running.end(), std::back_inserter(games),
                 [](pid_t pid) { return ProgramName(pid) == "RAdizo.exe"; });
    ASSERT_EQ(games.size(), 1u) << rig->Logs();
    const std::vector<std::string>& expected = rig->environment().entries();
    EXPECT_EQ(EnvironmentOf(games.front()), std::set<std::string>(expected.begin(), expected.end()));

    // With the game running the launcher closes by itself: only the game stays, and nothing once the
    // game is closed.
    EXPECT_TRUE(rig->WaitForNoLauncher(30s)) << rig->Logs();
    EXPECT_EQ(rig->RunProcesses(), games) << rig->Logs();
    rig->EndRun();
    EXPECT_TRUE(rig->RunProcesses().empty());

    // The installation holds the server's version byte for byte, and the patches folder what the
    // road leaves there: each patch's torrent (under the launcher's own name, by its place in the chain)
    // and content, and no job.
    const fs::path release = rig->release(server);
    for (const std::string& file : FilesBelow(release))
        EXPECT_EQ(ReadText(rig->installation() / file), ReadText(release / file)) << file;
    EXPECT_EQ(FilesBelow(rig->installation() / "Data"), FilesBelow(release / "Data"));
    // (The mirror also serves the rip and the launcher release, which this road does not fetch.)
    std::set<std::string> expectedPatches;
    std::set<std::string> patchContent;
    const fs::path site = rig->publisher() / "site";
    int position = 0;
    for (const std::string& torrent : FilesBelow(site / "patch/torrents")) {
        expectedPatches.insert("Torrents/patch_" + std::to_string(++position) + ".torrent");
        const std::string version = fs::path(torrent).stem().string();
        for (const std::string& content : FilesBelow(site / "mirror" / version))
            patchContent.insert(version + "/" + content);
    }
    expectedPatches.insert(patchContent.begin(), patchContent.end());
    EXPECT_EQ(FilesBelow(rig->installation() / "Patches"), expectedPatches);
    for (const std::string& content : patchContent)
        EXPECT_EQ(ReadText(rig->installation() / "Patches" / content), ReadText(site / "mirror" / content))
            << content;
}

} // namespace
