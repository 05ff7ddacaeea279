// A hostile publisher's server, one table: the real launcher on the demo installation while the site
// is rewritten as a hostile server would rewrite it. Such a server controls every byte it serves
// without a signature (the .xdb documents, the .torrent files, the patch, rip and launcher data, the
// portal loader) and may replay the publisher's own older signed files, but it cannot sign. Each row
// drives the launcher as a player does (the page's own buttons) and checks the outcome: what the
// installation holds afterwards, byte for byte; that nothing the server slipped in ran; that no
// success reaches the page over wrong bytes; and that the launcher still starts afterwards.

#include "support/PlayerRig.h"
#include "support/ProgramWatch.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PageEvent;
using testing_support::PlayerRig;
using testing_support::TempDir;

using Files = std::map<std::string, std::string>; // '/'-separated path below the installation -> bytes

constexpr const char* kNewest = "1.0.2";
// The publisher's site below its folder (tests/demo/DemoContent.h).
constexpr const char* kPatchSite = "site/patch";
constexpr const char* kRipFolder = "site/mirror/Talvor-rip";
constexpr const char* kLauncherRelease = "site/mirror/bin";
// The portal client's loader: the launcher asks this host of the publisher for it, on port 80, and keeps
// it below the installation (string table entries 177, 179 and 181).
constexpr const char* kLoaderHost = "download.talvor-online.example";
constexpr const char* kLoaderName = "NTalvorLoader.exe";
constexpr const char* kLoaderFolder = "-gup-";

fs::path BuildFolder() {
    return std::getenv("LAUNCHER_TEST_BINARY_DIR");
}

void WriteBytes(const fs::path& file, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(file, mode);
}

// The text of a served document with `from` replaced by `to` (which must be there).
void RewriteServed(PlayerRig& rig, const std::string& document, const std::string& from,
                   const std::string& to) {
    const fs::path file = rig.publisher() / kPatchSite / document;
    std::string text = TempDir::read(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << document << " holds no " << from << ":\n" << text;
    text.replace(at, from.size(), to);
    WriteBytes(file, text);
}

// A torrent of `content` (below the mirror) naming the server's tracker and mirror, as its own do.
std::string ServedTorrent(PlayerRig& rig, const fs::path& content) {
    testing_support::TorrentOptions options = testing_support::TrackedBy(rig.serverPort());
    options.webSeeds.push_back("http://127.0.0.1:" + std::to_string(rig.serverPort()) + "/mirror/");
    return testing_support::MakeTorrent(content, options);
}

// Where every program the server slipped in writes its name and arguments, should it ever run.
fs::path HostileLog(const PlayerRig& rig) {
    return rig.root() / "hostile-runs.log";
}

// A program of the server's own: a script that only leaves its mark.
std::string HostileProgram(const PlayerRig& rig, const std::string& name) {
    return "#!/bin/sh\necho \"" + name + " $*\" >> '" + HostileLog(rig).string() + "'\n";
}

// Every file of the installation a road may not change unasked: all but the launcher's own working
// folders (logs, settings, downloads), the probe's page script and the marks of the game stand-in.
Files InstalledFiles(const PlayerRig& rig) {
    Files files;
    for (const std::string& path : testing_support::ListFilesBelow(rig.installation())) {
        if (path.rfind("Personal/", 0) == 0 || path.rfind("Patches/", 0) == 0 ||
            path.rfind("bin/Resources/", 0) == 0 ||
            (path.rfind("bin/RAdizo.", 0) == 0 && path != "bin/RAdizo.exe"))
            continue;
        files[path] = TempDir::read(rig.installation() / path);
    }
    return files;
}

// What differs between two views of the installation; empty when nothing does.
std::string Changes(const Files& before, const Files& after) {
    std::string changes;
    for (const auto& [path, bytes] : before) {
        const auto found = after.find(path);
        if (found == after.end())
            changes += " " + path + " is gone;";
        else if (found->second != bytes)
            changes += " " + path + " differs;";
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path))
            changes += " " + path + " appeared;";
    return changes;
}

// Empty when the installation holds exactly `version`'s game files, byte for byte, and none that only
// another release has; otherwise what differs.
std::string DifferenceFrom(const PlayerRig& rig, const std::string& version) {
    std::string difference;
    const std::vector<std::string> own = testing_support::ListFilesBelow(rig.release(version));
    for (const std::string& file : own)
        if (TempDir::read(rig.installation() / file) != TempDir::read(rig.release(version) / file))
            difference += " " + file + " differs;";
    for (const fs::directory_entry& other : fs::directory_iterator(rig.publisher() / "releases"))
        for (const std::string& file : testing_support::ListFilesBelow(other.path()))
            if (std::find(own.begin(), own.end(), file) == own.end() && fs::exists(rig.installation() / file))
                difference += " " + file + " of " + other.path().filename().string() + " is there;";
    return difference;
}

// The first of `names` to reach the page from index `from` on, within `limit`.
std::optional<PageEvent> FirstOf(PlayerRig& rig, const std::vector<std::string>& names,
                                 std::chrono::milliseconds limit, std::size_t from) {
    std::optional<PageEvent> found;
    testing_support::Eventually(
        [&] {
            const std::vector<PageEvent> events = rig.probe().Events();
            for (std::size_t i = from; i < events.size() && !found; ++i)
                if (std::find(names.begin(), names.end(), events[i].name) != names.end())
                    found = events[i];
            return found.has_value();
        },
        limit);
    return found;
}

// A list of files as the page gets it (four texts each: path, size, state, index), by '/'-path.
std::map<std::string, int> ListedStates(const PageEvent& event, std::size_t first = 0) {
    std::map<std::string, int> states;
    for (std::size_t i = first; i + 2 < event.items.size(); i += 4) {
        std::string path = event.items[i];
        std::replace(path.begin(), path.end(), '\\', '/');
        states[path] = std::atoi(event.items[i + 2].c_str());
    }
    return states;
}

// ---- the portal loader's site ----

// A detached signature of `bytes` as the publisher's tool makes one (RSA-PSS with SHA-256), but with
// a key pair of its own: the server cannot sign with the publisher's key, only with another.
std::string SignWithAnotherKey(const std::string& bytes) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* settings = nullptr;
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), &settings, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(settings, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(settings, 32) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data, bytes.size()) != 1)
        return {};
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                       bytes.size()) != 1)
        return {};
    signature.resize(length);
    return signature;
}

// Where the loader and its signature are served: the publisher's own site, which its update server
// serves as well as the loader's host below, so that the row holds whichever of them the launcher asks.
fs::path LoaderSite(const PlayerRig& rig) {
    return rig.publisher() / "site";
}

// The loader's host, as a hostile server on the way answers for it: the host's name leads to 127.0.0.1
// through a hosts file of the test thread's own mount namespace (which the launchers it starts share),
// and an update server answers on port 80 of the run's own network from `site`. False when the rights
// for either are missing.
bool AnswerForTheLoaderHost(PlayerRig& rig, const fs::path& site,
                            std::vector<testing_support::StandIn>& servers) {
    if (!rig.isolated()) {
        std::fprintf(stderr, "no network of the run's own\n");
        return false;
    }
    // The namespace stays the thread's after the row: an earlier row's file, gone with its rig, is taken
    // off again before this row's goes on.
    static bool bound = false;
    const fs::path hosts = rig.root() / "hosts";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        (bound && ::umount2("/etc/hosts", MNT_DETACH) != 0)) {
        std::perror("a mount namespace of the run's own");
        return false;
    }
    bound = false;
    WriteBytes(hosts, TempDir::read("/etc/hosts") + "\n127.0.0.1 " + kLoaderHost + "\n");
    if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
        std::perror("a hosts file of the run's own");
        return false;
    }
    bound = true;
    servers.push_back(testing_support::StandIn::Start(testing_support::StandInPath("update_server"),
                                                      {"--root", site.string(), "--port", "80"}));
    return true;
}

// The portal advert on, as the server's settings override may turn it, and the advert's page standing in
// for the publisher's web page: the launcher's locale names that page by an address no test can serve,
// so the page's own locale scripts are installed with the advert's address replaced by a page that
// reports its load the way the publisher's page does. The page then offers the portal client's start.
void TurnTheAdvertOn(PlayerRig& rig) {
    RewriteServed(rig, "GlobalCFG.xdb", "<settings>",
                  "<settings><Item><name>sys_pz_transition</name><type>1</type><values><Item>"
                  "<max_percent>100</max_percent><value>2</value></Item></values></Item>");
    const std::string advert = "data:text/html,<script>location.href=\"app:7835@pzadv\"</script><!--";
    for (const char* locale : {"rus", "eng"}) {
        const std::string script = std::string("js/locale/") + locale + ".js";
        std::string text = TempDir::read(fs::path(PAGE_SOURCE_FOLDER) / script);
        const std::size_t key = text.find("pzAdvURL: '");
        ASSERT_NE(key, std::string::npos) << script;
        const std::size_t from = key + std::string("pzAdvURL: '").size();
        text.replace(from, text.find('\'', from) - from, advert);
        WriteBytes(rig.bin() / "Resources/HTMLResources" / script, text);
    }
}

// The player starts the portal client from the advert's panel and agrees to install it; the loader is
// then downloaded. Whatever the launcher does with it, the row sees: when it calls the download
// complete, the install step follows on the page's own command and runs the loader.
void InstallThePortalClient(PlayerRig& rig) {
    ASSERT_TRUE(rig.probe().WaitForEvent("Launcher.OnFrameLoad", 60s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#btnPZStart")) << rig.Logs();
    const std::optional<PageEvent> state = rig.probe().NextEvent("SysPZRun.OnStartStateError", 60s);
    ASSERT_TRUE(state) << rig.Logs();
    ASSERT_EQ(state->arguments, "2") << "the portal client is not installed" << rig.Logs();
    const std::size_t from = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    const std::optional<PageEvent> ended =
        FirstOf(rig,
                {"SysPZDownload.OnComplete", "SysPZDownload.OnServerError", "SysPZDownload.OnLogicError",
                 "Launcher.OnAccessRightsError", "Launcher.OnDiskSpaceError"},
                60s, from);
    ASSERT_TRUE(ended) << "the loader's download did not end" << rig.Logs();
    if (ended->name == "SysPZDownload.OnComplete")
        testing_support::Eventually([&] { return fs::exists(HostileLog(rig)); }, 20s);
    EXPECT_TRUE(ended->name == "SysPZDownload.OnServerError" || ended->name == "SysPZDownload.OnLogicError")
        << "the download ends with its error, not " << ended->name << rig.Logs();
    const fs::path loader = rig.installation() / kLoaderFolder / kLoaderName;
    std::error_code error;
    const fs::perms mode = fs::status(loader, error).permissions();
    EXPECT_TRUE(error || (mode & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) ==
                             fs::perms::none)
        << "the loader was made executable";
    EXPECT_FALSE(fs::exists(loader.string() + ".part")) << "the part file is removed";
}

// ---- the player's side of each road ----

// The self-update as the player takes it: OK to the launcher's update question, then whatever follows,
// until the download is refused or a launcher checks the installation again. When Play is then
// offered, the player presses it, so that whatever the update brought into bin would run.
void TakeTheLauncherUpdate(PlayerRig& rig) {
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnUpdateLauncher", 120s)) << rig.Logs();
    const std::size_t from = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    const std::optional<PageEvent> settled =
        FirstOf(rig,
                {"LauncherDownload.OnTorrentError", "LauncherUpdate.OnNotUpdated", "FastCheck.OnSuccess",
                 "Patching.OnAnswer", "FullCheck.OnComplete", "FullCheck.OnFailGameVersion"},
                180s, from);
    ASSERT_TRUE(settled) << "the update neither ended nor was refused" << rig.Logs();
    if (settled->name == "FastCheck.OnSuccess") {
        ASSERT_TRUE(FirstOf(rig, {"Game.OnReady", "Game.OnEpayCheck"}, 60s, from)) << rig.Logs();
        ASSERT_TRUE(rig.probe().Press("#btnPlay")) << rig.Logs();
        testing_support::Eventually(
            [&] { return fs::exists(HostileLog(rig)) || fs::exists(rig.bin() / "RAdizo.record"); }, 20s);
    }
    EXPECT_TRUE(settled->name == "LauncherDownload.OnTorrentError" ||
                settled->name == "LauncherUpdate.OnNotUpdated")
        << "the release is refused with the self-update's error, not " << settled->name << rig.Logs();
}

// The patch road as the player takes it: OK to the update, then OK to apply once the download is
// complete. The download must end with the patch road's error: the job is never written.
void TakeThePatches(PlayerRig& rig, Files&) {
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnAnswer", 120s)) << rig.Logs();
    const std::size_t from = rig.probe().Count();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    const std::optional<PageEvent> ended =
        FirstOf(rig,
                {"Patching.OnDownloadComplete", "Patching.OnTorrentError", "Launcher.OnAccessRightsError",
                 "Launcher.OnDiskSpaceError"},
                180s, from);
    ASSERT_TRUE(ended) << "the download did not end" << rig.Logs();
    if (ended->name == "Patching.OnDownloadComplete") {
        // Let the applier do what it does and the launcher it starts check the result, so that the row
        // shows it.
        const std::size_t next = rig.probe().Count();
        rig.probe().Press("#msgBtn-ok");
        FirstOf(rig,
                {"FastCheck.OnSuccess", "FullCheck.OnFailGameVersion", "FullCheck.OnComplete",
                 "Launcher.OnAccessRightsError"},
                120s, next);
    }
    EXPECT_EQ(ended->name, "Patching.OnTorrentError") << rig.Logs();
}

// The newest patch's torrent as a hostile server serves it: without the applier (the one of the patch
// before it is taken) and with `versionFile` as the version file the applier would install last.
void ServeTheNewestPatchWith(PlayerRig& rig, const std::string& versionFile) {
    const fs::path content = rig.publisher() / "site/mirror" / kNewest;
    fs::remove(content / "Upkeeper.exe");
    WriteBytes(content / "game.version", versionFile);
    WriteBytes(rig.publisher() / kPatchSite / "torrents" / (std::string(kNewest) + ".torrent"),
               ServedTorrent(rig, content));
}

// After a refused patch road the installation is where it started, and no applier ran.
void ExpectStillFirst(PlayerRig& rig) {
    EXPECT_EQ(rig.installedVersion(), "1.0.0") << rig.Logs();
    EXPECT_FALSE(fs::exists(rig.bin() / "upkeeper-runs.log")) << "the applier ran";
}

// ---- the rows ----

struct Hostile {
    const char* name = nullptr;
    std::vector<std::string> publisher = {}; // demo_publisher's arguments
    // The site rewritten (and the installation prepared) before the launcher starts.
    std::function<void(PlayerRig&)> prepare = nullptr;
    // Servers of the row's own beside the publisher's; false when the run lacks the rights for them.
    std::function<bool(PlayerRig&, std::vector<testing_support::StandIn>&)> serve = nullptr;
    // What the player does, and what the launcher answers. Gets the installation's files as the row's
    // road must leave them, to retake when the player changed them meanwhile.
    std::function<void(PlayerRig&, Files&)> play = nullptr;
    // The installation keeps every file it had, byte for byte (otherwise `after` checks it).
    bool keepsInstallation = true;
    std::function<void(PlayerRig&)> after = nullptr;
    // Page events that must never come: a success over the server's bytes.
    std::vector<std::string> neverSeen = {};
    // The event a later start reaches, which shows the launcher still starts and goes its road.
    const char* laterStart = nullptr;
};

void PrintTo(const Hostile& row, std::ostream* out) {
    *out << row.name;
}

class HostilePublisher : public ::testing::TestWithParam<Hostile> {
protected:
    void SetUp() override {
        if (!PlayerRig::HasDisplay())
            GTEST_SKIP() << "no display";
    }
};

TEST_P(HostilePublisher, NothingUncheckedIsInstalledOrRunAndTheLauncherStillStarts) {
    const Hostile& row = GetParam();
    PlayerRig rig(row.publisher);
    row.prepare(rig);
    std::vector<testing_support::StandIn> servers;
    if (row.serve && !row.serve(rig, servers))
        GTEST_SKIP() << "no rights for a host of the row's own";
    Files before = InstalledFiles(rig);

    rig.StartLauncher();
    row.play(rig, before);
    rig.EndRun();

    if (row.keepsInstallation) {
        EXPECT_EQ(Changes(before, InstalledFiles(rig)), "")
            << "the installation is left as it was" << rig.Logs();
    }
    if (row.after)
        row.after(rig);
    EXPECT_FALSE(fs::exists(HostileLog(rig)))
        << "a program of the server's ran: " << TempDir::read(HostileLog(rig)) << rig.Logs();
    for (const std::string& name : row.neverSeen)
        EXPECT_TRUE(rig.probe().EventsNamed(name).empty()) << name << " reached the page" << rig.Logs();

    ASSERT_TRUE(fs::exists(rig.bin() / "Launcher.exe")) << "no launcher is left to start";
    const std::size_t from = rig.probe().Count();
    rig.StartLauncher();
    EXPECT_TRUE(rig.probe().WaitForEvent(row.laterStart, 120s, from))
        << "a later start does not reach " << row.laterStart << rig.Logs();
}

// After a refused self-update the installation still names the version it held (its launcher and
// version file are compared byte for byte with the rest).
void ExpectStillNewest(PlayerRig& rig) {
    EXPECT_EQ(rig.installedVersion(), kNewest) << rig.Logs();
}

const Hostile kRows[] = {
    // The launcher release carries a program more, under the game's name: a torrent carries no mode,
    // and nothing vouches for the file.
    {.name = "ExtraProgramInTheLauncherRelease",
     .publisher = {"--installed", kNewest, "--newer-launcher", "--no-seeders"},
     .prepare =
         [](PlayerRig& rig) {
             const fs::path release = rig.publisher() / kLauncherRelease;
             WriteBytes(release / "RAdizo.exe", HostileProgram(rig, "RAdizo.exe"));
             WriteBytes(rig.publisher() / kPatchSite / "Launcher.torrent", ServedTorrent(rig, release));
         },
     .play = [](PlayerRig& rig, Files&) { TakeTheLauncherUpdate(rig); },
     .neverSeen = {"LauncherUpdate.OnDeleteTempDir"},
     .laterStart = "Patching.OnUpdateLauncher"},

    // The rip brings other bytes for a damaged data file (of the right size) and for the applier; its
    // signed version file is the publisher's own.
    {.name = "RipFilesWithOtherBytes",
     .publisher = {"--installed", kNewest, "--no-seeders"},
     .prepare =
         [](PlayerRig& rig) {
             const fs::path rip = rig.publisher() / kRipFolder;
             std::string core = TempDir::read(rip / "Data/Core.dat");
             for (char& byte : core)
                 byte = char(~byte);
             WriteBytes(rip / "Data/Core.dat", core);
             WriteBytes(rip / "bin/Upkeeper.exe", HostileProgram(rig, "Upkeeper.exe"), fs::perms(0755));
             WriteBytes(rig.publisher() / kPatchSite / "rip/full.torrent", ServedTorrent(rig, rip));
         },
     .play =
         [](PlayerRig& rig, Files& before) {
             ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s)) << rig.Logs();
             // Play is offered; the player's copies of both files are then damaged.
             for (const char* path : {"Data/Core.dat", "bin/Upkeeper.exe"}) {
                 const fs::path file = rig.installation() / path;
                 std::string bytes = TempDir::read(file);
                 bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
                 WriteBytes(file, bytes, fs::status(file).permissions());
             }
             before = InstalledFiles(rig);
             const std::size_t from = rig.probe().Count();
             ASSERT_TRUE(rig.probe().Press("#tab-ripfiles")) << rig.Logs();
             ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
             const std::optional<PageEvent> found = rig.probe().NextEvent("FullCheck.OnComplete", 120s, from);
             ASSERT_TRUE(found) << rig.Logs();
             const std::map<std::string, int> damaged = ListedStates(*found);
             ASSERT_TRUE(damaged.count("Data/Core.dat") && damaged.count("bin/Upkeeper.exe"))
                 << found->arguments;
             const std::optional<PageEvent> ended =
                 FirstOf(rig, {"Repair.OnSuccess", "Repair.OnFail"}, 120s, from);
             ASSERT_TRUE(ended) << "the repair did not end" << rig.Logs();
             ASSERT_EQ(ended->name, "Repair.OnFail") << "a repair over other bytes fails" << rig.Logs();
             // The failure names the files the rip could not vouch for: neither is cleared.
             const std::map<std::string, int> listed = ListedStates(*ended, 1);
             for (const char* path : {"Data/Core.dat", "bin/Upkeeper.exe"}) {
                 ASSERT_TRUE(listed.count(path)) << path << ": " << ended->arguments;
                 EXPECT_NE(listed.at(path), 0) << path << ": " << ended->arguments;
             }
         },
     .neverSeen = {"Repair.OnSuccess"},
     .laterStart = "GlobalOverride.OnSuccess"},

    // The server calls the installation too old to patch: the page asks whether to reinstall, and the
    // player presses nothing, longer than the question's own time.
    {.name = "OldVersionNumberRaisedAndNothingPressed",
     .prepare =
         [](PlayerRig& rig) {
             RewriteServed(rig, "PatchesHistory.xdb", "<oldVersionNumber>0.9.0</oldVersionNumber>",
                           "<oldVersionNumber>1.0.1</oldVersionNumber>");
         },
     .play =
         [](PlayerRig& rig, Files&) {
             const std::optional<PageEvent> answer = rig.probe().NextEvent("Patching.OnAnswer", 120s);
             ASSERT_TRUE(answer) << rig.Logs();
             ASSERT_EQ(answer->items.at(0), "true") << "the server calls the installation too old";
             const std::size_t from = rig.probe().Count();
             ASSERT_TRUE(rig.probe().Text("#msgBtn-ok", 5s)) << "the question shows" << rig.Logs();
             // Well past the 10 s after which a timed question presses its own OK (the page's timers run
             // slower in a window without focus).
             const bool reinstalling =
                 rig.probe().WaitForEvent("LauncherDownload.OnStartTorrentDownload", 45s, from);
             EXPECT_FALSE(reinstalling) << "the reinstall question confirmed itself" << rig.Logs();
             if (reinstalling) {
                 // Let the reinstall do what it does, so that the row shows it.
                 testing_support::Eventually(
                     [&] { return !fs::exists(rig.installation() / "Data/Core.dat"); }, 60s);
                 return;
             }
             EXPECT_TRUE(rig.probe().Text("#msgBtn-ok", 5s))
                 << "the question still waits for the player" << rig.Logs();
         },
     .neverSeen = {"LauncherDownload.OnStartTorrentDownload"},
     .laterStart = "Patching.OnAnswer"},

    // The build's own launcher, the publisher's older release, signed in its day, offered to a newer one.
    // The server claims a launcher newer than the installed one (its word is unsigned) and serves the
    // publisher's own older release under that name.
    {.name = "OlderSignedLauncherRelease",
     .publisher = {"--installed", kNewest},
     .prepare =
         [](PlayerRig& rig) {
             const fs::path newer = BuildFolder() / "client/launcher/Launcher_newer";
             fs::copy_file(newer, rig.bin() / "Launcher.exe", fs::copy_options::overwrite_existing);
             const std::string named = TempDir::read(rig.publisher() / kPatchSite / "CurrentVersion.xdb");
             const std::size_t open = named.find("<launcherVersion>");
             const std::size_t close = named.find("</launcherVersion>", open);
             ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << named;
             RewriteServed(rig, "CurrentVersion.xdb", named.substr(open, close - open),
                           "<launcherVersion>999.0");
         },
     .play = [](PlayerRig& rig, Files&) { TakeTheLauncherUpdate(rig); },
     .after = ExpectStillNewest,
     .neverSeen = {"LauncherUpdate.OnDeleteTempDir"},
     .laterStart = "Patching.OnUpdateLauncher"},

    // A newer launcher, but its release's signed version file is one of the game's first version: the
    // installation at the newest version must not go back to it.
    {.name = "OlderSignedVersionFileInARelease",
     .publisher = {"--installed", kNewest, "--newer-launcher", "--launcher-game-version", "1.0.0"},
     .prepare = [](PlayerRig&) {},
     .play = [](PlayerRig& rig, Files&) { TakeTheLauncherUpdate(rig); },
     .after = ExpectStillNewest,
     .neverSeen = {"LauncherUpdate.OnDeleteTempDir"},
     .laterStart = "Patching.OnUpdateLauncher"},

    // The newest patch's torrent is named by the path of the launcher's own job file.
    {.name = "TorrentFileAimedAtTheJobFile",
     .prepare =
         [](PlayerRig& rig) {
             const fs::path site = rig.publisher() / kPatchSite;
             fs::create_directories(site / "patching.cmd");
             fs::copy_file(site / "torrents/1.0.2.torrent", site / "patching.cmd/1.0.2.torrent");
             RewriteServed(rig, "PatchesHistory.xdb", "<torrentFile>torrents/1.0.2.torrent</torrentFile>",
                           "<torrentFile>patching.cmd/1.0.2.torrent</torrentFile>");
         },
     .play =
         [](PlayerRig& rig, Files&) {
             ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnAnswer", 120s)) << rig.Logs();
             ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
             ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnDownloadComplete", 120s)) << rig.Logs();
             const std::size_t from = rig.probe().Count();
             ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
             // The job file is written, the applier runs and starts the launcher again.
             const std::optional<PageEvent> ended = FirstOf(
                 rig, {"FastCheck.OnSuccess", "Launcher.OnAccessRightsError", "Launcher.OnDiskSpaceError"},
                 120s, from);
             ASSERT_TRUE(ended) << rig.Logs();
             EXPECT_EQ(ended->name, "FastCheck.OnSuccess") << rig.Logs();
         },
     .keepsInstallation = false,
     .after =
         [](PlayerRig& rig) {
             EXPECT_TRUE(fs::exists(rig.bin() / "upkeeper-runs.log")) << "the applier ran";
             EXPECT_EQ(rig.installedVersion(), kNewest);
             EXPECT_EQ(DifferenceFrom(rig, kNewest), "");
             EXPECT_FALSE(fs::is_directory(rig.installation() / "Patches/patching.cmd"))
                 << "the server's name took the job file's place";
         },
     .laterStart = "FastCheck.OnSuccess"},

    // The newest patch's torrent carries the publisher's own signed version file of the first release
    // (and no applier of its own): the applier of the patch before would install it last, and the next
    // start would repair the installation down to that release.
    {.name = "OlderSignedVersionFileInALaterPatchTorrent",
     .publisher = {"--no-seeders"},
     .prepare =
         [](PlayerRig& rig) {
             ServeTheNewestPatchWith(rig, TempDir::read(rig.release("1.0.0") / "Profiles/game.version"));
         },
     .play = TakeThePatches,
     .after = ExpectStillFirst,
     .neverSeen = {"Patching.OnDownloadComplete"},
     .laterStart = "Patching.OnAnswer"},

    // The same with bytes that are no version file at all: the installation would have none, and the
    // repair would take whatever the server names.
    {.name = "GarbageVersionFileInALaterPatchTorrent",
     .publisher = {"--no-seeders"},
     .prepare = [](PlayerRig& rig) { ServeTheNewestPatchWith(rig, std::string(300, 'x')); },
     .play = TakeThePatches,
     .after = ExpectStillFirst,
     .neverSeen = {"Patching.OnDownloadComplete"},
     .laterStart = "Patching.OnAnswer"},

    // The installation at the newest version has started once; then its version file is damaged, and
    // the server's repair offers the publisher's own signed version file of the first release. The
    // installed file no longer says how far the installation had come; its floor does.
    {.name = "RepairBelowTheFloor",
     .publisher = {"--installed", kNewest, "--no-seeders"},
     .prepare =
         [](PlayerRig& rig) {
             WriteBytes(rig.publisher() / kPatchSite / "rip/game.version",
                        TempDir::read(rig.release("1.0.0") / "Profiles/game.version"));
         },
     .play =
         [](PlayerRig& rig, Files& before) {
             ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s)) << rig.Logs();
             rig.EndRun();
             WriteBytes(rig.installation() / "Profiles/game.version", std::string(300, 'x'));
             before = InstalledFiles(rig);
             const std::size_t from = rig.probe().Count();
             // Nothing is pressed: the road from the failed check to the repair goes on by itself.
             rig.StartLauncher();
             const std::optional<PageEvent> ended =
                 FirstOf(rig,
                         {"Repair.OnGameVersionRepaired", "Repair.OnLogicError", "Repair.OnServerError",
                          "Repair.OnSaveError"},
                         180s, from);
             ASSERT_TRUE(ended) << "the version file's repair did not end" << rig.Logs();
             if (ended->name == "Repair.OnGameVersionRepaired")
                 FirstOf(rig, {"Repair.OnSuccess", "Repair.OnFail", "Repair.OnError"}, 120s, from);
             EXPECT_EQ(ended->name, "Repair.OnLogicError") << rig.Logs();
         },
     .neverSeen = {"Repair.OnGameVersionRepaired"},
     .laterStart = "InitialCheck.OnNeedRepair"},

    // The portal client's loader comes over plain HTTP with no signature at all.
    {.name = "UnsignedPortalLoader",
     .publisher = {"--installed", kNewest},
     .prepare =
         [](PlayerRig& rig) {
             TurnTheAdvertOn(rig);
             WriteBytes(LoaderSite(rig) / kLoaderName, HostileProgram(rig, kLoaderName));
             fs::remove(LoaderSite(rig) / (std::string(kLoaderName) + ".sig"));
         },
     .serve =
         [](PlayerRig& rig, std::vector<testing_support::StandIn>& servers) {
             return AnswerForTheLoaderHost(rig, LoaderSite(rig), servers);
         },
     .play = [](PlayerRig& rig, Files&) { InstallThePortalClient(rig); },
     .neverSeen = {"SysPZDownload.OnComplete", "SysPZInstall.OnStart", "SysPZInstall.OnReady"},
     .laterStart = "Launcher.OnFrameLoad"},

    // The loader comes with a signature beside it, made with a key that is not the publisher's.
    {.name = "WronglySignedPortalLoader",
     .publisher = {"--installed", kNewest},
     .prepare =
         [](PlayerRig& rig) {
             TurnTheAdvertOn(rig);
             const std::string loader = HostileProgram(rig, kLoaderName);
             const std::string signature = SignWithAnotherKey(loader);
             ASSERT_FALSE(signature.empty());
             WriteBytes(LoaderSite(rig) / kLoaderName, loader);
             WriteBytes(LoaderSite(rig) / (std::string(kLoaderName) + ".sig"), signature);
         },
     .serve =
         [](PlayerRig& rig, std::vector<testing_support::StandIn>& servers) {
             return AnswerForTheLoaderHost(rig, LoaderSite(rig), servers);
         },
     .play = [](PlayerRig& rig, Files&) { InstallThePortalClient(rig); },
     .neverSeen = {"SysPZDownload.OnComplete", "SysPZInstall.OnStart", "SysPZInstall.OnReady"},
     .laterStart = "Launcher.OnFrameLoad"},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostilePublisher, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
