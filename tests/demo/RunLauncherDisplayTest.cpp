// scripts/run-launcher's demo on the test's display: the demo's road runs through the hand-over to the
// patch applier, and the launcher the applier starts again finds the servers still up and reaches the
// page that waits for Play; the run ends once that launcher has gone. Without a display the run's
// pictures show the launcher's window alone, each state of its page under the name of the event that
// made it, and the download at a pace a person can follow; the page speaks the user's language.

#include "demo/ScriptRun.h"
#include "platform/Process.h"
#include "support/OwnNetwork.h"
#include "support/PageProbe.h"
#include "support/PublisherFixture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

// The game step's events after which the page shows Play (the second when the publisher runs no shop).
constexpr const char* kGameReadyEvents[] = {"Game.OnReady", "Game.OnEpayCheck"};

TEST(RunLauncherWithADisplay, LastsThroughTheHandOverUntilTheRestartedLauncherWaitsForPlay) {
    if (!std::getenv("DISPLAY") || !std::getenv("LAUNCHER_TEST_BINARY_DIR"))
        GTEST_SKIP() << "needs a display and the build folder";
    if (!testing_support::HasDevelopmentKey())
        GTEST_SKIP() << "no development key to sign the version files with";
    // The launcher's single-instance name is machine-wide: another launcher running on the machine would
    // make the demo's stand aside.
    testing_support::IsolateNetwork();
    TempDir dir;
    const fs::path demo = dir / "demo";
    demo_script::MakeInstallation(demo, {"--bulk"});
    const fs::path game = demo / "Talvor";
    ASSERT_TRUE(fs::is_directory(game / "bin"));
    testing_support::PageProbe probe(game / "bin");

    const fs::path errorsFile = dir / "errors.txt";
    platform::Process run = demo_script::Start(demo_script::Environment(demo), errorsFile);

    // The first launcher downloads, hands over and ends; the applier patches and starts the next one,
    // which asks the server again and, once the game is current, shows Play.
    bool ready = false;
    const auto limit = std::chrono::steady_clock::now() + 200s;
    while (!ready && std::chrono::steady_clock::now() < limit && !run.Wait(0ms)) {
        for (const testing_support::PageEvent& event : probe.Events()) {
            for (const char* name : kGameReadyEvents)
                ready = ready || event.name == name;
        }
        std::this_thread::sleep_for(250ms);
    }
    const bool runLasted = !run.Wait(0ms);
    EXPECT_TRUE(ready) << probe.Transcript() << TempDir::read(errorsFile);
    EXPECT_TRUE(runLasted) << "the run ended before the restarted launcher was ready:\n"
                           << TempDir::read(errorsFile);
    if (ready) {
        EXPECT_TRUE(probe.Text("#btnPlay", 10s).has_value()) << probe.Transcript();
    }

    // The player closes the launcher: the run ends with it and stops its servers.
    for (const pid_t program : demo_script::ProgramsBelow(game))
        ::kill(program, SIGTERM);
    if (!run.Wait(60s)) {
        run.Terminate(1);
        run.Wait();
        ADD_FAILURE() << "the run outlived the launcher";
    }
    EXPECT_NE(TempDir::read(errorsFile).find("Launcher ended with exit code"), std::string::npos)
        << TempDir::read(errorsFile);
    for (const pid_t program : demo_script::ProgramsBelow(demo))
        ::kill(program, SIGKILL);
}

// What the page watcher of a run without a display wrote: its pictures, the page's events and what the
// page showed, each with its time.
struct WatchLog {
    struct Picture {
        double at = 0;
        std::string file;
        std::string event; // the event the picture is named after
    };
    struct Event {
        double at = 0;
        std::string name;
        std::string data;
    };
    struct View {
        double at = 0;
        std::string event;
        std::string shown; // status, box, notice and buttons
    };
    std::vector<Picture> pictures;
    std::vector<Event> events;
    std::vector<View> views;

    explicit WatchLog(const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string kind;
            double at = 0;
            if (!(fields >> kind >> at))
                continue;
            std::string rest;
            std::getline(fields, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            if (kind == "saved") {
                const std::string name = fs::path(rest).stem().string();
                pictures.push_back({at, rest, name.substr(name.find('-') + 1)});
            } else if (kind == "event") {
                const std::size_t space = rest.find(' ');
                events.push_back(
                    {at, rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1)});
            } else if (kind == "shown") {
                const std::size_t tab = rest.find('\t');
                views.push_back(
                    {at, rest.substr(0, tab), tab == std::string::npos ? "" : rest.substr(tab + 1)});
            }
        }
    }

    // The time of the first event named `name`; -1 when none came.
    double FirstAt(const std::string& name) const {
        for (const Event& event : events)
            if (event.name == name)
                return event.at;
        return -1;
    }
};

// The width and height a PNG file's header gives.
std::pair<int, int> PngSize(const std::string& bytes) {
    const auto number = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4 && i < bytes.size(); ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {number(16), number(20)};
}

TEST(RunLauncherWithoutADisplay, PicturesEachStateTheDownloadAtAPaceAndThePageInTheUsersLanguage) {
    if (!std::getenv("LAUNCHER_TEST_BINARY_DIR"))
        GTEST_SKIP() << "needs the build folder";
    if (!testing_support::HasDevelopmentKey())
        GTEST_SKIP() << "no development key to sign the version files with";
    testing_support::IsolateNetwork();
    TempDir dir;
    const fs::path demo = dir / "demo";
    auto environment = demo_script::Environment(demo);
    environment.Unset("DISPLAY");
    environment.Set("DEMO_TIME_LIMIT", "200");
    // A user whose language the page has, other than its own first one.
    environment.Unset("LC_ALL");
    environment.Unset("LC_MESSAGES");
    environment.Set("LANG", "en_GB.UTF-8");
    const fs::path errorsFile = dir / "errors.txt";
    platform::Process run = demo_script::Start(environment, errorsFile);
    if (!run.Wait(250s)) {
        run.Terminate(1);
        run.Wait();
    }
    const std::string report = TempDir::read(errorsFile);
    ASSERT_EQ(run.ExitCode(), 0u) << report;
    const WatchLog log(TempDir::read(demo / "screens.log"));
    ASSERT_FALSE(log.pictures.empty()) << report;

    // The page speaks the user's language from its first start.
    std::vector<std::string> locales;
    for (const WatchLog::Event& event : log.events)
        if (event.name == "Locale.OnLoad" && !event.data.empty())
            locales.push_back(event.data);
    EXPECT_FALSE(locales.empty()) << report;
    EXPECT_EQ(std::count(locales.begin(), locales.end(), "eng"), std::ptrdiff_t(locales.size())) << report;

    // The download goes at a pace a person can follow: several of its reports, and as many pictures.
    const double downloadStart = log.FirstAt("Patching.OnDownloadStart");
    const double downloadEnd = log.FirstAt("Patching.OnDownloadComplete");
    ASSERT_GE(downloadStart, 0) << report;
    ASSERT_GT(downloadEnd, downloadStart) << report;
    EXPECT_GE(downloadEnd - downloadStart, 8) << report;
    EXPECT_LE(downloadEnd - downloadStart, 60) << report;
    const auto during = [&](double at) { return at > downloadStart && at < downloadEnd; };
    EXPECT_GE(std::count_if(log.events.begin(), log.events.end(),
                            [&](const WatchLog::Event& event) {
                                return event.name == "Downloader.OnProgress" && during(event.at);
                            }),
              4)
        << report;
    EXPECT_GE(std::count_if(log.pictures.begin(), log.pictures.end(),
                            [&](const WatchLog::Picture& picture) { return during(picture.at); }),
              4)
        << report;

    // Each state the page showed for a moment has a picture of its own, named after the event that made
    // it and taken while the page still showed it; the restarted launcher's states too.
    ASSERT_FALSE(log.views.empty()) << report;
    for (std::size_t i = 0; i < log.views.size(); ++i) {
        const WatchLog::View& view = log.views[i];
        const double until = i + 1 < log.views.size() ? log.views[i + 1].at : 1e9;
        if (until - view.at < 0.4)
            continue;
        const bool pictured =
            std::any_of(log.pictures.begin(), log.pictures.end(), [&](const WatchLog::Picture& picture) {
                return picture.event == view.event && picture.at >= view.at && picture.at <= until + 0.05;
            });
        EXPECT_TRUE(pictured) << "no picture of " << view.event << " (" << view.shown << ") at " << view.at
                              << "\n"
                              << TempDir::read(demo / "screens.log");
    }
    // A picture named after a state's event was taken while the page showed that state, not after it had
    // moved on (the download's pictures are named after its latest report).
    for (const WatchLog::Picture& picture : log.pictures) {
        bool named = false;
        bool shown = false;
        for (std::size_t i = 0; i < log.views.size(); ++i) {
            if (log.views[i].event != picture.event)
                continue;
            named = true;
            const double until = i + 1 < log.views.size() ? log.views[i + 1].at : 1e9;
            shown = shown || (picture.at >= log.views[i].at && picture.at <= until + 0.05);
        }
        EXPECT_TRUE(!named || shown) << picture.file << " was taken after the page had moved on";
    }

    // The launcher's window, not the screen, and never the same picture twice in a row.
    std::string previous;
    for (const WatchLog::Picture& picture : log.pictures) {
        const std::string bytes = TempDir::read(picture.file);
        const auto [width, height] = PngSize(bytes);
        EXPECT_GT(width, 300) << picture.file;
        EXPECT_LT(width, 1280) << picture.file;
        EXPECT_LT(height, 1024) << picture.file;
        EXPECT_NE(bytes, previous) << picture.file;
        previous = bytes;
    }
}

} // namespace
