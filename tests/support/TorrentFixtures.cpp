/*
 * Produces the inputs and expectations of transfer tests: reproducible file trees, torrents over
 * them, a command line for aria2c and a listing to compare results with. The usual path is
 * WriteRandomFiles, then MakeTorrent on the written content, since hashing reads the files from
 * disk. ListFilesBelow can then compare a downloaded folder with its source by name.
 */
#include "support/TorrentFixtures.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <random>
#include <stdexcept>

namespace testing_support {

void WriteRandomFiles(const std::filesystem::path& root, const std::vector<FixtureFile>& files,
                      unsigned seed) {
    for (const FixtureFile& file : files) {
        // The path is mixed into the seed so that files of one set differ from each other, and
        // adding or reordering files leaves the bytes of the others unchanged.
        std::seed_seq sequence{seed, static_cast<unsigned>(std::hash<std::string>{}(file.path))};
        std::mt19937 random(sequence);
        std::string bytes(file.size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        const std::filesystem::path target = root / file.path;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + target.string());
    }
}

std::string MakeTorrent(const std::filesystem::path& content, const TorrentOptions& options) {
    lt::file_storage storage;
    lt::add_files(storage, content.string());
    if (storage.num_files() == 0)
        throw std::runtime_error("no files in " + content.string());
    // With canonical_files, a 40000-byte file followed by another at the default piece size of
    // 16384 gets 9152 bytes of padding, so the next file starts at 49152, on a piece boundary.
    lt::create_torrent maker(storage, options.pieceSize,
                             options.padFiles
                                 ? lt::create_torrent::v1_only | lt::create_torrent::canonical_files
                                 : lt::create_torrent::v1_only);
    if (options.trackerPort != 0)
        maker.add_tracker("http://127.0.0.1:" + std::to_string(options.trackerPort) + "/announce");
    for (const std::string& seed : options.webSeeds)
        maker.add_url_seed(seed);
    // A date of zero makes libtorrent leave the field out.
    if (!options.creationDate)
        maker.set_creation_date(0);
    // The stored paths begin with the content's own name, so hashing starts from its parent: for
    // seed/Patch the files are looked up as Patch/... below seed. This must come before
    // generate(), which needs the piece hashes.
    lt::set_piece_hashes(maker, content.parent_path().string());
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), maker.generate());
    return bytes;
}

std::vector<std::string> Aria2cArguments(const std::filesystem::path& torrent,
                                         const std::filesystem::path& folder, int port, bool seed) {
    // Ignoring the configuration file keeps the machine's own aria2c settings out of the test.
    std::vector<std::string> arguments{"--no-conf=true",
                                       "--interface=127.0.0.1",
                                       "--disable-ipv6=true",
                                       "--enable-dht=false",
                                       "--enable-dht6=false",
                                       "--bt-enable-lpd=false",
                                       "--enable-peer-exchange=false",
                                       "--listen-port=" + std::to_string(port),
                                       "--dir=" + folder.string(),
                                       "--file-allocation=none",
                                       "--allow-overwrite=true",
                                       "--auto-file-renaming=false",
                                       "--summary-interval=0",
                                       "--console-log-level=warn",
                                       "--quiet=true",
                                       "--bt-stop-timeout=0"};
    // A ratio of 0.0 means seeding without a share limit, so the seeder has to be stopped from
    // outside. The downloader's seed time of 0 makes it exit when the download completes.
    if (seed) {
        arguments.insert(arguments.end(),
                         {"--check-integrity=true", "--seed-ratio=0.0", "--bt-seed-unverified=false"});
    } else {
        arguments.insert(arguments.end(), {"--seed-time=0"});
    }
    arguments.push_back(torrent.string());
    return arguments;
}

std::vector<std::string> ListFilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> files;
    // A folder that was never made lists as empty; the iterator below would throw on it.
    if (!std::filesystem::exists(root))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path().lexically_relative(root).generic_string());
    // Directory iteration has no fixed order, so sorting is what makes two listings comparable.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace testing_support
