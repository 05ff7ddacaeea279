// The Launcher program with the portal client's start hand-over on: a registered client that runs takes
// the start over and the launcher ends; one that cannot be started leaves the launcher to its window.
// Started in a game folder of the test, under the test's display, with its own registry and runtime
// folder.

#include "launcher/shell/StartupSystem.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "support/LauncherWindow.h"
#include "support/OwnNetwork.h"
#include "support/PrivateSession.h"
#include "support/ProgramWatch.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/XWindows.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Eventually;
using x_test::kMainTitle;
using x_test::ShowsThePage;

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp";

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class GameProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !x.ok())
            GTEST_SKIP() << "no display";
        // A launcher elsewhere on the machine holding the single-instance name would take this test's
        // launchers' place: the test gets a network of its own where the rights allow it.
        testing_support::IsolateNetwork();
        game = dir / "Talvor";
        // The update servers are never reached from a test.
        dir.write("Talvor/Profiles/Launcher.cfg", "hostIP = \"127.0.0.1\"\nhostPort = \"9\"\n");
        dir.write("Talvor/Personal/Global.cfg", "use_playhall_start = 1\r\n");
        environment = testing_support::PrivateSessionEnvironment(dir.path());
    }

    void TearDown() override {
        for (platform::Process& process : started) {
            if (process && process.IsRunning()) {
                process.Terminate(0);
                process.Wait(10s);
            }
        }
    }

    platform::Process& StartLauncher() {
        const fs::path program = game / "bin/Launcher";
        fs::create_directories(program.parent_path());
        std::error_code error;
        fs::create_hard_link(LAUNCHER_PROGRAM, program, error);
        if (error)
            fs::copy_file(LAUNCHER_PROGRAM, program, fs::copy_options::overwrite_existing);
        platform::ProcessStartInfo info;
        info.program = program.string();
        info.arguments = {program.string()};
        info.workingFolder = dir.path().string();
        info.environment = environment;
        started.push_back(platform::Process::Start(info, error));
        EXPECT_FALSE(error) << error.message();
        return started.back();
    }

    void Register(const fs::path& client) {
        platform::RegistryStore registry(dir / "registry");
        ASSERT_TRUE(registry.SetString(platform::RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon",
                                       client.string() + ",0"));
    }

    testing_support::TempDir dir;
    fs::path game;
    platform::Environment environment;
    x_test::XDisplay x;
    std::deque<platform::Process> started;
};

TEST_F(GameProgramTest, ARunningClientTakesTheStartOverAndTheLauncherEnds) {
    const fs::path client = dir / "Playhall/PlayhallKorvel.exe";
    fs::create_directories(client.parent_path());
    fs::copy_file(testing_support::StandInPath("PlayhallKorvel.exe"), client);
    Register(client);
    platform::Process& launcher = StartLauncher();
    ASSERT_TRUE(launcher.Wait(60s));
    EXPECT_EQ(launcher.ExitCode(), 0u);
    EXPECT_TRUE(x.WindowsOf(launcher.id()).empty()) << "the launcher shows nothing";

    ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "Playhall/PlayhallKorvel.record"); }));
    const std::vector<std::string> record = Lines(dir / "Playhall/PlayhallKorvel.record");
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[1].rfind("arg=zudadedodov://show/0.359/clientpath=", 0), 0u) << record[1];
    EXPECT_EQ(record[2], "cwd=" + fs::canonical(client.parent_path()).string());
    // The client outlives the launcher that started it: the case ends it.
    std::error_code error;
    platform::Process running = platform::Process::Open(std::stoi(record[3].substr(4)), error);
    ASSERT_TRUE(running) << error.message();
    EXPECT_TRUE(running.IsRunning());
    running.Terminate(0);
    EXPECT_TRUE(running.Wait(10s));
}

TEST_F(GameProgramTest, AClientThatCannotStartLeavesTheLauncherToItsWindow) {
    // A registered program the system cannot start: its interpreter does not exist.
    const fs::path client = dir.write("Playhall/PlayhallKorvel.exe", "#!/nonexistent/interpreter\n");
    fs::permissions(client, fs::perms::owner_all);
    Register(client);
    platform::Process& launcher = StartLauncher();
    std::optional<x_test::TopWindow> window;
    ASSERT_TRUE(Eventually([&] {
        window = x.FindTitled(launcher.id(), kMainTitle);
        if (!window)
            return false;
        int width = 0;
        int height = 0;
        const std::vector<x_test::Rgb> pixels = x.Pixels(window->id, width, height);
        return !pixels.empty() && ShowsThePage(pixels, width, height);
    })) << "the launcher goes on to its window";
    x.RequestClose(window->id);
    ASSERT_TRUE(launcher.Wait(60s));
    EXPECT_EQ(launcher.ExitCode(), 0u);
}

} // namespace
