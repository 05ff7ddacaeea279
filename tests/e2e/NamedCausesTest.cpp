// Faults whose cause the launcher can see, and must name to the player, as the real program meets them
// on the demo installation: the installation on a disk that fills up before the player installs the
// patches, a folder of the installation that belongs to another user when the patches are to be handed
// to the applier, while the applier works, or when the repair puts a file back. The launcher runs as a
// player's account (the tests run as root, who may write anything): a folder of another user is closed
// to it. Only the page's own buttons are pressed; what the page shows is read from it.

#include "support/PlayerRig.h"
#include "support/PlayerRights.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PageEvent;
using testing_support::PageProbe;
using testing_support::PlayerRig;
using testing_support::StandInPath;
using testing_support::TempDir;

constexpr const char* kFirstVersion = "1.0.0";

std::vector<std::string> AsPlayer() {
    return {StandInPath("player_account").string(), "--"};
}

std::uintmax_t BytesBelow(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

// The message box as the player reads it: it begins with the text of `key`.
void ExpectBoxStartingWith(PlayerRig& rig, const char* key) {
    const std::optional<std::string> text = rig.probe().Text("#msgText");
    ASSERT_TRUE(text) << "no message box" << rig.Logs();
    const std::string expected = PageProbe::LocaleText("rus", key);
    ASSERT_FALSE(expected.empty()) << key;
    EXPECT_EQ(text->rfind(expected, 0), 0u) << *text;
}

// The player agrees to the patches, and the download completes.
void DownloadThePatches(PlayerRig& rig) {
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnAnswer", 60s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnDownloadComplete", 120s)) << rig.Logs();
}

class NamedCauses : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PlayerRig::HasDisplay())
            GTEST_SKIP() << "no display";
        if (!testing_support::PlayerRights().active())
            GTEST_SKIP() << "playing a player's account needs root";
    }
};

// The installation lies on a small disk that another program fills while the download ends: when the
// player agrees to install, the launcher says the disk is full and how much room the update needs,
// rather than that the folder is not writable, and hands nothing over.
TEST_F(NamedCauses, ADiskFullWhenThePlayerInstallsIsToldWithTheRoomNeeded) {
    PlayerRig rig;
    const std::uintmax_t size =
        BytesBelow(rig.installation()) + 2 * BytesBelow(rig.publisher() / "site/mirror") + (8u << 20);
    const pid_t launcher =
        rig.StartLauncher({}, {StandInPath("small_disk").string(), "--folder", rig.installation().string(),
                               "--size", std::to_string(size), "--keep", "--"});
    // The launcher's own view of its installation, on the small disk.
    const fs::path inside =
        fs::path("/proc") / std::to_string(launcher) / "root" / rig.installation().relative_path();
    DownloadThePatches(rig);
    const std::string versionFile = TempDir::read(inside / "Profiles/game.version");
    {
        std::ofstream filler(inside / "filler", std::ios::binary);
        const std::string block(65536, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    const std::size_t from = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();

    const std::optional<PageEvent> full = rig.probe().NextEvent("Launcher.OnDiskSpaceError", 60s, from);
    ASSERT_TRUE(full) << rig.Logs();
    ASSERT_EQ(full->items.size(), 1u) << full->arguments;
    EXPECT_GT(std::stoull(full->items[0]), 0u);
    EXPECT_TRUE(rig.probe().EventsNamed("Launcher.OnAccessRightsError").empty()) << rig.Logs();
    ExpectBoxStartingWith(rig, "DiskSpaceNeededMsg");
    EXPECT_FALSE(fs::exists(inside / "bin/upkeeper-runs.log")) << "nothing was handed to the applier";
    EXPECT_FALSE(fs::exists(inside / "Patches/patching.cmd"));
    EXPECT_EQ(TempDir::read(inside / "Profiles/game.version"), versionFile);
}

// "Data" belongs to another user: the applier would stop midway and leave the installation
// half-patched. The launcher names the folder instead of handing the patches over.
TEST_F(NamedCauses, AFolderOfAnotherUserIsNamedBeforeTheHandOver) {
    PlayerRig rig;
    ASSERT_TRUE(testing_support::GiveToOtherUser(rig.installation() / "Data"));
    rig.StartLauncher({}, AsPlayer());
    DownloadThePatches(rig);
    const std::size_t from = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();

    const std::optional<PageEvent> closed = rig.probe().NextEvent("Launcher.OnAccessRightsError", 60s, from);
    ASSERT_TRUE(closed) << rig.Logs();
    EXPECT_EQ(closed->items, std::vector<std::string>{(rig.installation() / "Data").string()});
    ExpectBoxStartingWith(rig, "FoldersNotWritableMsg");
    EXPECT_FALSE(fs::exists(rig.bin() / "upkeeper-runs.log")) << "nothing was handed to the applier";
    EXPECT_EQ(rig.installedVersion(), kFirstVersion);
}

// "Data/Optional" and what it holds become another user's while the applier runs (after every look the
// launcher could take before the hand-over): the applier stops midway, with some files patched and the
// old version file in place, and no launcher comes back. The next start does not offer the same patches
// as if nothing had happened: the page says that the update could not be applied, names the folder, and
// offers the repair, whose full check lists the half-patched files.
TEST_F(NamedCauses, AnApplierThatStopsMidwayIsToldAtTheNextStartWithTheRepairOffered) {
    PlayerRig rig;
    const fs::path closed = rig.installation() / "Data/Optional";
    const std::string core = TempDir::read(rig.installation() / "Data/Core.dat");
    std::ofstream(rig.bin() / "upkeeper-hold").flush();
    rig.StartLauncher({}, AsPlayer());
    DownloadThePatches(rig);
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.WaitForNoLauncher(60s)) << rig.Logs();
    const auto started = std::chrono::steady_clock::now();
    while (!fs::exists(rig.bin() / "upkeeper-runs.log") && std::chrono::steady_clock::now() - started < 60s)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(rig.bin() / "upkeeper-runs.log")) << "nothing was handed over" << rig.Logs();
    for (const fs::directory_entry& entry : fs::directory_iterator(closed))
        ASSERT_TRUE(testing_support::GiveToOtherUser(entry.path()));
    ASSERT_TRUE(testing_support::GiveToOtherUser(closed));
    fs::remove(rig.bin() / "upkeeper-hold");
    while (!rig.RunProcesses().empty() && std::chrono::steady_clock::now() - started < 120s)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(rig.RunProcesses().empty()) << "the applier did not end" << rig.Logs();
    ASSERT_EQ(rig.installedVersion(), kFirstVersion);
    ASSERT_NE(TempDir::read(rig.installation() / "Data/Core.dat"), core)
        << "the applier stopped before it began";

    const std::size_t from = rig.probe().Count();
    rig.StartLauncher({}, AsPlayer());
    const std::optional<PageEvent> told = rig.probe().NextEvent("InitialCheck.OnUpdateNotApplied", 60s, from);
    ASSERT_TRUE(told) << rig.Logs();
    EXPECT_EQ(told->items, (std::vector<std::string>{rig.serverVersion(), "rights", closed.string()}));
    ExpectBoxStartingWith(rig, "updateNotAppliedMsg");
    EXPECT_EQ(rig.probe().Text("#msgBtn-ok"), PageProbe::LocaleText("rus", "btn_Repair"));
    EXPECT_EQ(rig.probe().Text("#msgBtn-cancel"), PageProbe::LocaleText("rus", "btn_Update"));
    EXPECT_EQ(TempDir::read(rig.installation() / "Personal/version.floor").find("handed_over"),
              std::string::npos)
        << "told once";

    const std::size_t repair = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    const std::optional<PageEvent> listed = rig.probe().NextEvent("FullCheck.OnComplete", 120s, repair);
    ASSERT_TRUE(listed) << rig.Logs();
    ASSERT_EQ(listed->items.size() % 4, 0u) << listed->arguments;
    bool coreListed = false;
    for (std::size_t i = 0; i < listed->items.size(); i += 4)
        coreListed = coreListed || listed->items[i].find("Core.dat") != std::string::npos;
    EXPECT_TRUE(coreListed) << listed->arguments;
}

// A damaged file whose folder belongs to another user: the repair cannot put it back, and no program
// the player could close is to blame. The page names the file, and asks nothing.
TEST_F(NamedCauses, ARepairThatCannotWriteAFileNamesIt) {
    PlayerRig rig({"--installed", "1.0.2"});
    rig.StartLauncher({}, AsPlayer());
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s)) << rig.Logs();
    const fs::path damaged = rig.installation() / "Data/Core.dat";
    std::string bytes = TempDir::read(damaged);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(testing_support::GiveToOtherUser(damaged.parent_path()));

    const std::size_t from = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#tab-ripfiles")) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    const std::optional<PageEvent> failed = rig.probe().NextEvent("Repair.OnFail", 180s, from);
    ASSERT_TRUE(failed) << rig.Logs();
    ASSERT_GE(failed->items.size(), 2u) << failed->arguments;
    EXPECT_EQ(failed->items[0], "3") << failed->arguments;
    EXPECT_EQ(fs::path(failed->items[1]), damaged) << failed->arguments;
    EXPECT_TRUE(rig.probe().EventsNamed("Repair.OnLockedFile").empty()) << rig.Logs();
    ExpectBoxStartingWith(rig, "repairNotWritableMsg");
    EXPECT_EQ(TempDir::read(damaged), bytes) << "the file is left as it was";
}

} // namespace
