#pragma once

// The update server's side of a repair, built in a temporary folder: the complete game version (the
// rip) as the mirror's content, its v1-only torrent, the launcher's torrent (top folder "bin" holding
// "Launcher.exe" and "game.version"), and the update server that serves the mirror as a web seed.
//
//   RipFixture rip(dir.path(), "Game", {{"Data/a.pak", 40000}});
//   Strong<RipPatchInfo> answer = rip.Answer();   // what the rip request would have fetched
//   TorrentSessionConfig config = rip.SessionConfig(); // loopback only, the mirror as web seed
//
// Layout below the root: site/mirror/<top>/... (the rip's files), launcher/bin/... (the launcher's).
// An empty top folder makes a rip of one loose file, the first one given.

#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/TorrentSession.h"
#include "launcher/transfer/TorrentTestSupport.h"
#include "launcher/update/repair/RipPatchInfo.h"
#include "support/StandIn.h"
#include "support/TorrentFixtures.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rip_test {

inline std::vector<char> Chars(const std::string& bytes) {
    return std::vector<char>(bytes.begin(), bytes.end());
}

class RipFixture {
public:
    RipFixture(const std::filesystem::path& root, const std::string& top,
               const std::vector<testing_support::FixtureFile>& files,
               const std::vector<testing_support::FixtureFile>& launcherFiles = {{"bin/Launcher.exe", 3000},
                                                                                 {"bin/game.version", 500}})
        : root_(root), top_(top), files_(files) {
        std::vector<testing_support::FixtureFile> placed;
        for (const testing_support::FixtureFile& file : files)
            placed.push_back({top.empty() ? file.path : top + "/" + file.path, file.size});
        testing_support::WriteRandomFiles(Mirror(), placed, 23);
        ripTorrent_ = testing_support::MakeTorrent(
            top.empty() ? Mirror() / files.front().path : Mirror() / top, testing_support::TorrentOptions{});
        testing_support::WriteRandomFiles(root / "launcher", launcherFiles, 29);
        launcherTorrent_ =
            testing_support::MakeTorrent(root / "launcher" / "bin", testing_support::TorrentOptions{});
        server_ = testing_support::StandIn::Start(testing_support::StandInPath("update_server"),
                                                  {"--root", (root / "site").string()});
    }

    std::filesystem::path Mirror() const { return root_ / "site" / "mirror"; }
    // Where a file of the rip lies on the mirror.
    std::filesystem::path Content(const std::string& path) const {
        return top_.empty() ? Mirror() / path : Mirror() / top_ / path;
    }

    Strong<RipPatchInfo> Answer(const char16_t* ripTorrentName = u"rips/game.torrent") const {
        Strong<RipPatchInfo> info(new RipPatchInfo);
        info->ripTorrentName = ripTorrentName;
        info->ripTorrentBytes = Chars(ripTorrent_);
        info->launcherTorrentName = u"Launcher.torrent";
        info->launcherTorrentBytes = Chars(launcherTorrent_);
        info->versionFileBytes = Chars("version");
        return info;
    }

    TorrentSessionConfig SessionConfig() const {
        TorrentSessionConfig config = torrent_test::LoopbackConfig();
        config.webSeeds.push_back("http://127.0.0.1:" + std::to_string(server_.port()) + "/mirror/");
        return config;
    }

    std::uint16_t port() const { return server_.port(); }

    // Puts what the rip client asks for on the server, below its root: the patch history naming
    // "rips/game.torrent" and "game.version", both torrents and the version file.
    void Publish(const std::string& versionFile) const {
        Write("PatchesHistory.xdb",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base><ripTorrentFile>rips/game.torrent"
              "</ripTorrentFile><versionFile>game.version</versionFile><repairInstallerFile>setup.exe"
              "</repairInstallerFile><oldVersionNumber>1.0.0</oldVersionNumber></Base>\r\n");
        Write("rips/game.torrent", ripTorrent_);
        Write("Launcher.torrent", launcherTorrent_);
        Write("game.version", versionFile);
    }

    ServerConfig Server() const {
        ServerConfig config;
        config.host = "127.0.0.1";
        config.port = server_.port();
        config.basePath = "/";
        config.timeout = 30000;
        return config;
    }

private:
    void Write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = root_ / "site" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path root_;
    std::string top_;
    std::vector<testing_support::FixtureFile> files_;
    std::string ripTorrent_;
    std::string launcherTorrent_;
    testing_support::StandIn server_;
};

} // namespace rip_test
