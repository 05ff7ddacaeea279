// The page watcher's probe never stays in the demo's installation: not when a run without a display ends
// at a Ctrl-C, at SIGTERM or with its watcher killed, and not when a probe of an ended watcher is found
// at the next start.

#include "demo/ScriptRun.h"
#include "support/OwnNetwork.h"
#include "support/PageProbe.h"
#include "support/PublisherFixture.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

// Where a probe puts its script below an installation's bin folder.
constexpr const char* kProbeScript = "Resources/HTMLResources/js/init.js";

// A process id that no process has any more.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// page_watch --remove-leftovers BIN: its exit code.
std::uint32_t RemoveLeftovers(const fs::path& bin) {
    platform::ProcessStartInfo info;
    info.program = (demo_script::BuildFolder() / "tests/demo/page_watch").string();
    info.arguments = {info.program, "--remove-leftovers", bin.string()};
    std::error_code error;
    platform::Process watcher = platform::Process::Start(info, error);
    EXPECT_TRUE(watcher) << error.message();
    watcher.Wait();
    return watcher.ExitCode().value_or(~0u);
}

TEST(PageWatchLeftovers, OnlyTheProbeOfAnEndedProcessIsTakenOut) {
    if (!std::getenv("LAUNCHER_TEST_BINARY_DIR"))
        GTEST_SKIP() << "needs the build folder";
    TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path script = bin / kProbeScript;
    const std::string probeOfEnded =
        "init();\n/* page probe of process " + std::to_string(EndedProcess()) + " */\n";

    // A probe of an ended process in folders made for it: all of it goes.
    dir.write("bin/" + std::string(kProbeScript), probeOfEnded);
    EXPECT_EQ(RemoveLeftovers(bin), 0u);
    EXPECT_FALSE(fs::exists(bin / "Resources"));
    EXPECT_TRUE(fs::is_directory(bin));

    // The installation's own files beside it stay, and so do their folders.
    dir.write("bin/" + std::string(kProbeScript), probeOfEnded);
    dir.write("bin/Resources/HTMLResources/css/own.css", "body {}\n");
    EXPECT_EQ(RemoveLeftovers(bin), 0u);
    EXPECT_FALSE(fs::exists(script));
    EXPECT_TRUE(fs::exists(bin / "Resources/HTMLResources/css/own.css"));

    // A script of the installation's own is no probe.
    dir.write("bin/" + std::string(kProbeScript), "init();\n");
    EXPECT_EQ(RemoveLeftovers(bin), 0u);
    EXPECT_EQ(TempDir::read(script), "init();\n");
    fs::remove(script);

    // A probe whose process lives (this test's own) stays while it lives, and goes with it.
    {
        testing_support::PageProbe probe(bin);
        EXPECT_EQ(RemoveLeftovers(bin), 1u);
        EXPECT_TRUE(fs::exists(script));
    }
    EXPECT_FALSE(fs::exists(script));
    EXPECT_TRUE(fs::exists(bin / "Resources/HTMLResources/css/own.css"));
}

// How a run without a display ends before its road does.
struct End {
    const char* name;
    std::function<void(platform::Process& run, const fs::path& game)> strike;
};

void PrintTo(const End& end, std::ostream* out) {
    *out << end.name;
}

// The page watcher of the run on `game`.
std::vector<pid_t> WatchersOf(const fs::path& game) {
    std::vector<pid_t> found;
    for (const pid_t pid : demo_script::ProgramsBelow(demo_script::BuildFolder() / "tests/demo")) {
        const std::string commandLine = TempDir::read(fs::path("/proc") / std::to_string(pid) / "cmdline");
        if (commandLine.find((game / "bin").string()) != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

class RunLauncherEnds : public ::testing::TestWithParam<End> {};

TEST_P(RunLauncherEnds, WithoutLeavingThePageProbeInTheInstallation) {
    if (!std::getenv("LAUNCHER_TEST_BINARY_DIR"))
        GTEST_SKIP() << "needs the build folder";
    if (!testing_support::HasDevelopmentKey())
        GTEST_SKIP() << "no development key to sign the version files with";
    testing_support::IsolateNetwork();
    TempDir dir;
    const fs::path demo = dir / "demo";
    const fs::path game = demo / "Talvor";
    auto environment = demo_script::Environment(demo);
    environment.Unset("DISPLAY");
    environment.Set("DEMO_TIME_LIMIT", "30");
    const fs::path errorsFile = dir / "errors.txt";
    platform::Process run = demo_script::Start(environment, errorsFile, {}, true);

    // The probe is in and a launcher of the installation runs.
    const auto limit = std::chrono::steady_clock::now() + 150s;
    while (!(fs::exists(game / "bin" / kProbeScript) && !demo_script::ProgramsBelow(game).empty()) &&
           std::chrono::steady_clock::now() < limit && !run.Wait(0ms))
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(fs::exists(game / "bin" / kProbeScript)) << TempDir::read(errorsFile);
    GetParam().strike(run, game);

    const bool ended = run.Wait(120s);
    if (!ended) {
        ::kill(-run.id(), SIGKILL);
        run.Wait();
    }
    EXPECT_TRUE(ended) << TempDir::read(errorsFile);
    EXPECT_FALSE(fs::exists(game / "bin/Resources")) << TempDir::read(errorsFile);
    // Nothing of the run is left either: its servers, its launchers and its watcher.
    std::vector<pid_t> left = demo_script::ProgramsBelow(demo);
    const auto settled = std::chrono::steady_clock::now() + 10s;
    while (!(left.empty() && WatchersOf(game).empty()) && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(200ms);
        left = demo_script::ProgramsBelow(demo);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the run left";
    EXPECT_TRUE(WatchersOf(game).empty());
    for (const pid_t pid : left)
        ::kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunLauncherEnds,
    ::testing::Values(
        // A terminal's Ctrl-C reaches the run's whole process group.
        End{"CtrlC", [](platform::Process& run, const fs::path&) { ::kill(-run.id(), SIGINT); }},
        End{"Terminate", [](platform::Process& run, const fs::path&) { ::kill(run.id(), SIGTERM); }},
        // The run goes on to its time limit, with nobody to take the probe out but the run itself.
        End{"WatcherKilled",
            [](platform::Process&, const fs::path& game) {
                const std::vector<pid_t> watchers = WatchersOf(game);
                ASSERT_EQ(watchers.size(), 1u);
                ::kill(watchers.front(), SIGKILL);
            }}),
    [](const ::testing::TestParamInfo<End>& info) { return std::string(info.param.name); });

} // namespace
