// The demo publisher behind scripts/run-launcher: a game installation one road behind the server, and
// the server that brings it up to date, all on 127.0.0.1.
//
// For the tests of a road that goes wrong: --no-seeders leaves the patches to the web seed alone, and
// --mirror-path names the mirror by another path on the update server, such as "/~slow=4000/mirror/"
// for one that serves about 4000 bytes a second.
//
//   demo_publisher --root DIR [--reset] [--installed VERSION] [--newer-launcher]
//                  [--launcher-game-version VERSION] [--bulk] [--no-seeders] [--mirror-path PATH]
//
// DIR/Talvor is the player's installation. It is made once from the first release (or the release
// --installed names; again with --reset) and then kept, so that a finished road stays finished on the
// next start. DIR/publisher is the server's side: the releases, the patches with their applier and
// signed version files, their torrents, the settings override "GlobalCFG.xdb", the rip of the newest
// release for the repair road, a launcher release (see DemoContent.h), the news page that the
// installation's settings name as the site of the launcher's frames, and the portal client's loader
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

#include <csignal>
#include <cstddef>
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
};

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

// The player's installation: a release with the game program beside the launcher's folder.
void MakeInstallation(const testing_support::PublisherFixture& publisher, const std::string& version,
                      const fs::path& installation) {
    const fs::path staging = installation.string() + ".new";
    fs::remove_all(staging);
    fs::copy(publisher.release(version), staging, fs::copy_options::recursive);
    fs::create_directories(staging / "Patches");
    fs::create_directories(staging / "Personal");
    fs::copy_file(testing_support::StandInPath("RAdizo.exe"), staging / "bin" / "RAdizo.exe",
                  fs::copy_options::overwrite_existing);
    // The applier brings the player back to the launcher after the patches, as the publisher's does.
    WriteText(staging / "bin" / "upkeeper-restart", "");
    // A half-made installation is never taken for a made one: it appears under its name only whole.
    fs::remove_all(installation);
    fs::rename(staging, installation);
}

// The publisher's news, served beside the patches: the page's news frame shows it on a machine that
// reaches nothing beyond loopback. It reports its load as the publisher's pages do.
std::string PublishNews(const testing_support::PublisherFixture& publisher) {
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Talvor</title></head>\n"
        "<body style=\"margin:24px;background:#14161a;color:#c7bda5;font:14px sans-serif\">\n"
        "<h2 style=\"color:#e0b35a\">Talvor</h2>\n<p>The demo publisher's news: patches, a repair and a "
        "launcher release are served from this machine.</p>\n"
        "<script>if (window.launcherHost) window.launcherHost.postMessage('app:7835@news');</script>\n"
        "</body></html>\n";
    const fs::path site = publisher.site() / "launcher";
    WriteText(site / "news.html", page);
    WriteText(site / "en" / "news.html", page);
    return publisher.BaseUrl() + "/launcher/";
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
                             "[--mirror-path PATH]\n");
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

        const fs::path installation = root / kInstallation;
        if (arguments.reset || !fs::exists(installation))
            MakeInstallation(publisher, installed, installation);

        publisher.StartServer();
        publisher.PublishLoader();
        demo::PublishOverride(publisher);
        const fs::path ripTorrent = demo::PublishRip(publisher);
        const fs::path launcherTorrent = demo::PublishLauncher(
            publisher, arguments.newerLauncher ? LAUNCHER_NEWER_PROGRAM : LAUNCHER_PROGRAM,
            arguments.launcherGameVersion);
        std::vector<testing_support::StandIn> seeders;
        if (arguments.seeders) {
            publisher.StartSeeders();
            const fs::path seeder = testing_support::StandInPath("seeder");
            const std::string mirror = publisher.mirror().string();
            seeders.push_back(testing_support::StandIn::Start(
                seeder, {"--torrent", ripTorrent.string(), "--data", mirror}));
            // The build's own launcher is only named for a repair of the launcher; a newer one is the
            // self-update's download.
            if (arguments.newerLauncher)
                seeders.push_back(testing_support::StandIn::Start(
                    seeder, {"--torrent", launcherTorrent.string(), "--data", mirror}));
        }
        const std::string site = PublishNews(publisher);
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
