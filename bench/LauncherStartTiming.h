#pragma once

// The launcher's start timed alone, shared by the plain benchmark programs that need it: the launcher
// starts in an installation whose settings name a listener of the benchmark as the patch server. Its
// first request there is the global override, which the page asks for in its answer to "AppReady": the
// time from the start to that request is the start-up the player waits through. The program is ended
// after each start.

#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace bench_launcher {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr auto kStartLimit = std::chrono::seconds(60);

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Listener {
    platform::UniqueFd socket;
    std::uint16_t port = 0;
};

inline Listener Listen() {
    Listener listener;
    listener.socket = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener.socket.valid() ||
        ::bind(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.socket.get(), 8) != 0 ||
        ::getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    listener.port = ntohs(address.sin_port);
    return listener;
}

inline bool WaitReadable(int fd, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long>(1, left.count())));
        if (ready > 0)
            return true;
    }
    return false;
}

// The launchers' session folders below `root`, so that a benchmark never meets another launcher's
// single-instance lock or settings.
inline platform::Environment OwnFolders(const fs::path& root) {
    platform::Environment environment = platform::Environment::FromCurrentProcess();
    fs::create_directories(root / "registry");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    environment.Set("LAUNCHER_REGISTRY_DIR", (root / "registry").string());
    environment.Set("XDG_RUNTIME_DIR", (root / "runtime").string());
    return environment;
}

// An installation below `installation` with nothing but the launcher, as the start needs it.
inline void MakeBareInstallation(const fs::path& installation, const fs::path& launcherProgram) {
    fs::create_directories(installation / "bin");
    fs::create_directories(installation / "Personal");
    fs::create_directories(installation / "Profiles");
    fs::copy_file(launcherProgram, installation / "bin" / "Launcher.exe",
                  fs::copy_options::overwrite_existing);
}

// Seconds from the start of `installation`/bin/Launcher.exe to its first request to the patch server.
inline double TimeLauncherStart(const fs::path& installation, const platform::Environment& environment) {
    Listener server = Listen();
    {
        std::ofstream config(installation / "Profiles" / "Launcher.cfg", std::ios::binary | std::ios::trunc);
        config << "hostIP = \"127.0.0.1\"\nhostPort = \"" << server.port
               << "\"\nhostPath = \"/patch/\"\nhostType = \"patch\"\n";
        if (!config.flush())
            throw std::runtime_error("cannot write the launcher's settings");
    }
    platform::ProcessStartInfo info;
    info.program = (installation / "bin" / "Launcher.exe").string();
    info.workingFolder = (installation / "bin").string();
    info.environment = environment;
    std::error_code error;
    const Clock::time_point start = Clock::now();
    platform::Process launcher = platform::Process::Start(info, error);
    if (!launcher)
        throw std::runtime_error("cannot start the launcher");
    const bool asked = WaitReadable(server.socket.get(), start + kStartLimit);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    launcher.Stop(std::chrono::seconds(5), 1);
    if (!asked)
        throw std::runtime_error("the launcher never asked its server");
    return seconds;
}

} // namespace bench_launcher
