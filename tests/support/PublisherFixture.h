#pragma once

// The publisher's side of the patch road, built in a temporary folder: an installation at the first
// version, the patches that lead from it to the newest one (in the applier stand-in's format, each
// travelling with "Upkeeper.exe" and its signed "game.version"), their v1-only torrents, the server's
// "CurrentVersion.xdb" and "PatchesHistory.xdb", and the update server and seeders that serve them.
//
//   testing_support::PublisherFixture publisher(dir.path(), options);
//   publisher.StartServer();   // update_server over site/, the torrents and documents written
//   publisher.StartSeeders();  // one seeder per patch torrent
//   publisher.WriteLauncherConfig(); // game/Profiles/Launcher.cfg names the server
//
// Layout below the root:
//   game/                   the installation: bin/Upkeeper.exe, Data/..., Profiles/game.version, Patches/
//   releases/<version>/     each version's full tree, its signed Profiles/game.version beside the files
//   site/patch/             the patch server's folder: the two documents and torrents/<version>.torrent
//   site/mirror/<version>/  each patch's content, the web seed's and the seeders' data
//
// The version files are signed with the development key that configure made in the build folder;
// without it (a build given the publisher's own public key) HasDevelopmentKey() is false and the
// constructor throws. Everything is kilobytes. Other roads add their own pieces with the helpers below.

#include "support/StandIn.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// The private half of the development key pair in the build folder (may not exist).
std::filesystem::path DevelopmentPrivateKey();
bool HasDevelopmentKey();

// Runs make-game-version over `root`, writing the signed layout-5 file `out` for `version`. Files
// matching a `full` glob (paths below root, '/'-separated, '*' across folders) are flagged as part of
// the full content only. Throws when the tool fails.
void MakeSignedVersionFile(const std::filesystem::path& root, const std::filesystem::path& out,
                           const std::string& version, const std::vector<std::string>& full = {});

// Runs make-game-version sign: `signature` becomes the detached signature of `file` made with `key` (a
// DER private key; the development key unless given), as a downloaded program travels with. Throws when
// the tool fails.
void SignProgram(const std::filesystem::path& file, const std::filesystem::path& signature,
                 const std::filesystem::path& key = {});

// A small XML chunk document (root "Base") with `inner` as its body.
std::string ChunkDocument(const std::string& inner);

// The applier stand-in's patch format.
struct PatchOperation {
    std::string path;    // relative to the game root, '/'-separated
    bool remove = false; // "del" when true, else "put" with the bytes
    std::string bytes;
};
std::string StandinPatch(const std::vector<PatchOperation>& operations);

struct PublisherOptions {
    // Versions oldest first; the installation is at the first, the server at the last.
    std::vector<std::string> versions = {"1.0.0", "1.0.1", "1.0.2"};
    // The history's threshold: an installation not newer than it counts as too old to patch.
    std::string oldVersion = "0.9.0";
    // Each patch also has a "_1" part carrying the full-content files.
    bool optionalParts = false;
    // The launcher version the server names current (tests pass the build's own to stay on the patch
    // road).
    std::string launcherVersion;
    // The torrents name the update server's tracker and its mirror folder as a web seed.
    bool tracker = true;
    bool webSeed = true;
    // The mirror's path on the server, as the torrents' web seed and the launcher's settings name it;
    // the update server's fault segments ("/~slow=B/mirror/") make a mirror that misbehaves.
    std::string mirrorPath = "/mirror/";
    int pieceSize = 16384;
    // More game files, for a demo whose download and checks take a moment: `smallFiles` of 1 to 8 KB
    // below Data/Props/ (every tenth one changed by each version) and `largeFiles` of `largeFileSize`
    // bytes below Data/Packs/ (changed by every version, so that each patch carries them).
    int smallFiles = 0;
    int largeFiles = 0;
    std::size_t largeFileSize = 0;
    // Files every release holds unchanged beside the game's own ('/'-separated path -> bytes).
    std::map<std::string, std::string> commonFiles;
};

class PublisherFixture {
public:
    PublisherFixture(const std::filesystem::path& root, PublisherOptions options = {});
    PublisherFixture(const PublisherFixture&) = delete;
    PublisherFixture& operator=(const PublisherFixture&) = delete;

    const PublisherOptions& options() const { return options_; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path game() const { return root_ / "game"; }
    std::filesystem::path gameBin() const { return game() / "bin"; }
    std::filesystem::path patchesFolder() const { return game() / "Patches"; }
    std::filesystem::path release(const std::string& version) const { return root_ / "releases" / version; }
    std::filesystem::path site() const { return root_ / "site"; }
    // The patch server's folder below site/ and its path on the server ("/patch/").
    std::filesystem::path patchServerFolder() const { return site() / "patch"; }
    static constexpr const char* kPatchServerPath = "/patch/";
    // The patches' content as served to web seeds and seeders.
    std::filesystem::path mirror() const { return site() / "mirror"; }
    // The portal client's loader and its detached signature, served at kLoaderPath and kLoaderPath +
    // ".sig" once PublishLoader has written them. A test of a hostile publisher removes or rewrites
    // the signature file (or the loader) to serve an unsigned or wrongly signed loader.
    static constexpr const char* kLoaderPath = "/NTalvorLoader.exe";
    std::filesystem::path loader() const { return site() / "NTalvorLoader.exe"; }
    std::filesystem::path loaderSignature() const { return site() / "NTalvorLoader.exe.sig"; }

    // The patch that leads to `version` (not the first version).
    struct Patch {
        std::string from;
        std::string to;
        std::string torrentFile;                // server path below kPatchServerPath
        std::filesystem::path content;          // mirror()/<to>
        std::vector<std::string> files;         // names inside the content folder
        std::vector<std::string> optionalFiles; // the "_1" parts among them
    };
    const std::vector<Patch>& patches() const { return patches_; }
    // The bytes of a patch's content: its files as the web seed and the seeders serve them.
    static std::uintmax_t ContentBytes(const Patch& patch);
    // Another path for the mirror (see PublisherOptions::mirrorPath), such as one whose pace is sized
    // from the patches built; before StartServer, which writes the torrents that name it.
    void SetMirrorPath(const std::string& path);

    // The bytes every release of `version` holds at `path` (empty when the release has no such file).
    std::string ReleaseFile(const std::string& version, const std::string& path) const;
    // Paths ('/'-separated) of the release's game files, without its version file.
    std::vector<std::string> ReleaseFiles(const std::string& version) const;

    // Starts update_server over site/ and then writes what names its port: the torrents of every patch
    // and the two documents.
    void StartServer();
    StandIn& server() { return server_; }
    std::uint16_t port() const { return server_.port(); }
    // The server's base URL, "http://127.0.0.1:P".
    std::string BaseUrl() const;

    // One seeder per patch torrent over mirror(); after StartServer. Each uploads at most
    // `uploadLimit` bytes a second (0: no limit).
    void StartSeeders(int uploadLimit = 0);
    std::vector<StandIn>& seeders() { return seeders_; }

    // Serves the loader stand-in as the portal client's loader, signed with the development key.
    void PublishLoader() const;

    // Rewrites a served document (e.g. another current version) below patchServerFolder().
    void WriteServed(const std::string& relative, const std::string& bytes) const;
    // The default documents, for tests that vary them.
    std::string CurrentVersionDocument() const;
    std::string PatchesHistoryDocument() const;

    // A v1-only torrent of `content` (a folder whose parent is mirror() or another served folder),
    // naming the tracker and, when `webSeedPath` is given, "BaseUrl() + webSeedPath" as its web seed.
    std::string MakeServedTorrent(const std::filesystem::path& content, const std::string& webSeedPath) const;

    // The "Launcher.cfg" of an installation served by this publisher: the update server as the patch
    // server, and the torrent engine kept on the loopback interface (no DHT, local discovery or port
    // mapping, a port the system picks, the update server's mirror as the only web seed).
    std::string LauncherConfigText() const;
    // Writes LauncherConfigText() to game/Profiles/Launcher.cfg.
    void WriteLauncherConfig() const;

private:
    void BuildReleases();
    void BuildInstallation();
    void BuildPatches();

    std::filesystem::path root_;
    PublisherOptions options_;
    std::vector<Patch> patches_;
    std::map<std::string, std::map<std::string, std::string>> releases_; // version -> path -> bytes
    StandIn server_;
    std::vector<StandIn> seeders_;
};

} // namespace testing_support
