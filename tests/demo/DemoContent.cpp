#include "demo/DemoContent.h"

#include "support/TempDir.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace demo {

namespace fs = std::filesystem;
using testing_support::PublisherFixture;

namespace {

constexpr const char* kVersionFile = "Profiles/game.version";
// The rip's names, as the publisher's patch history gives them.
constexpr const char* kRipTorrent = "rip/full.torrent";
constexpr const char* kRipVersionFile = "rip/game.version";
constexpr const char* kLauncherTorrent = "Launcher.torrent";

void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

// A release's game files below `root`, as the publisher holds them.
void WriteRelease(const PublisherFixture& publisher, const std::string& version, const fs::path& root) {
    for (const std::string& path : publisher.ReleaseFiles(version))
        WriteBytes(root / path, publisher.ReleaseFile(version, path));
}

} // namespace

std::map<std::string, std::string> ClientLibraries() {
    std::map<std::string, std::string> files;
    for (const char* name : {"zlib1.dll", "libeay32.dll", "ssleay32.dll"})
        files[std::string("bin/") + name] = std::string("demo stand-in for ") + name + "\n";
    return files;
}

void PublishOverride(const PublisherFixture& publisher) {
    publisher.WriteServed("GlobalCFG.xdb",
                          testing_support::ChunkDocument(
                              std::string("<version>1.0</version><settings><Item><name>") + kOverrideSetting +
                              "</name><type>1</type><values><Item><max_percent>100</max_percent><value>" +
                              kOverrideValue +
                              "</value></Item></values></Item></settings><hard_settings></hard_settings>"
                              "<soft_settings></soft_settings>"));
}

fs::path PublishRip(const PublisherFixture& publisher) {
    const fs::path content = publisher.mirror() / kRipFolder;
    fs::remove_all(content);
    WriteRelease(publisher, publisher.options().versions.back(), content);
    publisher.WriteServed(kRipVersionFile,
                          testing_support::TempDir::read(
                              publisher.release(publisher.options().versions.back()) / kVersionFile));
    publisher.WriteServed(kRipTorrent, publisher.MakeServedTorrent(content, publisher.options().mirrorPath));
    return publisher.patchServerFolder() / kRipTorrent;
}

fs::path PublishLauncher(const PublisherFixture& publisher, const fs::path& program,
                         const std::string& gameVersion) {
    const std::string bytes = testing_support::TempDir::read(program);
    if (bytes.empty())
        throw std::runtime_error("no launcher program at " + program.string());
    // The self-update installs the release's version file as the installation's own: it describes the
    // newest release with this program in it, so the checks after the update still pass.
    const std::string& version = gameVersion.empty() ? publisher.options().versions.back() : gameVersion;
    const fs::path staging = publisher.root() / "launcher-release";
    fs::remove_all(staging);
    WriteRelease(publisher, version, staging);
    WriteBytes(staging / "bin/Launcher.exe", bytes);
    const fs::path bin = publisher.mirror() / "bin";
    fs::remove_all(bin);
    WriteBytes(bin / "Launcher.exe", bytes);
    testing_support::MakeSignedVersionFile(staging, bin / "game.version", version,
                                           {"Data/Optional/*", "bin/Launcher.exe"});
    fs::remove_all(staging);
    publisher.WriteServed(kLauncherTorrent, publisher.MakeServedTorrent(bin, publisher.options().mirrorPath));
    return publisher.patchServerFolder() / kLauncherTorrent;
}

} // namespace demo
