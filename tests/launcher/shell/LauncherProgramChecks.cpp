// The Launcher program itself, started in a game folder of the test under the test's display: where
// it refuses to run, how a second launcher hands over to the first, the wait for an older launcher,
// the left-over job file, its page on screen and its orderly end on the page's exit command.

#include "io/FileSystemType.h"
#include "launcher/shell/StartupSystem.h"
#include "launcher/step/AppParams.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "support/LauncherWindow.h"
#include "support/OwnNetwork.h"
#include "support/PrivateSession.h"
#include "support/ProgramWatch.h"
#include "support/TempDir.h"
#include "support/XWindows.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Eventually;
using x_test::kMainTitle;

const std::string kMessageCaption = "Launcher.exe";

// The page's own colours, from its style sheet: the dark body and the title strip.
bool Near(const x_test::Rgb& p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

class LauncherProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !x.ok()) {
            GTEST_SKIP() << "no display";
        }
        // A launcher elsewhere on the machine holding the single-instance name would take this test's
        // launchers' place: the test gets a network of its own where the rights allow it.
        testing_support::IsolateNetwork();
        game = dir / "Talvor";
        // The update servers are never reached from a test.
        dir.write("Talvor/Profiles/Launcher.cfg", "hostIP = \"127.0.0.1\"\nhostPort = \"9\"\n");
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

    // The program copied into a folder of the game (a link would make the build folder its own).
    fs::path Install(const fs::path& folder, const std::string& name = "Launcher") {
        fs::create_directories(folder);
        const fs::path target = folder / name;
        if (fs::exists(target)) {
            return target;
        }
        std::error_code error;
        fs::create_hard_link(LAUNCHER_PROGRAM, target, error);
        if (error) {
            fs::copy_file(LAUNCHER_PROGRAM, target, fs::copy_options::overwrite_existing);
        }
        return target;
    }

    platform::Process& Start(const fs::path& program, std::vector<std::string> arguments = {},
                             const fs::path& from = {}) {
        platform::ProcessStartInfo info;
        info.program = program.string();
        info.arguments = {program.string()};
        info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
        // Started from elsewhere: the launcher moves to its own folder by itself.
        info.workingFolder = from.empty() ? dir.path().string() : from.string();
        info.environment = environment;
        std::error_code error;
        started.push_back(platform::Process::Start(info, error));
        EXPECT_FALSE(error) << error.message();
        return started.back();
    }

    static fs::path ArtifactPath(const std::string& name) {
        const char* build = std::getenv("LAUNCHER_TEST_BINARY_DIR");
        const fs::path path =
            fs::path(build ? build : fs::temp_directory_path().c_str()) / "artifacts" / name;
        fs::create_directories(path.parent_path());
        return path;
    }

    // The main window once its page is on screen. What was last seen is kept as an artifact when the
    // page does not come.
    std::optional<x_test::TopWindow> WaitForPage(pid_t pid) {
        std::optional<x_test::TopWindow> window;
        std::vector<x_test::Rgb> pixels;
        int width = 0;
        int height = 0;
        const bool shown = Eventually([&] {
            window = x.FindTitled(pid, kMainTitle);
            if (!window) {
                return false;
            }
            pixels = x.Pixels(window->id, width, height);
            return !pixels.empty() && IsLauncherPage(pixels, width, height);
        });
        if (!shown) {
            x_test::XDisplay::SavePng(pixels, width, height, ArtifactPath("launcher-last-seen.png").string());
        }
        return shown ? window : std::nullopt;
    }

    static bool IsLauncherPage(const std::vector<x_test::Rgb>& pixels, int width, int height) {
        if (width < 700 || height < 500) {
            return false;
        }
        auto at = [&](int px, int py) {
            return pixels[std::size_t(py) * std::size_t(width) + std::size_t(px)];
        };
        // Bottom corners: the body's gradient ends in #101216; top strip: #2b2f38 fading to #1b1e24; the
        // golden emblem of the header at its place.
        const x_test::Rgb emblem = at(126, 50);
        return Near(at(2, height - 3), 0x10, 0x12, 0x16, 10) &&
               Near(at(width - 3, height - 3), 0x10, 0x12, 0x16, 10) &&
               Near(at(width / 2, 2), 0x2b, 0x2f, 0x38, 16) && emblem.r > 150 && emblem.g > 100 &&
               emblem.b < 110 && emblem.r > emblem.b + 60;
    }

    void CloseAndExpectOrderlyEnd(platform::Process& launcher, const x_test::TopWindow& window) {
        x.RequestClose(window.id);
        ASSERT_TRUE(launcher.Wait(60s)) << "the window's close is the page's exit command";
        EXPECT_EQ(launcher.ExitCode(), 0u);
    }

    testing_support::TempDir dir;
    fs::path game;
    platform::Environment environment;
    x_test::XDisplay x;
    std::deque<platform::Process> started; // references stay valid as it grows
};

TEST_F(LauncherProgramTest, EndsSilentlyOutsideABinFolder) {
    for (const fs::path& folder : {game, game / "bin2", game / "binaries"}) {
        SCOPED_TRACE(folder.string());
        platform::Process& launcher = Start(Install(folder));
        ASSERT_TRUE(launcher.Wait(60s));
        EXPECT_EQ(launcher.ExitCode(), 0u);
        EXPECT_TRUE(x.WindowsOf(launcher.id()).empty());
    }
}

TEST_F(LauncherProgramTest, ShowsItsPageFromBinAndEndsInOrderOnExit) {
    fs::create_directories(game / "Patches");
    std::ofstream(game / "Patches/patching.cmd") << "<job/>";

    // The folder test reads the name in any letter case.
    platform::Process& launcher = Start(Install(game / "BIN"));
    const auto window = WaitForPage(launcher.id());
    ASSERT_TRUE(window) << "the main page is on screen";
    EXPECT_FALSE(fs::exists(game / "Patches/patching.cmd")) << "the left-over job file is removed";

    int width = 0;
    int height = 0;
    const auto pixels = x.Pixels(window->id, width, height);
    EXPECT_EQ(width, 748);
    EXPECT_EQ(height, 589);
    EXPECT_TRUE(
        x_test::XDisplay::SavePng(pixels, width, height, ArtifactPath("launcher-main-page.png").string()));

    CloseAndExpectOrderlyEnd(launcher, *window);
    // The dialog was taken down in order: it wrote where it stood.
    platform::RegistryStore registry(dir / "registry");
    EXPECT_TRUE(
        registry.GetDword(platform::RegistryHive::CurrentUser, "Korvel\\PatchSystem\\MainPatchDlg", "hPos"));
}

// Every process below `pid`, children first found by their parent in /proc.
std::vector<pid_t> DescendantsOf(pid_t pid) {
    std::vector<pid_t> found{pid};
    for (std::size_t next = 0; next < found.size(); ++next) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == found[next])
                found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    found.erase(found.begin());
    return found;
}

// A key handed over by a restarting launcher stays with the launcher: none of the processes it starts
// (the page host's own among them) inherits it.
TEST_F(LauncherProgramTest, AHandedOverKeyGoesNoFurther) {
    const std::string handedOver = std::string(kAuthKeyVariable) + "=K3y-handed-over";
    environment.Set(kAuthKeyVariable, "K3y-handed-over");
    platform::Process& launcher = Start(Install(game / "bin"));
    const auto window = WaitForPage(launcher.id());
    ASSERT_TRUE(window) << "the main page is on screen";
    const std::vector<pid_t> children = DescendantsOf(launcher.id());
    EXPECT_FALSE(children.empty()) << "the page host runs helper processes";
    for (const pid_t child : children) {
        std::ifstream in("/proc/" + std::to_string(child) + "/environ", std::ios::binary);
        const std::string entries((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(entries.find(handedOver), std::string::npos) << "process " << child;
    }
    CloseAndExpectOrderlyEnd(launcher, *window);
}

TEST_F(LauncherProgramTest, SecondLauncherRaisesTheFirstAndEnds) {
    const fs::path program = Install(game / "bin");
    platform::Process& first = Start(program);
    const auto window = WaitForPage(first.id());
    ASSERT_TRUE(window);

    // Out of sight, as a minimised window is.
    x.Unmap(window->id);
    ASSERT_TRUE(Eventually([&] { return !x.FindTitled(first.id(), kMainTitle); }));

    platform::Process& second = Start(program);
    ASSERT_TRUE(second.Wait(60s));
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_TRUE(x.WindowsOf(second.id()).empty()) << "the second launcher shows nothing";
    EXPECT_TRUE(Eventually([&] { return x.FindTitled(first.id(), kMainTitle).has_value(); }, 10s))
        << "the first launcher's window is back on screen";
    ASSERT_TRUE(first.IsRunning()) << "signal " << first.TerminationSignal().value_or(0) << " code "
                                   << first.ExitCode().value_or(12345);
    CloseAndExpectOrderlyEnd(first, *window);
}

TEST_F(LauncherProgramTest, OlderParentLauncherIsAwaitedOrEnded) {
    struct Case {
        const char* what;
        int parentStaysMs;
        bool parentKilled;
    } cases[] = {
        {"the older launcher ends by itself", 1000, false},
        {"the older launcher stays and is ended after ten seconds", 120000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path program = Install(game / "bin");
        // The older launcher has the same file name in another folder.
        fs::create_directories(dir / "Old");
        fs::copy_file(OLDER_LAUNCHER, dir / "Old/Launcher", fs::copy_options::overwrite_existing);
        const fs::path pidFile = dir / "launcher.pid";
        fs::remove(pidFile);
        platform::Process& parent = Start(
            dir / "Old/Launcher", {program.string(), pidFile.string(), std::to_string(c.parentStaysMs)});
        ASSERT_TRUE(Eventually([&] { return fs::exists(pidFile); }));
        const pid_t launcherPid = std::stoi(testing_support::TempDir::read(pidFile));
        std::error_code error;
        platform::Process launcher = platform::Process::Open(launcherPid, error);
        ASSERT_TRUE(launcher) << error.message();

        // No window while the older launcher runs.
        EXPECT_TRUE(x.WindowsOf(launcherPid).empty());
        ASSERT_TRUE(parent.Wait(60s));
        if (c.parentKilled) {
            EXPECT_TRUE(parent.TerminationSignal().has_value()) << "ended by the new launcher";
        } else {
            EXPECT_EQ(parent.ExitCode(), 0u);
        }
        const auto window = WaitForPage(launcherPid);
        ASSERT_TRUE(window) << "the new launcher goes on";
        x.RequestClose(window->id);
        EXPECT_TRUE(launcher.Wait(60s));
    }
}

// Started from a folder of the starting program's own, as ClientForge or a file manager may: what the
// launcher writes goes below its own installation all the same, from its first step on.
TEST_F(LauncherProgramTest, ItsFilesGoBelowItsOwnInstallationWhereverItIsStartedFrom) {
    const fs::path elsewhere = dir / "elsewhere" / "work";
    fs::create_directories(elsewhere);
    platform::Process& launcher = Start(Install(game / "bin"), {}, elsewhere);
    const auto window = WaitForPage(launcher.id());
    ASSERT_TRUE(window) << "the main page is on screen";
    CloseAndExpectOrderlyEnd(launcher, *window);
    EXPECT_TRUE(fs::is_directory(game / "Personal/Logs"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "Personal"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(LauncherProgramTest, NetworkFileSystemIsRefused) {
    const auto type = NFile::FileSystemType(dir.path().string());
    ASSERT_TRUE(type);
    // The test's folder is taken for a network file system.
    environment.Set(StartupChecks::kRemoteTypesVariable, std::to_string(*type));
    platform::Process& launcher = Start(Install(game / "bin"));
    std::optional<x_test::TopWindow> box;
    ASSERT_TRUE(Eventually([&] { return (box = x.FindTitled(launcher.id(), kMessageCaption)).has_value(); }))
        << "a message tells the player why";
    EXPECT_FALSE(x.FindTitled(launcher.id(), kMainTitle, false)) << "no main window";
    x.RequestClose(box->id);
    ASSERT_TRUE(launcher.Wait(60s));
    EXPECT_EQ(launcher.ExitCode(), 0u);
}

} // namespace
