/*
 * Builds a chain of releases on disk and in memory, copies the first into an installation, and
 * compares neighbouring releases to write the patches between them. The in-memory map of version,
 * path and bytes feeds both the disk tree and the comparison, so patches match what the releases
 * hold. Construction makes only files; StartServer then provides the port that torrents, launcher
 * settings and base URL contain, and StartSeeders reads the torrents StartServer wrote. External
 * tools do the signing, and their failures surface as exceptions.
 */
#include "support/PublisherFixture.h"

#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

constexpr const char* kApplierName = "Upkeeper.exe";
constexpr const char* kVersionFileName = "game.version";
constexpr const char* kOptionalFolder = "Data/Optional/";

// Bytes that depend only on the version and the path, so every build of the fixture is the same.
std::string FileBytes(const std::string& version, const std::string& path, std::size_t size) {
    // Callers pass "common" as the version for files that must stay identical across releases; a
    // real version number makes the bytes differ from release to release.
    std::seed_seq sequence{static_cast<unsigned>(std::hash<std::string>{}(version + "|" + path))};
    std::mt19937 random(sequence);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error to light; the stream's destructor would swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

bool IsOptional(const std::string& path) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // "Data/Optional/Music.dat" passes, "x/Data/Optional/a" does not.
    return path.rfind(kOptionalFolder, 0) == 0;
}

std::string BuildFolder() {
    const char* folder = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    // An empty value is refused like a missing one, since it would turn the key's path into one
    // relative to the working folder.
    if (!folder || !*folder)
        throw std::runtime_error("LAUNCHER_TEST_BINARY_DIR is not set");
    return folder;
}

} // namespace

fs::path DevelopmentPrivateKey() {
    return fs::path(BuildFolder()) / "keys" / "version-private.der";
}

bool HasDevelopmentKey() {
    std::error_code error;
    // With the error code a missing key answers false instead of throwing. An unset
    // LAUNCHER_TEST_BINARY_DIR still throws, from BuildFolder.
    return fs::is_regular_file(DevelopmentPrivateKey(), error);
}

void MakeSignedVersionFile(const fs::path& root, const fs::path& out, const std::string& version,
                           const std::vector<std::string>& full) {
    if (!HasDevelopmentKey())
        throw std::runtime_error("no development key in the build folder");
    std::vector<std::string> arguments{"make", "--key", DevelopmentPrivateKey().string(), "--version",
                                       version};
    for (const std::string& glob : full) {
        arguments.push_back("--full");
        arguments.push_back(glob);
    }
    arguments.push_back(root.string());
    arguments.push_back(out.string());
    // For a release this makes its Profiles folder, which no game file has created by then.
    fs::create_directories(out.parent_path());
    StandIn tool = StandIn::Start(StandInPath("make-game-version"), arguments, false);
    const std::optional<std::uint32_t> code = tool.Wait();
    // No exit code at all counts as a failure, just like a nonzero one.
    if (!code || *code != 0)
        throw std::runtime_error("make-game-version failed for " + root.string());
}

void SignProgram(const fs::path& file, const fs::path& signature, const fs::path& key) {
    const fs::path signingKey = key.empty() ? DevelopmentPrivateKey() : key;
    StandIn tool =
        StandIn::Start(StandInPath("make-game-version"),
                       {"sign", "--key", signingKey.string(), file.string(), signature.string()}, false);
    const std::optional<std::uint32_t> code = tool.Wait();
    if (!code || *code != 0)
        throw std::runtime_error("make-game-version could not sign " + file.string());
}

std::string ChunkDocument(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base>" + inner + "</Base>\r\n";
}

std::string StandinPatch(const std::vector<PatchOperation>& operations) {
    std::string text;
    for (const PatchOperation& operation : operations) {
        if (operation.remove) {
            text += "del " + operation.path + "\n";
        } else {
            // The byte count tells a reader where the raw bytes end, as nothing is added after
            // them and they may contain newlines. Path "a" with bytes "xyz" gives "put a 3", a
            // newline, then "xyz", and the next operation follows directly.
            text += "put " + operation.path + " " + std::to_string(operation.bytes.size()) + "\n";
            text += operation.bytes;
        }
    }
    return text;
}

PublisherFixture::PublisherFixture(const fs::path& root, PublisherOptions options)
    : root_(root), options_(std::move(options)) {
    // A patch joins two neighbouring versions, so a single version would leave nothing to publish.
    if (options_.versions.size() < 2)
        throw std::runtime_error("a publisher fixture needs at least two versions");
    // The order matters: the installation is a copy of the first release's folder, and the patches
    // read both releases_ and the signed version files that BuildReleases leaves on disk.
    BuildReleases();
    BuildInstallation();
    BuildPatches();
}

void PublisherFixture::BuildReleases() {
    const std::string applier = TempDir::read(StandInPath("upkeeper_standin"));
    for (std::size_t i = 0; i < options_.versions.size(); ++i) {
        const std::string& version = options_.versions[i];
        std::map<std::string, std::string>& files = releases_[version];
        files["bin/Upkeeper.exe"] = applier;
        files["Data/Common.dat"] = FileBytes("common", "Data/Common.dat", 3000);
        // Sizes grow with the version's index, so Data/Core.dat has 4000 bytes in the first
        // release and 4100 in the second.
        files["Data/Core.dat"] = FileBytes(version, "Data/Core.dat", 4000 + 100 * i);
        files["Data/Optional/Music.dat"] = FileBytes(version, "Data/Optional/Music.dat", 2500 + 50 * i);
        // Data/Retired.dat exists in the first release only and Data/Added.dat from the second on,
        // so the first patch has both a deletion and a new file to carry.
        if (i == 0)
            files["Data/Retired.dat"] = FileBytes(version, "Data/Retired.dat", 700);
        else
            files["Data/Added.dat"] = FileBytes(version, "Data/Added.dat", 900 + 10 * i);
        for (int n = 0; n < options_.smallFiles; ++n) {
            char name[32];
            std::snprintf(name, sizeof(name), "Data/Props/prop%03d.dat", n);
            // Sizes cycle through 1 to 8 KB: prop000 has 1024 bytes, prop007 has 8192 and prop008
            // has 1024 again. Numbers 0, 10, 20 and so on take the version as seed and change; the
            // rest keep the "common" bytes and stay out of the patches.
            files[name] = FileBytes(n % 10 == 0 ? version : "common", name, 1024 * (1 + n % 8));
        }
        for (int n = 0; n < options_.largeFiles; ++n) {
            const std::string name = "Data/Packs/pack" + std::to_string(n) + ".dat";
            files[name] = FileBytes(version, name, options_.largeFileSize);
        }
        // Applied last, so an entry whose path equals a generated one replaces its bytes.
        for (const auto& [path, bytes] : options_.commonFiles)
            files[path] = bytes;
        for (const auto& [path, bytes] : files)
            WriteBytes(release(version) / path, bytes);
        // The applier stand-in is an ELF program: keep it runnable in every copy made from here.
        fs::permissions(release(version) / "bin/Upkeeper.exe",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
        // Runs once the tree is complete, because the tool works over the files on disk. The
        // result is not added to `files`, which keeps it out of the comparison in BuildPatches;
        // that copies it into the patch separately.
        MakeSignedVersionFile(release(version), release(version) / "Profiles" / kVersionFileName, version,
                              {std::string(kOptionalFolder) + "*"});
    }
}

void PublisherFixture::BuildInstallation() {
    fs::create_directories(game());
    fs::copy(release(options_.versions.front()), game(), fs::copy_options::recursive);
    fs::create_directories(patchesFolder());
    fs::create_directories(game() / "Personal");
}

void PublisherFixture::BuildPatches() {
    // Starts at 1 because each patch leads from the version before: three versions give two
    // patches, and none leads to the first.
    for (std::size_t i = 1; i < options_.versions.size(); ++i) {
        Patch patch;
        patch.from = options_.versions[i - 1];
        patch.to = options_.versions[i];
        patch.torrentFile = "torrents/" + patch.to + ".torrent";
        patch.content = mirror() / patch.to;
        const auto& before = releases_.at(patch.from);
        const auto& after = releases_.at(patch.to);
        std::vector<PatchOperation> main;
        std::vector<PatchOperation> optional;
        for (const auto& [path, bytes] : after) {
            // The launcher installs the applier itself, from the patch folder.
            if (path == "bin/Upkeeper.exe")
                continue;
            // A file is carried when it is new or its bytes differ; an unchanged one is skipped.
            const auto old = before.find(path);
            if (old != before.end() && old->second == bytes)
                continue;
            (options_.optionalParts && IsOptional(path) ? optional : main).push_back({path, false, bytes});
        }
        // Deletions go to the main part, even for a path below the optional folder.
        for (const auto& [path, bytes] : before)
            if (!after.count(path))
                main.push_back({path, true, {}});
        // From 1.0.0 to 1.0.1 the main part is "talvor_1.0.0_1.0.1.patch" and the optional one
        // ends in "_1.patch".
        const std::string stem = "talvor_" + patch.from + "_" + patch.to;
        patch.files.push_back(stem + ".patch");
        WriteBytes(patch.content / patch.files.back(), StandinPatch(main));
        // With optional parts on, the second file is written even if no optional file changed, and
        // it is then empty.
        if (options_.optionalParts) {
            patch.files.push_back(stem + "_1.patch");
            patch.optionalFiles.push_back(patch.files.back());
            WriteBytes(patch.content / patch.files.back(), StandinPatch(optional));
        }
        // copy_file does not create folders; the content folder exists because WriteBytes made it
        // for the main part above. It also throws if the target is already there, so the fixture
        // needs a fresh root.
        fs::copy_file(release(patch.to) / "bin/Upkeeper.exe", patch.content / kApplierName);
        patch.files.push_back(kApplierName);
        fs::copy_file(release(patch.to) / "Profiles" / kVersionFileName, patch.content / kVersionFileName);
        patch.files.push_back(kVersionFileName);
        patches_.push_back(std::move(patch));
    }
}

std::string PublisherFixture::ReleaseFile(const std::string& version, const std::string& path) const {
    // An unknown version throws out_of_range, while an unknown path in a known version gives an
    // empty string.
    const auto& files = releases_.at(version);
    const auto found = files.find(path);
    return found == files.end() ? std::string() : found->second;
}

std::vector<std::string> PublisherFixture::ReleaseFiles(const std::string& version) const {
    std::vector<std::string> paths;
    for (const auto& entry : releases_.at(version))
        paths.push_back(entry.first);
    return paths;
}

std::string PublisherFixture::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

std::string PublisherFixture::MakeServedTorrent(const fs::path& content,
                                                const std::string& webSeedPath) const {
    // Both the tracker's port and the web seed's URL come from the running server, so this belongs
    // after its start.
    TorrentOptions torrent;
    torrent.pieceSize = options_.pieceSize;
    if (options_.tracker)
        torrent.trackerPort = port();
    if (!webSeedPath.empty())
        torrent.webSeeds.push_back(BaseUrl() + webSeedPath);
    return MakeTorrent(content, torrent);
}

std::string PublisherFixture::CurrentVersionDocument() const {
    return ChunkDocument("<gameVersion>" + options_.versions.back() +
                         "</gameVersion><prepatchVersion></prepatchVersion><launcherVersion>" +
                         options_.launcherVersion + "</launcherVersion>");
}

std::string PublisherFixture::PatchesHistoryDocument() const {
    std::string versions;
    // Each version gets an item listing only the single step that starts from it. 1.0.0 names
    // 1.0.1, 1.0.1 names 1.0.2, and the newest has an empty update list.
    for (const std::string& version : options_.versions) {
        versions += "<Item><versionNumber>" + version + "</versionNumber><updates>";
        for (const Patch& patch : patches_)
            if (patch.from == version)
                versions += "<Item><upkeeperID>1</upkeeperID><weight>1</weight><patchedTo>" + patch.to +
                            "</patchedTo><torrentFile>" + patch.torrentFile + "</torrentFile></Item>";
        versions += "</updates></Item>";
    }
    return ChunkDocument("<ripTorrentFile>rip/full.torrent</ripTorrentFile>"
                         "<versionFile>rip/game.version</versionFile>"
                         "<repairInstallerFile>rip/repair.exe</repairInstallerFile>"
                         "<oldVersionNumber>" +
                         options_.oldVersion + "</oldVersionNumber><versions>" + versions + "</versions>");
}

void PublisherFixture::WriteServed(const std::string& relative, const std::string& bytes) const {
    WriteBytes(patchServerFolder() / relative, bytes);
}

void PublisherFixture::PublishLoader() const {
    fs::create_directories(site());
    // Overwriting lets a second call restore a loader that a test has altered.
    fs::copy_file(StandInPath("NTalvorLoader.exe"), loader(), fs::copy_options::overwrite_existing);
    // Signed after the copy, since the signature has to cover the bytes now being served.
    SignProgram(loader(), loaderSignature());
}

void PublisherFixture::StartServer() {
    // Creating the patch folder also creates site() above it, the root handed to the server.
    fs::create_directories(patchServerFolder());
    server_ = StandIn::Start(StandInPath("update_server"), {"--root", site().string()});
    // An empty path makes MakeServedTorrent leave the web seed out.
    for (const Patch& patch : patches_)
        WriteServed(patch.torrentFile,
                    MakeServedTorrent(patch.content, options_.webSeed ? options_.mirrorPath : ""));
    WriteServed("CurrentVersion.xdb", CurrentVersionDocument());
    WriteServed("PatchesHistory.xdb", PatchesHistoryDocument());
}

void PublisherFixture::StartSeeders(int uploadLimit) {
    if (!server_.valid())
        throw std::runtime_error("start the server before the seeders");
    for (const Patch& patch : patches_) {
        std::vector<std::string> arguments = {"--torrent", (patchServerFolder() / patch.torrentFile).string(),
                                              "--data", mirror().string()};
        // Zero or a negative limit leaves the option off the command line.
        if (uploadLimit > 0) {
            arguments.push_back("--upload-limit");
            arguments.push_back(std::to_string(uploadLimit));
        }
        seeders_.push_back(StandIn::Start(StandInPath("seeder"), arguments));
    }
}

void PublisherFixture::SetMirrorPath(const std::string& path) {
    // The torrents are written with the mirror's path at server start, so a later change would
    // leave them naming the old one.
    if (server_.valid())
        throw std::runtime_error("the mirror's path is set before the server starts");
    options_.mirrorPath = path;
}

std::uintmax_t PublisherFixture::ContentBytes(const Patch& patch) {
    std::uintmax_t bytes = 0;
    // Counts the applier and the version file too, as `files` lists them beside the patch parts. A
    // file missing on disk makes file_size throw.
    for (const std::string& file : patch.files)
        bytes += fs::file_size(patch.content / file);
    return bytes;
}

std::string PublisherFixture::LauncherConfigText() const {
    // The mirror is named here whether or not the webSeed option puts it into the torrents. Values
    // are inserted without escaping, so a mirror path must not contain a double quote.
    return "hostIP = \"127.0.0.1\"\nhostPort = \"" + std::to_string(port()) + "\"\nhostPath = \"" +
           kPatchServerPath +
           "\"\nhostType = \"patch\"\n"
           "torrentListenAddress = \"127.0.0.1\"\ntorrentListenPort = 0\ntorrentDht = false\n"
           "torrentLocalDiscovery = false\ntorrentPortMapping = false\ntorrentMirrors = \"" +
           BaseUrl() + options_.mirrorPath + "\"\n";
}

void PublisherFixture::WriteLauncherConfig() const {
    // The text contains the server's port, so this is called after StartServer.
    WriteBytes(game() / "Profiles" / "Launcher.cfg", LauncherConfigText());
}

} // namespace testing_support
