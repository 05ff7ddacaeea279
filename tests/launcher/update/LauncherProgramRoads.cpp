// The Launcher program itself on the roads that replace what it runs from: its own update across three
// processes, and the repair of damaged game files from the publisher's rip. Started in an installation
// of the test under the test's display, with the publisher's stand-ins on this machine. The test plays
// only the page's part that decides to take these roads: a newer copy of the start road's script beside
// the carried archive answers the first "no launcher update needed" of a start without a left-over
// download with the page's own road.

#include "basic/StrProc.h"
#include "launcher/shell/SingleInstance.h"
#include "launcher/shell/StartupSystem.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "support/LauncherRelease.h"
#include "support/LauncherWindow.h"
#include "support/OwnNetwork.h"
#include "support/PrivateSession.h"
#include "support/ProgramWatch.h"
#include "support/PublisherFixture.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/XWindows.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::CommandLineOf;
using testing_support::Eventually;
using testing_support::PublisherFixture;
using testing_support::PublisherOptions;
using testing_support::StandIn;
using testing_support::TempDir;
using x_test::kMainTitle;
using x_test::ShowsThePage;

bool HasArgument(const std::vector<std::string>& arguments, const std::string& wanted) {
    for (const std::string& argument : arguments)
        if (argument == wanted)
            return true;
    return false;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The launcher's logs of an installation, for a failure's message.
std::string LogsOf(const fs::path& game) {
    std::string text;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(game / "Personal", error))
        if (entry.is_regular_file())
            text += "== " + entry.path().string() + "\n" + TempDir::read(entry.path()) + "\n";
    return text;
}

// Every entry below `folder`, one line each, for a failure's message.
std::string Listing(const fs::path& folder) {
    std::string text;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error))
        text += entry.path().string() + "\n";
    return text;
}

// The launchers followed, one line each: the program and its arguments.
std::string Describe(const std::vector<pid_t>& order, std::map<pid_t, std::vector<std::string>>& arguments,
                     std::map<pid_t, fs::path>& programs) {
    std::string text;
    for (const pid_t pid : order) {
        text += programs[pid].string();
        for (const std::string& argument : arguments[pid])
            text += " [" + argument + "]";
        text += "\n";
    }
    return text;
}

// The program a process runs, as an absolute path.
fs::path ProgramOf(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

// Running, and no zombie left by a parent that has ended.
bool Alive(pid_t pid) {
    return !CommandLineOf(pid).empty();
}

// The start road's script with its answer to "no launcher update needed" replaced: the first one of a
// start that removed no download folder takes `road`; every other goes on as the carried page does.
std::string StartScriptTaking(const std::string& road) {
    std::string script = TempDir::read(fs::path(PAGE_SOURCE_FOLDER) / "HTMLResources/js/roads/start.js");
    const std::string answer = "    OnNoNeedUpdate: function () {\n        appCommand(80);\n    },\n";
    const std::string dropped = "    OnDeleteTempDir: function () {\n";
    const std::size_t at = script.find(answer);
    const std::size_t droppedAt = script.find(dropped);
    if (at == std::string::npos || droppedAt == std::string::npos)
        return {};
    script.insert(droppedAt + dropped.size(), "        testRoadTaken = true;\n");
    script.replace(script.find(answer), answer.size(),
                   "    OnNoNeedUpdate: function () {\n"
                   "        if (testRoadTaken) {\n"
                   "            appCommand(80);\n"
                   "            return;\n"
                   "        }\n"
                   "        testRoadTaken = true;\n"
                   "        " +
                       road +
                       ";\n"
                       "    },\n");
    return "var testRoadTaken = false;\n" + script;
}

class LauncherProgramRoads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !x.ok())
            GTEST_SKIP() << "no display";
        if (!testing_support::HasDevelopmentKey())
            GTEST_SKIP() << "no development key to sign the version files with";
        // The launchers, the stand-ins and the single-instance name in a network of the test's own where
        // the rights allow it; else a launcher elsewhere on the machine that holds the name would take
        // the test's launchers' place.
        testing_support::IsolateNetwork();
        {
            const auto probe = SingleInstance::AcquireLock(SingleInstance::kLockName, [](unsigned) {});
            ASSERT_TRUE(probe->IsHeld()) << "another launcher on this machine holds the single-instance lock";
        }
        PublisherOptions options;
        options.versions = {"1.0.0", "1.0.1"};
        // The server names this build current: the road after the chain or the repair ends in play.
        options.launcherVersion = StrProc::ToAnsi(LoadResString(StringId::kLauncherVersion)).c_str();
        publisher.emplace(dir / "publisher", options);
        environment = testing_support::PrivateSessionEnvironment(dir.path());
    }

    void TearDown() override {
        for (const pid_t pid : followed) {
            std::error_code error;
            platform::Process running = platform::Process::Open(pid, error);
            if (running && running.IsRunning()) {
                running.Terminate(0);
                running.Wait(10s);
            }
        }
        for (platform::Process& process : started) {
            if (process && process.IsRunning()) {
                process.Terminate(0);
                process.Wait(10s);
            }
        }
    }

    // The launcher's release beside the server's folder, its "bin" also below the mirror folder that the
    // installation's settings name as the web seed, with a seeder of its own. Its version file names the
    // installed game version, which the server calls current.
    void PublishLauncher(const std::string& program) {
        const fs::path release = dir / "launcher-release";
        ASSERT_TRUE(testing_support::WriteLauncherRelease(release, program,
                                                          testing_support::DevelopmentPrivateKey(), "1.0.0"));
        fs::copy(release / "bin", publisher->mirror() / "bin", fs::copy_options::recursive);
        // The program is the build's own, megabytes: pieces to match.
        testing_support::TorrentOptions torrent = testing_support::TrackedBy(publisher->port(), 1 << 20);
        publisher->WriteServed("Launcher.torrent", testing_support::MakeLauncherTorrent(release, torrent));
        seeders.push_back(
            StandIn::Start(testing_support::StandInPath("seeder"),
                           {"--torrent", (publisher->patchServerFolder() / "Launcher.torrent").string(),
                            "--data", release.string()}));
    }

    // The installed version is the current one: the only road the launcher takes is the page's.
    void PublishCurrentVersion() {
        publisher->WriteServed(
            "CurrentVersion.xdb",
            testing_support::ChunkDocument("<gameVersion>1.0.0</gameVersion><prepatchVersion>"
                                           "</prepatchVersion><launcherVersion>" +
                                           publisher->options().launcherVersion + "</launcherVersion>"));
    }

    void WriteStartScript(const std::string& road) {
        const std::string script = StartScriptTaking(road);
        ASSERT_FALSE(script.empty()) << "the start road's script has changed its answer";
        const fs::path file = publisher->gameBin() / "Resources/HTMLResources/js/roads/start.js";
        WriteFile(file, script);
        // Newer than the carried archive's entry, which the build just made.
        fs::last_write_time(file, fs::file_time_type::clock::now() + 24h);
    }

    platform::Process& StartLauncher(const fs::path& program) {
        platform::ProcessStartInfo info;
        info.program = program.string();
        info.arguments = {program.string()};
        info.workingFolder = dir.path().string();
        info.environment = environment;
        std::error_code error;
        started.push_back(platform::Process::Start(info, error));
        EXPECT_FALSE(error) << error.message();
        return started.back();
    }

    // Every launcher that shows a window, in the order they come, with the arguments it runs with, until
    // `done` answers true.
    template <class Done>
    bool Follow(Done done, std::chrono::milliseconds limit = 240s) {
        return Eventually(
            [&] {
                for (const x_test::TopWindow& window : x.AllWindows()) {
                    if (window.pid == 0 || seen.count(window.pid))
                        continue;
                    const std::vector<std::string> arguments = CommandLineOf(window.pid);
                    // The web view's helper processes show windows of their own.
                    if (arguments.empty() || ProgramOf(window.pid).filename() != "Launcher.exe")
                        continue;
                    seen[window.pid] = arguments;
                    programs[window.pid] = ProgramOf(window.pid);
                    followed.push_back(window.pid);
                }
                return done();
            },
            limit);
    }

    std::optional<x_test::TopWindow> PageShownBy(pid_t pid) {
        std::optional<x_test::TopWindow> window = x.FindTitled(pid, kMainTitle);
        if (!window)
            return std::nullopt;
        int width = 0;
        int height = 0;
        const std::vector<x_test::Rgb> pixels = x.Pixels(window->id, width, height);
        if (pixels.empty() || !ShowsThePage(pixels, width, height))
            return std::nullopt;
        return window;
    }

    // Closes the launcher's window as the player does, and waits for the process to end. The page may
    // still finish its road when first asked: it is asked again.
    bool CloseInOrder(pid_t pid) {
        for (int attempt = 0; attempt < 12; ++attempt) {
            if (const std::optional<x_test::TopWindow> window = x.FindTitled(pid, kMainTitle))
                x.RequestClose(window->id);
            if (Eventually([&] { return !Alive(pid); }, 5s))
                return true;
        }
        return false;
    }

    TempDir dir;
    std::optional<PublisherFixture> publisher;
    platform::Environment environment;
    x_test::XDisplay x;
    std::vector<StandIn> seeders;
    std::deque<platform::Process> started;
    std::map<pid_t, std::vector<std::string>> seen;
    std::map<pid_t, fs::path> programs;
    std::vector<pid_t> followed;
};

TEST_F(LauncherProgramRoads, SelfUpdateRestartChain) {
    const std::string plain = TempDir::read(LAUNCHER_PROGRAM);
    ASSERT_FALSE(plain.empty());
    // Only a newer launcher replaces the running one: the same program built with a later version text.
    const std::string newer = TempDir::read(LAUNCHER_NEWER_PROGRAM);
    ASSERT_FALSE(newer.empty());
    publisher->StartServer();
    PublishLauncher(newer);
    PublishCurrentVersion();
    publisher->WriteLauncherConfig();
    WriteStartScript("Patching.handlers.OnUpdateLauncher([])");
    // The installed launcher runs as well as the served one but is not the same file.
    const fs::path installed = publisher->gameBin() / "Launcher.exe";
    WriteFile(installed, plain + std::string(64, '\x5a'));
    fs::permissions(installed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const std::string servedVersionFile = TempDir::read(publisher->mirror() / "bin/game.version");
    ASSERT_FALSE(servedVersionFile.empty());

    platform::Process& first = StartLauncher(installed);
    // The downloaded launcher replaces the installed one and starts it to remove the download.
    pid_t last = 0;
    ASSERT_TRUE(Follow([&] {
        for (const pid_t pid : followed)
            if (pid != first.id() && HasArgument(seen[pid], "/droptemp"))
                last = pid;
        return last != 0 && PageShownBy(last).has_value();
    })) << "launchers seen:\n"
        << Describe(followed, seen, programs);

    ASSERT_GE(followed.size(), 3u);
    EXPECT_EQ(followed.front(), first.id());
    const std::vector<std::string>& updating = seen[followed[1]];
    ASSERT_FALSE(updating.empty());
    EXPECT_TRUE(HasArgument(updating, "/update"));
    EXPECT_FALSE(HasArgument(updating, "/droptemp"));
    // The second runs the downloaded program from its own download folder.
    const fs::path temp = fs::canonical(publisher->patchesFolder() / "Temp");
    const fs::path downloaded = programs[followed[1]];
    EXPECT_EQ(downloaded.parent_path().parent_path().parent_path(), temp) << downloaded;
    EXPECT_EQ(downloaded.parent_path().parent_path().filename().string().rfind("LAU", 0), 0u) << downloaded;
    EXPECT_EQ(downloaded.filename(), "Launcher.exe");
    EXPECT_EQ(programs[last], fs::canonical(installed));
    EXPECT_FALSE(HasArgument(seen[last], "/update"));
    // Each launcher hands over and ends.
    EXPECT_TRUE(first.Wait(60s));
    EXPECT_TRUE(Eventually([&] { return !Alive(followed[1]); }, 60s));

    EXPECT_EQ(TempDir::read(installed), newer);
    EXPECT_EQ(TempDir::read(publisher->game() / "Profiles/game.version"), servedVersionFile);
    EXPECT_TRUE(Eventually(
        [&] {
            std::error_code error;
            for (const fs::directory_entry& entry : fs::directory_iterator(temp, error))
                if (entry.path().filename().string().rfind("LAU", 0) == 0)
                    return false;
            return true;
        },
        30s))
        << "the download folder is removed:\n"
        << Listing(temp) << "launchers seen:\n"
        << Describe(followed, seen, programs) << LogsOf(publisher->game());

    EXPECT_TRUE(PageShownBy(last).has_value());
    EXPECT_TRUE(CloseInOrder(last));
}

TEST_F(LauncherProgramRoads, RepairFromRip) {
    const std::string plain = TempDir::read(LAUNCHER_PROGRAM);
    ASSERT_FALSE(plain.empty());
    // The rip: the installed version's whole tree below a top folder of its own, from its seeder and
    // the mirror.
    const fs::path rip = publisher->mirror() / "Talvor";
    fs::create_directories(rip);
    for (const std::string& path : publisher->ReleaseFiles("1.0.0"))
        WriteFile(rip / path, publisher->ReleaseFile("1.0.0", path));
    publisher->StartServer();
    PublishLauncher(plain);
    testing_support::TorrentOptions torrent;
    torrent.trackerPort = publisher->port();
    torrent.pieceSize = 16384;
    publisher->WriteServed("rip/full.torrent", testing_support::MakeTorrent(rip, torrent));
    publisher->WriteServed("rip/game.version",
                           TempDir::read(publisher->release("1.0.0") / "Profiles/game.version"));
    seeders.push_back(
        StandIn::Start(testing_support::StandInPath("seeder"),
                       {"--torrent", (publisher->patchServerFolder() / "rip/full.torrent").string(), "--data",
                        publisher->mirror().string()}));
    // The history names the rip as "rip/full.torrent" and its version file as "rip/game.version".
    PublishCurrentVersion();
    publisher->WriteLauncherConfig();
    WriteStartScript("FullCheck.Begin(50)");
    const fs::path installed = publisher->gameBin() / "Launcher.exe";
    std::error_code linked;
    fs::create_hard_link(LAUNCHER_PROGRAM, installed, linked);
    if (linked)
        fs::copy_file(LAUNCHER_PROGRAM, installed, fs::copy_options::overwrite_existing);

    // One file damaged at its size, one missing; a file of the player's own in the patches folder.
    const std::string core = publisher->ReleaseFile("1.0.0", "Data/Core.dat");
    std::string damaged = core;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    WriteFile(publisher->game() / "Data/Core.dat", damaged);
    fs::remove(publisher->game() / "Data/Common.dat");
    const fs::path unrelated = publisher->patchesFolder() / "notes.txt";
    WriteFile(unrelated, "kept");

    platform::Process& launcher = StartLauncher(installed);
    ASSERT_TRUE(Eventually(
        [&] {
            return TempDir::read(publisher->game() / "Data/Core.dat") == core &&
                   TempDir::read(publisher->game() / "Data/Common.dat") ==
                       publisher->ReleaseFile("1.0.0", "Data/Common.dat");
        },
        240s))
        << "the damaged and missing files come back\n"
        << LogsOf(publisher->game());
    for (const std::string& path : publisher->ReleaseFiles("1.0.0"))
        EXPECT_EQ(TempDir::read(publisher->game() / path), publisher->ReleaseFile("1.0.0", path)) << path;
    EXPECT_EQ(TempDir::read(unrelated), "kept");
    EXPECT_EQ(TempDir::read(installed), plain);

    // The repair's outcome stands in a message over the page, in the launcher's own window.
    ASSERT_TRUE(Eventually([&] { return x.FindTitled(launcher.id(), kMainTitle).has_value(); }, 60s));
    EXPECT_TRUE(CloseInOrder(launcher.id()));
    ASSERT_TRUE(launcher.Wait(10s));
    EXPECT_EQ(launcher.ExitCode(), 0u);
}

} // namespace
