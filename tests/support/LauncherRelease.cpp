#include "support/LauncherRelease.h"

#include "launcher/step/VersionMark.h"
#include "platform/Process.h"
#include "support/StandIn.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace testing_support {

namespace {

// Runs the publisher's tool to its end; true when it succeeded.
bool RunVersionTool(const std::vector<std::string>& arguments) {
    platform::ProcessStartInfo info;
    info.program = StandInPath("make-game-version").string();
    // The argument list starts with the program itself, as argv[0]; the caller's arguments follow
    // it.
    info.arguments = {info.program};
    info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
    std::error_code error;
    platform::Process tool = platform::Process::Start(info, error);
    // A tool that can't be started gives false here, just as a nonzero exit code does below.
    if (!tool)
        return false;
    tool.Wait();
    return tool.ExitCode() == 0u;
}

} // namespace

bool MakeVersionKeyPair(const std::filesystem::path& privateKey, const std::filesystem::path& publicKey) {
    return RunVersionTool({"keygen", privateKey.string(), publicKey.string()});
}

bool WriteLauncherRelease(const std::filesystem::path& seedFolder, const std::string& program,
                          const std::filesystem::path& privateKey, const std::string& version) {
    const std::filesystem::path bin = seedFolder / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream out(bin / "Launcher.exe", std::ios::binary | std::ios::trunc);
        out.write(program.data(), static_cast<std::streamsize>(program.size()));
        // Flushing inside the block turns a failed write into false, and the file is closed before
        // its mode is set and the tool reads it.
        if (!out.flush())
            return false;
    }
    std::filesystem::permissions(bin / "Launcher.exe", std::filesystem::perms(0644));
    // This comes last because the version file describes the program's bytes, which must be final
    // by then.
    return WriteVersionFile(seedFolder, bin / "game.version", privateKey, version);
}

bool WriteVersionFile(const std::filesystem::path& root, const std::filesystem::path& out,
                      const std::filesystem::path& privateKey, const std::string& version) {
    return RunVersionTool({"make", "--key", privateKey.string(), "--version", version, "--full", "*",
                           root.string(), out.string()});
}

std::string MakeLauncherTorrent(const std::filesystem::path& seedFolder, const TorrentOptions& options) {
    return MakeTorrent(seedFolder / "bin", options);
}

std::string ReadProgram(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WithVersionMark(const std::string& program, const std::string& version) {
    // The end mark is built as a string of one character, since appending the literal "\0" would
    // add nothing.
    return program + LAUNCHER_VERSION_MARK + version + std::string(1, '\0');
}

} // namespace testing_support
