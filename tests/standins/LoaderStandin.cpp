// The portal client's loader stand-in, "NTalvorLoader.exe", as the launcher downloads and runs it. It
// writes its arguments and folder into "NTalvorLoader.record" beside itself. Given
// "-skipinstalldialogs" it installs the portal client silently: copies the client program given in
// its mode file to the install path and registers it ("DisplayIcon" of the client's uninstall entry
// in the registry store of $LAUNCHER_REGISTRY_DIR). Without that switch it would ask the user, so it
// ends at once with code 3.
//
// "NTalvorLoader.mode" beside it holds one directive per line:
//   client PATH      the client program to install
//   target PATH      where to install it
//   delay MS         wait this long before installing (0)
//   noinstall        end without installing
//   hang             never end by itself

#include "platform/RegistryStore.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp";

struct Mode {
    fs::path client;
    fs::path target;
    int delayMs = 0;
    bool install = true;
    bool hang = false;
};

Mode ReadMode(const fs::path& file) {
    Mode mode;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (word == "client")
            mode.client = rest;
        else if (word == "target")
            mode.target = rest;
        else if (word == "delay")
            mode.delayMs = std::stoi(rest);
        else if (word == "noinstall")
            mode.install = false;
        else if (word == "hang")
            mode.hang = true;
    }
    return mode;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    {
        std::ofstream record(folder / "NTalvorLoader.record.tmp");
        for (int i = 0; i < argc; ++i)
            record << "arg=" << argv[i] << '\n';
        record << "cwd=" << fs::current_path().string() << '\n';
    }
    fs::rename(folder / "NTalvorLoader.record.tmp", folder / "NTalvorLoader.record");
    if (argc != 2 || std::string(argv[1]) != "-skipinstalldialogs")
        return 3;
    const Mode mode = ReadMode(folder / "NTalvorLoader.mode");
    if (mode.hang) {
        // Long past any wait of the launcher; the tests end it themselves.
        std::this_thread::sleep_for(std::chrono::minutes(5));
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(mode.delayMs));
    if (!mode.install)
        return 0;
    std::error_code error;
    fs::create_directories(mode.target.parent_path(), error);
    if (!fs::copy_file(mode.client, mode.target, fs::copy_options::overwrite_existing, error))
        return 4;
    platform::RegistryStore registry = platform::RegistryStore::ForCurrentUser();
    if (!registry.SetString(platform::RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon",
                            mode.target.string() + ",0"))
        return 5;
    return 0;
}
