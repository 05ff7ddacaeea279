// scripts/run-launcher's demo on the test's display: the demo's road runs through the hand-over to the
// patch applier, and the launcher the applier starts again finds the servers still up and reaches the
// page that waits for Play; the run ends once that launcher has gone. Without a display the run's
// pictures show the download and the launcher's window alone.

#include "platform/Environment.h"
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

// The processes whose program lies below `folder`.
std::vector<pid_t> ProgramsBelow(const fs::path& folder) {
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        const fs::path relative = fs::read_symlink(it->path() / "exe", linkError).lexically_relative(folder);
        if (!linkError && !relative.empty() && *relative.begin() != "..")
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

platform::Environment DemoEnvironment(const fs::path& demo) {
    auto environment = platform::Environment::FromCurrentProcess();
    environment.Set("BUILD_DIR", std::getenv("LAUNCHER_TEST_BINARY_DIR"));
    environment.Set("DEMO_DIR", demo.string());
    // The test's own network already (IsolateNetwork): the run neither builds nor moves into another, so
    // the probe's listener hears the page.
    environment.Set("RUN_LAUNCHER_IN_OWN_NETWORK", "1");
    environment.Unset("GAME_DIR");
    return environment;
}

// The demo's installation made once by its publisher, as the first run of the script makes it.
void MakeInstallation(const fs::path& demo) {
    const fs::path binary = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    platform::ProcessStartInfo info;
    info.program = (binary / "tests/demo/demo_publisher").string();
    info.arguments = {info.program, "--root", demo.string(), "--bulk"};
    info.environment = DemoEnvironment(demo);
    info.pipeStandardOutput = true;
    std::error_code error;
    platform::Process publisher = platform::Process::Start(info, error);
    ASSERT_TRUE(publisher) << error.message();
    const platform::UniqueFd output = publisher.TakeStandardOutput();
    std::string text;
    char buffer[256];
    for (ssize_t got; text.find("ready\n") == std::string::npos &&
                      (got = ::read(output.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    ::kill(publisher.id(), SIGTERM);
    ASSERT_TRUE(publisher.Wait(60s));
    ASSERT_NE(text.find("ready\n"), std::string::npos) << text;
}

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
    MakeInstallation(demo);
    const fs::path game = demo / "Talvor";
    ASSERT_TRUE(fs::is_directory(game / "bin"));
    testing_support::PageProbe probe(game / "bin");

    platform::ProcessStartInfo info;
    info.program = "/bin/bash";
    info.arguments = {info.program, std::string(SOURCE_DIR) + "/scripts/run-launcher"};
    info.environment = DemoEnvironment(demo);
    const fs::path errorsFile = dir / "errors.txt";
    platform::UniqueFd errors(::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    info.standardError = errors.get();
    std::error_code error;
    platform::Process run = platform::Process::Start(info, error);
    ASSERT_TRUE(run) << error.message();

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
    for (const pid_t program : ProgramsBelow(game))
        ::kill(program, SIGTERM);
    if (!run.Wait(60s)) {
        run.Terminate(1);
        run.Wait();
        ADD_FAILURE() << "the run outlived the launcher";
    }
    EXPECT_NE(TempDir::read(errorsFile).find("Launcher ended with exit code"), std::string::npos)
        << TempDir::read(errorsFile);
    for (const pid_t program : ProgramsBelow(demo))
        ::kill(program, SIGKILL);
}

struct Picture {
    std::string file;
    std::string event;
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

TEST(RunLauncherWithoutADisplay, PicturesTheDownloadEachSecondCutToTheLaunchersWindow) {
    if (!std::getenv("LAUNCHER_TEST_BINARY_DIR"))
        GTEST_SKIP() << "needs the build folder";
    if (!testing_support::HasDevelopmentKey())
        GTEST_SKIP() << "no development key to sign the version files with";
    testing_support::IsolateNetwork();
    TempDir dir;
    const fs::path demo = dir / "demo";
    platform::ProcessStartInfo info;
    info.program = "/bin/bash";
    info.arguments = {info.program, std::string(SOURCE_DIR) + "/scripts/run-launcher"};
    info.environment = DemoEnvironment(demo);
    info.environment->Unset("DISPLAY");
    info.environment->Set("DEMO_TIME_LIMIT", "200");
    const fs::path errorsFile = dir / "errors.txt";
    platform::UniqueFd errors(::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    info.standardError = errors.get();
    std::error_code error;
    platform::Process run = platform::Process::Start(info, error);
    ASSERT_TRUE(run) << error.message();
    if (!run.Wait(250s)) {
        run.Terminate(1);
        run.Wait();
    }
    const std::string report = TempDir::read(errorsFile);
    ASSERT_EQ(run.ExitCode(), 0u) << report;

    // The report lists the pictures ("  FILE") and then the events ("  SECONDS NAME DATA").
    std::vector<Picture> pictures;
    double downloadStart = -1;
    double downloadEnd = -1;
    // The download's progress reports: when, and what they said.
    std::vector<std::pair<double, std::string>> progress;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  /", 0) == 0) {
            const std::string file = line.substr(2);
            const std::string name = fs::path(file).stem().string();
            pictures.push_back({file, name.substr(name.find('-') + 1)});
            continue;
        }
        std::istringstream fields(line);
        double seconds = 0;
        std::string event;
        if (!(fields >> seconds >> event))
            continue;
        if (event == "Patching.OnDownloadStart" && downloadStart < 0)
            downloadStart = seconds;
        if (event == "Patching.OnDownloadComplete" && downloadEnd < 0)
            downloadEnd = seconds;
        if (event == "Downloader.OnProgress" && downloadStart >= 0 && downloadEnd < 0) {
            std::string data;
            std::getline(fields, data);
            progress.push_back({seconds, data});
        }
    }
    ASSERT_GE(downloadStart, 0) << report;
    ASSERT_GT(downloadEnd, downloadStart) << report;
    ASSERT_FALSE(pictures.empty()) << report;

    // Pictures go on while the download runs (named after its events), not only when the status line
    // changes: every report that changed what the page shows, a second or more before the end, is in a
    // picture of its own beside the download's first. How many reports come depends on the machine's
    // pace, so the count is held to them rather than to the clock.
    const auto duringDownload = std::count_if(pictures.begin(), pictures.end(), [](const Picture& picture) {
        return picture.event.rfind("Downloader.", 0) == 0 || picture.event == "Patching.OnDownloadStart";
    });
    std::set<std::string> shown;
    for (const auto& [seconds, data] : progress)
        if (seconds <= downloadEnd - 1)
            shown.insert(data);
    EXPECT_GE(static_cast<std::size_t>(duringDownload), std::min<std::size_t>(shown.size() + 1, 2)) << report;

    // The launcher's window, not the screen, and never the same picture twice in a row.
    std::string previous;
    for (const Picture& picture : pictures) {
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
