// The self-update road as a player takes it: the real launcher on a demo installation that holds the
// server's newest game version, while the server names a newer launcher (the same program built with
// a later version text). The player agrees to the update; the launcher downloads the newer one into
// its temporary folder and hands over to it ("/update"), which copies itself into bin and starts the
// installed launcher again ("/droptemp"), which removes the download and goes on to Play. Nothing but
// the launcher itself changes in bin. A launcher program that differs from the one the installation's
// signed version file records is a damaged file like any other: the repair road brings the server's.

#include "support/PlayerRig.h"
#include "support/ProgramWatch.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <algorithm>
#include <cstdlib>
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
using testing_support::PlayerRig;
using testing_support::TempDir;

bool Has(const std::vector<std::string>& arguments, const std::string& wanted) {
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

fs::path ProgramOf(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

// The download folders of the launcher's own download below the installation's temporary folder.
std::vector<std::string> DownloadsIn(const fs::path& temp) {
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp, error))
        found.push_back(entry.path().filename().string());
    return found;
}

TEST(SelfUpdateRoad, TheNewerLauncherEndsUpInBinAndItsDownloadGoes) {
    if (!PlayerRig::HasDisplay())
        GTEST_SKIP() << "no display";
    PlayerRig rig({"--installed", "1.0.2", "--newer-launcher"});
    const std::string newer =
        TempDir::read(fs::path(std::getenv("LAUNCHER_TEST_BINARY_DIR")) / "client/launcher/Launcher_newer");
    ASSERT_FALSE(newer.empty());
    const fs::path installed = rig.bin() / "Launcher.exe";
    ASSERT_NE(TempDir::read(installed), newer);
    const fs::path release = rig.publisher() / "site/mirror/bin";
    // What bin holds before: the update replaces the launcher in it and brings nothing else.
    const std::vector<std::string> binBefore = testing_support::ListFilesBelow(rig.bin());

    const pid_t first = rig.StartLauncher();
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnUpdateLauncher", 120s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("LauncherDownload.OnFinishFilesDownload", 120s)) << rig.Logs();
    const std::size_t handedOver = rig.probe().Count();

    // Every launcher of the road with the arguments it ran with, until the installed one, started
    // again, has checked the installation and offers Play.
    std::map<pid_t, std::vector<std::string>> seen;
    std::map<pid_t, fs::path> programs;
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (!rig.probe().WaitForEvent("FastCheck.OnSuccess", 50ms, handedOver)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the road did not reach Play" << rig.Logs();
        // Read again each time: a launcher just started shows its parent's program and arguments
        // until its own program takes over.
        for (const pid_t pid : rig.Launchers()) {
            std::vector<std::string> arguments = CommandLineOf(pid);
            if (!arguments.empty()) {
                seen[pid] = std::move(arguments);
                programs[pid] = ProgramOf(pid);
            }
        }
    }

    std::string launchers;
    for (const auto& [pid, arguments] : seen) {
        launchers += programs[pid].string();
        for (const std::string& argument : arguments)
            launchers += " [" + argument + "]";
        launchers += "\n";
    }
    const fs::path temp = fs::weakly_canonical(rig.installation() / "Patches/Temp");
    bool updater = false;
    bool restarted = false;
    for (const auto& [pid, arguments] : seen) {
        if (pid == first)
            continue;
        // The downloaded program, run from its own download folder below the temporary folder.
        if (Has(arguments, "/update"))
            updater = updater || programs[pid].parent_path().parent_path().parent_path() == temp;
        if (Has(arguments, "/droptemp"))
            restarted = restarted || programs[pid] == fs::canonical(installed);
    }
    EXPECT_TRUE(updater) << launchers;
    EXPECT_TRUE(restarted) << launchers;
    EXPECT_TRUE(rig.probe().WaitForEvent("LauncherUpdate.OnDeleteTempDir", 0s, handedOver)) << rig.Logs();

    EXPECT_EQ(TempDir::read(installed), newer);
    EXPECT_EQ(testing_support::ListFilesBelow(rig.bin()), binBefore) << "nothing else landed in bin";
    EXPECT_EQ(TempDir::read(rig.installation() / "Profiles/game.version"),
              TempDir::read(release / "game.version"));
    EXPECT_EQ(DownloadsIn(temp), std::vector<std::string>{})
        << "the download folder is removed; left: "
        << ::testing::PrintToString(testing_support::ListFilesBelow(temp));
    EXPECT_FALSE(fs::exists(rig.installation() / "Patches/Launcher.torrent"));
    EXPECT_EQ(rig.Launchers().size(), 1u) << launchers;
}

// After a self-update to a newer launcher, the player starts the build's launcher again (as the demo's
// plain start does, copying it over the updated one) while the server names the build's launcher once
// more: the installation's version file still records the newer program.
TEST(SelfUpdateRoad, ALauncherThatDiffersFromItsRecordIsRepaired) {
    if (!PlayerRig::HasDisplay())
        GTEST_SKIP() << "no display";
    PlayerRig rig({"--installed", "1.0.2", "--newer-launcher"});
    const fs::path versionFile = rig.installation() / "Profiles/game.version";
    // What the self-update to the newer launcher leaves in Profiles.
    fs::copy_file(rig.publisher() / "site/mirror/bin/game.version", versionFile,
                  fs::copy_options::overwrite_existing);
    rig.StartPublisher({"--installed", "1.0.2"});
    const fs::path installed = rig.bin() / "Launcher.exe";
    const fs::path served = rig.publisher() / "site/mirror/bin";
    ASSERT_EQ(TempDir::read(installed), TempDir::read(served / "Launcher.exe"));
    ASSERT_NE(TempDir::read(versionFile), TempDir::read(served / "game.version"));

    rig.StartLauncher();
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnFail", 120s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("FullCheck.OnStart", 60s)) << rig.Logs();
    // The check's last tick sends its final event right after the last progress.
    ASSERT_TRUE(rig.probe().WaitForEvent("FullCheck.OnProgress", 120s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().EventsNamed("FullCheck.OnSystemCrash").empty()) << rig.Logs();
    const std::optional<testing_support::PageEvent> listed =
        rig.probe().NextEvent("FullCheck.OnComplete", 60s);
    ASSERT_TRUE(listed) << rig.Logs();
    ASSERT_EQ(listed->items.size(), 4u) << listed->arguments;
    std::string name = listed->items[0];
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(name, "bin/Launcher.exe") << listed->arguments;

    // The repair road finds the program among the launcher's own files and offers its update, which
    // puts the server's launcher and version file in place; the launcher started after it checks the
    // installation whole.
    ASSERT_TRUE(rig.probe().WaitForEvent("Repair.OnLauncherRepair", 120s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("LauncherDownload.OnFinishFilesDownload", 120s)) << rig.Logs();
    const std::size_t handedOver = rig.probe().Count();
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s, handedOver)) << rig.Logs();
    EXPECT_TRUE(rig.probe().WaitForEvent("LauncherUpdate.OnDeleteTempDir", 0s, handedOver)) << rig.Logs();
    EXPECT_EQ(TempDir::read(installed), TempDir::read(served / "Launcher.exe"));
    EXPECT_EQ(TempDir::read(versionFile), TempDir::read(served / "game.version"));
}

// A self-update killed between its two renames: the version file of the newer launcher is in place, the
// program is still the old one. The next start offers the update again; the player declines it and
// presses Play, which checks the installation, meets the mismatch and takes the repair road to the
// newer launcher.
TEST(SelfUpdateRoad, ADeclinedUpdateAfterAnInterruptedOneLeadsThroughPlayToTheRepair) {
    if (!PlayerRig::HasDisplay())
        GTEST_SKIP() << "no display";
    PlayerRig rig({"--installed", "1.0.2", "--newer-launcher"});
    const fs::path served = rig.publisher() / "site/mirror/bin";
    const fs::path versionFile = rig.installation() / "Profiles/game.version";
    fs::copy_file(served / "game.version", versionFile, fs::copy_options::overwrite_existing);
    const fs::path installed = rig.bin() / "Launcher.exe";
    ASSERT_NE(TempDir::read(installed), TempDir::read(served / "Launcher.exe"));

    rig.StartLauncher();
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnUpdateLauncher", 120s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-cancel")) << rig.Logs();
    const std::size_t declined = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#btnPlay")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnFail", 60s, declined)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("Repair.OnLauncherRepair", 120s, declined)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("LauncherDownload.OnFinishFilesDownload", 120s, declined))
        << rig.Logs();
    const std::size_t handedOver = rig.probe().Count();
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s, handedOver)) << rig.Logs();
    EXPECT_EQ(TempDir::read(installed), TempDir::read(served / "Launcher.exe"));
    EXPECT_EQ(TempDir::read(versionFile), TempDir::read(served / "game.version"));
}

} // namespace
