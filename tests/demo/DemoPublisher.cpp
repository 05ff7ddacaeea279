// The demo publisher behind scripts/run-launcher: a game installation one road behind the server, and
// the server that brings it up to date, all on 127.0.0.1.
//
// For the tests of a road that goes wrong: --no-seeders leaves the patches to the web seed alone, and
// --mirror-path names the mirror by another path on the update server, such as "/~slow=4000/mirror/"
// for one that serves about 4000 bytes a second.
//
// --pace SECONDS gives the download a pace a person can follow, or a fault time to strike in its
// middle, whatever the size of the patches this build made: the seeders and the mirror keep to a rate,
// sized from the largest patch, at which each patch comes in about SECONDS from its seeder and the
// mirror together (from the mirror alone with --no-seeders). The seeders of the rip and of a newer
// launcher keep to the same rate. Without it the servers go as fast as the machine does.
//
// --locale NAME ("rus", "eng") makes the installation, when it is made, with the page's language set
// to NAME in the player's settings ("Personal/Global.cfg"); without it the launcher starts in its own
// default language.
//
//   demo_publisher --root DIR [--reset] [--installed VERSION] [--newer-launcher]
//                  [--launcher-game-version VERSION] [--bulk] [--no-seeders] [--mirror-path PATH]
//                  [--pace SECONDS] [--locale NAME]
//
// DIR/Talvor is the player's installation. It is made once from the first release (or the release
// --installed names; again with --reset) and then kept, so that a finished road stays finished on the
// next start. DIR/publisher is the server's side: the releases, the patches with their applier and
// signed version files, their torrents, the settings override "GlobalCFG.xdb", the rip of the newest
// release for the repair road, a launcher release, the pages of the launcher's frames on the site the
// installation's settings name (see DemoContent.h), and the portal client's loader
// with its signature ("/NTalvorLoader.exe" and "/NTalvorLoader.exe.sig"; a test of a hostile server
// rewrites or removes publisher/site/NTalvorLoader.exe.sig). Its contents depend only on the build (the
// same bytes every time), so it is remade at each start: the torrents name the tracker's and the web
// seed's port, which is new every time.
//
// The launcher release is the build's own launcher, which the server names current; with
// --newer-launcher it is the same launcher built with a higher version text, which the server names
// current instead, so that an installation at the newest game version takes the self-update road.
// --launcher-game-version makes the release one the publisher signed in the days of an older game
// release: its version file describes that release (with the program in it) and names its version, as
// a server replaying the publisher's own older files would offer it.
// --bulk adds a few hundred small files and a few larger ones to every release, for a demo whose
// download and checks take a moment; without it everything is kilobytes.
//
// After the update server and the seeders (one per patch, one for the rip, one for a newer launcher)
// run, the installation's "Profiles/Launcher.cfg" names the server, and the program prints "port N",
// "version V" (the server's game version) and then "ready" on its standard output. It runs until
// SIGTERM, SIGINT or SIGHUP, and stops its servers before it ends. Needs LAUNCHER_TEST_BINARY_DIR (the
// build folder) for the stand-ins and the development key.

#include "demo/DemoContent.h"
#include "support/PublisherFixture.h"
#include "support/StandIn.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallation = "Talvor";
constexpr const char* kPublisher = "publisher";

// The sizes of --bulk: enough to watch the download's progress and the checks for a moment.
constexpr int kBulkSmallFiles = 300;
constexpr int kBulkLargeFiles = 3;
constexpr std::size_t kBulkLargeFileSize = 12u << 20;
constexpr int kBulkPieceSize = 256 * 1024;

struct Arguments {
    fs::path root;
    bool reset = false;
    bool seeders = true;
    std::string mirrorPath = "/mirror/";
    bool newerLauncher = false;
    bool bulk = false;
    std::string installed;
    std::string launcherGameVersion;
    int paceSeconds = 0;
    std::string locale;
};

// A whole number of seconds, 1 to a day.
bool ParseSeconds(std::string_view text, int& seconds) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    seconds = std::stoi(std::string(text));
    return seconds >= 1 && seconds <= 86400;
}

// A locale's name as the page knows them: a few lower-case letters, nothing a settings line could carry.
bool IsLocaleName(std::string_view text) {
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--root" && i + 1 < argc)
            arguments.root = argv[++i];
        else if (argument == "--reset")
            arguments.reset = true;
        else if (argument == "--no-seeders")
            arguments.seeders = false;
        else if (argument == "--mirror-path" && i + 1 < argc)
            arguments.mirrorPath = argv[++i];
        else if (argument == "--newer-launcher")
            arguments.newerLauncher = true;
        else if (argument == "--bulk")
            arguments.bulk = true;
        else if (argument == "--installed" && i + 1 < argc)
            arguments.installed = argv[++i];
        else if (argument == "--launcher-game-version" && i + 1 < argc)
            arguments.launcherGameVersion = argv[++i];
        else if (argument == "--pace" && i + 1 < argc && ParseSeconds(argv[i + 1], arguments.paceSeconds))
            ++i;
        else if (argument == "--locale" && i + 1 < argc && IsLocaleName(argv[i + 1]))
            arguments.locale = argv[++i];
        else
            return false;
    }
    return !arguments.root.empty();
}

void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

// The player's installation: a release with the game program beside the launcher's folder, and the
// page's language in the player's settings when `locale` names one.
void MakeInstallation(const testing_support::PublisherFixture& publisher, const std::string& version,
                      const fs::path& installation, const std::string& locale) {
    const fs::path staging = installation.string() + ".new";
    fs::remove_all(staging);
    fs::copy(publisher.release(version), staging, fs::copy_options::recursive);
    fs::create_directories(staging / "Patches");
    fs::create_directories(staging / "Personal");
    fs::copy_file(testing_support::StandInPath("RAdizo.exe"), staging / "bin" / "RAdizo.exe",
                  fs::copy_options::overwrite_existing);
    // The applier brings the player back to the launcher after the patches, as the publisher's does.
    WriteText(staging / "bin" / "upkeeper-restart", "");
    if (!locale.empty())
        WriteText(staging / "Personal" / "Global.cfg", "localization = \"" + locale + "\"\n");
    // A half-made installation is never taken for a made one: it appears under its name only whole.
    fs::remove_all(installation);
    fs::rename(staging, installation);
}

// The rate in bytes a second at which each patch comes in about `seconds` from `sources` servers together.
int PaceRate(const testing_support::PublisherFixture& publisher, int seconds, int sources) {
    std::uintmax_t largest = 0;
    for (const testing_support::PublisherFixture::Patch& patch : publisher.patches())
        largest = std::max(largest, testing_support::PublisherFixture::ContentBytes(patch));
    const std::uintmax_t rate = largest / std::uintmax_t(seconds) / std::uintmax_t(sources);
    return int(std::clamp<std::uintmax_t>(rate, 1, 1u << 30));
}

int WaitForStop() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: demo_publisher --root DIR [--reset] [--installed VERSION] "
                             "[--newer-launcher] [--launcher-game-version VERSION] [--bulk] [--no-seeders] "
                             "[--mirror-path PATH] [--pace SECONDS] [--locale NAME]\n");
        return 2;
    }
    // Blocked before any child starts, so that a stop request waits for sigwait and the servers are
    // stopped by their owners' destructors rather than left behind.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        const fs::path root = fs::absolute(arguments.root);
        const fs::path publisherRoot = root / kPublisher;
        fs::remove_all(publisherRoot);
        testing_support::PublisherOptions options;
        options.mirrorPath = arguments.mirrorPath;
        options.launcherVersion =
            arguments.newerLauncher ? LAUNCHER_NEWER_VERSION_TEXT : LAUNCHER_VERSION_TEXT;
        options.commonFiles = demo::ClientLibraries();
        if (arguments.bulk) {
            options.smallFiles = kBulkSmallFiles;
            options.largeFiles = kBulkLargeFiles;
            options.largeFileSize = kBulkLargeFileSize;
            options.pieceSize = kBulkPieceSize;
        }
        const std::string installed =
            arguments.installed.empty() ? options.versions.front() : arguments.installed;
        for (const std::string& wanted : {installed, arguments.launcherGameVersion}) {
            bool known = wanted.empty();
            for (const std::string& version : options.versions)
                known = known || version == wanted;
            if (!known)
                throw std::runtime_error("the publisher has no release " + wanted);
        }
        testing_support::PublisherFixture publisher(publisherRoot, options);
        int uploadLimit = 0;
        if (arguments.paceSeconds > 0) {
            uploadLimit = PaceRate(publisher, arguments.paceSeconds, arguments.seeders ? 2 : 1);
            // The slow mirror pauses between the pieces of one answer, each a tenth of its rate, and a web
            // seed asks for a torrent piece or more at a time: a rate above five pieces a second would
            // send a piece in one go, with no pause at all.
            const int mirrorRate = std::min(uploadLimit, 5 * options.pieceSize);
            publisher.SetMirrorPath("/~slow=" + std::to_string(mirrorRate) + arguments.mirrorPath);
        }

        const fs::path installation = root / kInstallation;
        if (arguments.reset || !fs::exists(installation))
            MakeInstallation(publisher, installed, installation, arguments.locale);

        publisher.StartServer();
        publisher.PublishLoader();
        demo::PublishOverride(publisher);
        const fs::path ripTorrent = demo::PublishRip(publisher);
        const fs::path launcherTorrent = demo::PublishLauncher(
            publisher, arguments.newerLauncher ? LAUNCHER_NEWER_PROGRAM : LAUNCHER_PROGRAM,
            arguments.launcherGameVersion);
        std::vector<testing_support::StandIn> seeders;
        if (arguments.seeders) {
            publisher.StartSeeders(uploadLimit);
            const auto startSeeder = [&](const fs::path& torrent) {
                std::vector<std::string> seederArguments = {"--torrent", torrent.string(), "--data",
                                                            publisher.mirror().string()};
                if (uploadLimit > 0) {
                    seederArguments.push_back("--upload-limit");
                    seederArguments.push_back(std::to_string(uploadLimit));
                }
                seeders.push_back(
                    testing_support::StandIn::Start(testing_support::StandInPath("seeder"), seederArguments));
            };
            startSeeder(ripTorrent);
            // The build's own launcher is only named for a repair of the launcher; a newer one is the
            // self-update's download.
            if (arguments.newerLauncher)
                startSeeder(launcherTorrent);
        }
        const std::string site = demo::PublishSite(publisher);
        WriteText(installation / "Profiles" / "Launcher.cfg",
                  publisher.LauncherConfigText() + "mainSite = \"" + site + "\"\n");
        std::cout << "port " << publisher.port() << "\nversion " << options.versions.back() << "\nready"
                  << std::endl;
        const int received = WaitForStop();
        std::fprintf(stderr, "demo_publisher: stopping on signal %d\n", received);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_publisher: %s\n", error.what());
        return 1;
    }
    return 0;
}
