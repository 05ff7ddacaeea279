// Faults on the normal road, one table: the real launcher on the demo installation one road behind
// its server, driven as a player drives it (the page's own buttons), while something goes wrong
// during or around the patch download. Each row checks what the page shows and what is on disk
// afterwards; where a later start must finish the road, it does, and the installation then equals
// the server's newest version byte for byte.

#include "support/PlayerRig.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PageEvent;
using testing_support::PageProbe;
using testing_support::PlayerRig;

constexpr const char* kFirstVersion = "1.0.0";
// The patches come from the mirror alone, at a pace that brings each in about this many seconds, so
// that a fault can strike in the middle of them. The pace is sized from the patches this build made: a
// build's applier stand-in travels with each patch, and a sanitizer build's is many times larger.
const std::vector<std::string> kSlowMirror = {"--no-seeders", "--pace", "5"};
// Slower still: the download lasts long enough to be cut after much of it, and what is left takes
// several reports, the first of which shows far less for a start that began afresh than for one that
// goes on.
const std::vector<std::string> kSlowerMirror = {"--no-seeders", "--pace", "16"};
// A small disk for the patches: less free than the launcher wants after a failed write (4 MiB), and
// filled up during the download.
constexpr std::uintmax_t kSmallDisk = 2 * 1024 * 1024;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).generic_string());
    return files;
}

// Empty when the installation holds exactly `version`'s files (every file of that release, byte for
// byte, and none that only another release has); otherwise what differs. `skip` is left out.
std::string DifferenceFrom(const PlayerRig& rig, const std::string& version, const std::string& skip) {
    std::string difference;
    const std::vector<std::string> own = FilesBelow(rig.release(version));
    for (const std::string& file : own)
        if (file != skip && ReadBytes(rig.installation() / file) != ReadBytes(rig.release(version) / file))
            difference += " " + file + " differs;";
    for (const fs::directory_entry& other : fs::directory_iterator(rig.publisher() / "releases"))
        for (const std::string& file : FilesBelow(other.path()))
            if (std::find(own.begin(), own.end(), file) == own.end() && fs::exists(rig.installation() / file))
                difference += " " + file + " of " + other.path().filename().string() + " is there;";
    return difference;
}

bool ApplierRan(const PlayerRig& rig) {
    return fs::exists(rig.bin() / "upkeeper-runs.log");
}

// A progress report of the download with at least `share` of the bytes in (some, when 0) and some
// still missing.
std::optional<PageEvent> PartialProgress(PageProbe& probe, double share, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t from = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !probe.NextEvent("Downloader.OnProgress", left, from))
            return std::nullopt;
        const std::vector<PageEvent> all = probe.Events();
        for (; from < all.size(); ++from) {
            const PageEvent& event = all[from];
            if (event.name != "Downloader.OnProgress" || event.items.size() < 3)
                continue;
            const double loaded = std::stod(event.items[1]);
            const double total = std::stod(event.items[2]);
            if (loaded > 0 && loaded >= share * total && loaded < total)
                return event;
        }
    }
}

// The player agrees to the patch question, as soon as the page asks it.
void AcceptThePatches(PlayerRig& rig, std::size_t from) {
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnAnswer", 60s, from)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnDownloadStart", 60s, from)) << rig.Logs();
}

// The player closes the box the fault left open, then the window, and confirms when the page asks
// (after an error the page closes at once).
void CloseTheLauncher(PlayerRig& rig) {
    if (rig.probe().Text("#msgOverlay", 5s)) {
        ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    }
    ASSERT_TRUE(rig.probe().Press("#winClose")) << rig.Logs();
    // The launcher may take its time to end (its downloads stop first): the question, if any, is
    // answered once it shows.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool confirmed = false;
    while (!rig.WaitForNoLauncher(1s)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the launcher does not end" << rig.Logs();
        if (!confirmed && rig.probe().Text("#msgBtn-ok", 2s))
            confirmed = rig.probe().Press("#msgBtn-ok", 2s);
    }
}

// A start that runs the whole road: the patches, the hand-over to the applier, the launcher started
// again by it, the fast check; the installation then holds the server's version.
void FinishTheRoad(PlayerRig& rig) {
    const std::size_t from = rig.probe().Count();
    rig.StartLauncher();
    AcceptThePatches(rig, from);
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnDownloadComplete", 120s, from)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s, from)) << rig.Logs();
    EXPECT_TRUE(ApplierRan(rig));
    EXPECT_EQ(rig.installedVersion(), rig.serverVersion());
    EXPECT_EQ(DifferenceFrom(rig, rig.serverVersion(), ""), "") << rig.Logs();
}

// A fault's row. The road runs to the patch download (the player accepts the patches) unless the
// fault is there before it.
struct Fault {
    const char* name = nullptr;
    std::vector<std::string> publisher = {}; // demo_publisher's arguments
    // Before the launcher starts.
    std::function<void(PlayerRig&)> prepare = nullptr;
    // The launcher runs with its patches folder on a small disk.
    bool smallDisk = false;
    // The player accepts the patches when the page offers them.
    bool downloads = true;
    // Strikes once the download is partly done, at least `strikeAt` of it (`progress`, the report
    // that shows it).
    std::function<void(PlayerRig&, pid_t launcher, const PageEvent& progress)> strike = nullptr;
    double strikeAt = 0;
    // What the player then sees: the page event, and what the page shows with it. None: the
    // launcher is gone.
    const char* seen = nullptr;
    std::function<void(PlayerRig&, const PageEvent&)> check = nullptr;
    // The version the installation holds afterwards, all of it, but for `changed`.
    const char* after = kFirstVersion;
    const char* changed = nullptr;
    // A later start, after the player closed the launcher: finishes the road, and checks it.
    std::function<void(PlayerRig&, const std::optional<PageEvent>& progress)> laterStart = nullptr;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class NormalRoadFaults : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        if (!PlayerRig::HasDisplay())
            GTEST_SKIP() << "no display";
    }
};

TEST_P(NormalRoadFaults, ThePlayerSeesItAndTheInstallationStaysWhole) {
    const Fault& fault = GetParam();
    PlayerRig rig(fault.publisher);
    if (fault.prepare)
        fault.prepare(rig);
    std::vector<std::string> wrapper;
    if (fault.smallDisk)
        wrapper = {testing_support::StandInPath("small_disk").string(),
                   "--folder",
                   (rig.installation() / "Patches").string(),
                   "--size",
                   std::to_string(kSmallDisk),
                   "--"};
    const pid_t launcher = rig.StartLauncher({}, wrapper);
    if (fault.downloads)
        AcceptThePatches(rig, 0);
    std::optional<PageEvent> progress;
    if (fault.strike) {
        progress = PartialProgress(rig.probe(), fault.strikeAt, 60s);
        ASSERT_TRUE(progress) << "no progress in the middle of the download" << rig.Logs();
        fault.strike(rig, launcher, *progress);
    }
    if (fault.seen) {
        const std::optional<PageEvent> seen = rig.probe().NextEvent(fault.seen, 90s);
        ASSERT_TRUE(seen) << fault.seen << " never reached the page" << rig.Logs();
        fault.check(rig, *seen);
        CloseTheLauncher(rig);
    } else {
        ASSERT_TRUE(rig.WaitForNoLauncher(30s)) << rig.Logs();
    }

    EXPECT_FALSE(ApplierRan(rig)) << "nothing was handed to the applier";
    EXPECT_EQ(DifferenceFrom(rig, fault.after, fault.changed ? fault.changed : ""), "")
        << "the installation is left as it was" << rig.Logs();
    if (fault.laterStart)
        fault.laterStart(rig, progress);
}

// Bytes in the middle of each file of the patch to `version` on the mirror, turned over: the
// torrent's pieces no longer match their hashes.
void SpoilPatch(PlayerRig& rig, const std::string& version) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(rig.publisher() / "site/mirror" / version)) {
        std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        const auto size = fs::file_size(entry.path());
        for (std::uintmax_t at = 0; at < size; at += 4096) {
            file.seekg(std::streamoff(at));
            const char byte = char(file.get());
            file.seekp(std::streamoff(at));
            file.put(char(~byte));
        }
    }
}

// The installation at the server's version, with its version file's signature damaged.
void DamageSignature(PlayerRig& rig) {
    const std::string newest = rig.serverVersion();
    for (const std::string& file : FilesBelow(rig.release(newest)))
        fs::copy_file(rig.release(newest) / file, rig.installation() / file,
                      fs::copy_options::overwrite_existing);
    for (const std::string& file : FilesBelow(rig.release(kFirstVersion)))
        if (!fs::exists(rig.release(newest) / file))
            fs::remove(rig.installation() / file);
    std::fstream file(rig.installation() / "Profiles/game.version",
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(-1, std::ios::end);
    const char last = char(file.get());
    file.seekp(-1, std::ios::end);
    file.put(char(last ^ 0x5A));
}

// Fills the launcher's nearly full disk, as another program might while the download runs: the
// small file system is reached through the launcher's own view of the files.
void FillTheDisk(PlayerRig& rig, pid_t launcher) {
    const fs::path patches = fs::path("/proc") / std::to_string(launcher) / "root" /
                             rig.installation().relative_path() / "Patches";
    std::ofstream filler(patches / "filler", std::ios::binary);
    const std::string block(65536, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
}

// The message box the page shows, as the player reads it.
void ExpectBox(PlayerRig& rig, const char* textKey) {
    const std::optional<std::string> text = rig.probe().Text("#msgText");
    ASSERT_TRUE(text) << "no message box" << rig.Logs();
    EXPECT_EQ(*text, PageProbe::LocaleText("rus", textKey)) << rig.Logs();
}

const Fault kFaults[] = {
    {.name = "ServerStopsInTheMiddleOfTheDownload",
     .publisher = kSlowMirror,
     .strike = [](PlayerRig& rig, pid_t, const PageEvent&) { rig.StopPublisher(); },
     .seen = "Downloader.OnPeersLost",
     .check =
         [](PlayerRig& rig, const PageEvent&) {
             // The player opens the peers view: the download searches for peers in vain.
             ASSERT_TRUE(rig.probe().Press("#btnPeers"));
             const std::optional<std::string> state = rig.probe().Text("#peersState");
             ASSERT_TRUE(state) << rig.Logs();
             EXPECT_NE(state->find(PageProbe::LocaleText("rus", "connectionSearchMsg")), std::string::npos)
                 << *state;
             EXPECT_FALSE(rig.probe().WaitForEvent("Patching.OnDownloadComplete", 0s));
         },
     .laterStart =
         [](PlayerRig& rig, const std::optional<PageEvent>&) {
             rig.StartPublisher();
             FinishTheRoad(rig);
         }},
    {.name = "PatchDataFailsItsHashes",
     .publisher = {"--no-seeders"},
     .prepare = [](PlayerRig& rig) { SpoilPatch(rig, "1.0.1"); },
     .seen = "Downloader.OnPeersLost",
     .check =
         [](PlayerRig& rig, const PageEvent&) {
             // The good patch is in, the spoilt one never: the download stands short of its end.
             const std::vector<PageEvent> progress = rig.probe().EventsNamed("Downloader.OnProgress");
             ASSERT_FALSE(progress.empty()) << rig.Logs();
             EXPECT_LT(std::stod(progress.back().items.at(1)), std::stod(progress.back().items.at(2)));
             EXPECT_FALSE(rig.probe().WaitForEvent("Patching.OnDownloadComplete", 0s)) << rig.Logs();
         }},
    // A version file that fails its signature is not loaded at all: the check at the start finds no
    // version, and the full check asks the fast check's question.
    {.name = "VersionFileWithABadSignature",
     .prepare = DamageSignature,
     .downloads = false,
     .seen = "FullCheck.OnFailGameVersion",
     .check =
         [](PlayerRig& rig, const PageEvent&) {
             ExpectBox(rig, "FastCheckFailMsg");
             // The repair road: OK asks the server for the complete version.
             const std::size_t from = rig.probe().Count();
             ASSERT_TRUE(rig.probe().Press("#msgBtn-ok"));
             EXPECT_TRUE(rig.probe().WaitForEvent("Repair.OnRequest", 60s, from)) << rig.Logs();
             EXPECT_NE(ReadBytes(rig.installation() / "Profiles/game.version"),
                       ReadBytes(rig.release("1.0.2") / "Profiles/game.version"))
                 << "the damaged file is left for the repair";
         },
     .after = "1.0.2",
     .changed = "Profiles/game.version"},
    {.name = "DiskFullDuringTheDownload",
     .publisher = kSlowMirror,
     .smallDisk = true,
     .strike = [](PlayerRig& rig, pid_t launcher, const PageEvent&) { FillTheDisk(rig, launcher); },
     .seen = "Launcher.OnDiskSpaceError",
     .check = [](PlayerRig& rig, const PageEvent&) { ExpectBox(rig, "DiskSpaceError"); }},
    {.name = "LauncherKilledDuringTheDownload",
     .publisher = kSlowerMirror,
     .strike = [](PlayerRig& rig, pid_t, const PageEvent&) { rig.SignalRun(SIGKILL); },
     .strikeAt = 0.4,
     .laterStart =
         [](PlayerRig& rig, const std::optional<PageEvent>& progress) {
             const std::size_t from = rig.probe().Count();
             FinishTheRoad(rig);
             // The download went on from what the killed launcher had.
             const std::optional<PageEvent> first = rig.probe().NextEvent("Downloader.OnProgress", 0s, from);
             ASSERT_TRUE(first && progress) << rig.Logs();
             EXPECT_GE(std::stod(first->items.at(1)), std::stod(progress->items.at(1))) << rig.Logs();
         }},
};

INSTANTIATE_TEST_SUITE_P(Faults, NormalRoadFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
