// The demo publisher behind scripts/run-launcher: a game installation one road behind the server, and
// the server that brings it up to date, all on 127.0.0.1.
//
// For the tests of a road that goes wrong: --no-seeders leaves the patches to the web seed alone, and
// --mirror-path names the mirror by another path on the update server, such as "/~slow=4000/mirror/"
// for one that serves about 4000 bytes a second.
//
//   demo_publisher --root DIR [--reset] [--no-seeders] [--mirror-path PATH]
//
// DIR/Talvor is the player's installation. It is made once from the first release (again with
// --reset) and then kept, so that a finished road stays finished on the next start. DIR/publisher is
// the server's side: the releases, the patches with their applier and signed version files, and their
// torrents. Its contents depend only on the build (the same bytes every time), so it is remade at each
// start: the torrents name the tracker's and the web seed's port, which is new every time.
//
// After the update server and one seeder per patch run, the installation's "Profiles/Launcher.cfg"
// names the server, and the program prints "port N", "version V" (the server's game version) and then
// "ready" on its standard output. It runs
// until SIGTERM, SIGINT or SIGHUP, and stops its servers before it ends. Needs
// LAUNCHER_TEST_BINARY_DIR (the build folder) for the stand-ins and the development key.

#include "support/PublisherFixture.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallation = "Talvor";
constexpr const char* kPublisher = "publisher";

struct Arguments {
    fs::path root;
    bool reset = false;
    bool seeders = true;
    std::string mirrorPath = "/mirror/";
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

// The player's installation: the first release with the game program beside the launcher's folder.
void MakeInstallation(const testing_support::PublisherFixture& publisher, const fs::path& installation) {
    const fs::path staging = installation.string() + ".new";
    fs::remove_all(staging);
    fs::copy(publisher.game(), staging, fs::copy_options::recursive);
    fs::copy_file(testing_support::StandInPath("RAdizo.exe"), staging / "bin" / "RAdizo.exe",
                  fs::copy_options::overwrite_existing);
    // The applier brings the player back to the launcher after the patches, as the publisher's does.
    WriteText(staging / "bin" / "upkeeper-restart", "");
    // A half-made installation is never taken for a made one: it appears under its name only whole.
    fs::remove_all(installation);
    fs::rename(staging, installation);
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
        std::fprintf(stderr,
                     "usage: demo_publisher --root DIR [--reset] [--no-seeders] [--mirror-path PATH]\n");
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
        options.launcherVersion = LAUNCHER_VERSION_TEXT;
        options.mirrorPath = arguments.mirrorPath;
        testing_support::PublisherFixture publisher(publisherRoot, options);

        const fs::path installation = root / kInstallation;
        if (arguments.reset || !fs::exists(installation))
            MakeInstallation(publisher, installation);

        publisher.StartServer();
        if (arguments.seeders)
            publisher.StartSeeders();
        WriteText(installation / "Profiles" / "Launcher.cfg", publisher.LauncherConfigText());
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
