#pragma once

// Torrents for the transfer tests: folders of seeded random files (subfolders, mixed-case and non-ASCII
// names) and v1-only .torrent files made from them (aria2c reads no other kind), announcing to a
// tracker on 127.0.0.1 and, when given, naming web seeds.
//
//   TempDir dir;
//   WriteRandomFiles(dir / "seed", {{"Patch/Data/A.pak", 40000}, {"Patch/Uni.txt", 100}}, 7);
//   std::string bytes = MakeTorrent(dir / "seed" / "Patch", TrackedBy(port));
//   dir.write("data/patch.torrent", bytes);

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct FixtureFile {
    std::string path; // relative, "/"-separated, UTF-8
    std::size_t size;
};

// Writes each file under the root (folders made); the bytes depend only on the seed and the file's path.
void WriteRandomFiles(const std::filesystem::path& root, const std::vector<FixtureFile>& files,
                      unsigned seed);

struct TorrentOptions {
    int trackerPort = 0;               // 0: no tracker
    std::vector<std::string> webSeeds; // the url-list
    int pieceSize = 16384;
    // Files aligned to pieces by pad files, as a hybrid torrent would lay them out.
    bool padFiles = false;
    // The torrent names the time it was made; without that field the same content always gives the
    // same bytes, as the seeds kept in the tree must.
    bool creationDate = true;
};

inline TorrentOptions TrackedBy(int trackerPort, int pieceSize = 16384) {
    TorrentOptions options;
    options.trackerPort = trackerPort;
    options.pieceSize = pieceSize;
    return options;
}

// The bencoded v1-only torrent of a file or folder; the torrent's name is the content's own name, and
// its data is expected in the content's parent folder.
std::string MakeTorrent(const std::filesystem::path& content, const TorrentOptions& options);

// aria2c as an independent BitTorrent peer: TCP on 127.0.0.1 only, no DHT, local discovery or peer
// exchange, on the given port (from FreePort: aria2c cannot report one). Seeding: it checks the data in
// the folder and seeds until stopped; otherwise it downloads into the folder and ends once complete.
inline constexpr const char* kAria2cProgram = "/usr/bin/aria2c";
std::vector<std::string> Aria2cArguments(const std::filesystem::path& torrent,
                                         const std::filesystem::path& folder, int port, bool seed);

// Every regular file below the root, "/"-separated relative paths, sorted.
std::vector<std::string> ListFilesBelow(const std::filesystem::path& root);

} // namespace testing_support
