// The launcher's start against a bare WebKitGTK window, in one run: a plain program printing
// "startup: ratio R" (median launcher start / median bare start, several starts each).
//
//   bench_StartupRatio [starts]   (needs a display: source scripts/lib/display.sh; ensure_display)
//
// The launcher starts in an installation whose settings name a listener of this program as the patch
// server. Its first request there is the global override, which the page asks for in its answer to
// "AppReady": the time from the start to that request is the start-up the player waits through. The
// yardstick is bench_BareWebView loading the same launcher.htm from the page archive's files unpacked
// into a folder, timed from its start to its "loaded". Each program is ended after each start.

#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = std::chrono::seconds(60);

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Listener {
    platform::UniqueFd socket;
    std::uint16_t port = 0;
};

Listener Listen() {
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

bool WaitReadable(int fd, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long>(1, left.count())));
        if (ready > 0)
            return true;
    }
    return false;
}

platform::Environment OwnFolders(const fs::path& root) {
    platform::Environment environment = platform::Environment::FromCurrentProcess();
    fs::create_directories(root / "registry");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    environment.Set("LAUNCHER_REGISTRY_DIR", (root / "registry").string());
    environment.Set("XDG_RUNTIME_DIR", (root / "runtime").string());
    return environment;
}

double LauncherStart(const testing_support::TempDir& dir, const platform::Environment& environment) {
    const fs::path installation = dir / "Talvor";
    Listener server = Listen();
    dir.write("Talvor/Profiles/Launcher.cfg", "hostIP = \"127.0.0.1\"\nhostPort = \"" +
                                                  std::to_string(server.port) +
                                                  "\"\nhostPath = \"/patch/\"\nhostType = \"patch\"\n");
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

double BareStart(const fs::path& page, const platform::Environment& environment) {
    platform::ProcessStartInfo info;
    info.program = BARE_WEB_VIEW;
    info.arguments = {BARE_WEB_VIEW, "file://" + page.string()};
    info.environment = environment;
    info.pipeStandardOutput = true;
    std::error_code error;
    const Clock::time_point start = Clock::now();
    platform::Process bare = platform::Process::Start(info, error);
    if (!bare)
        throw std::runtime_error("cannot start the bare web view");
    platform::UniqueFd output = bare.TakeStandardOutput();
    std::string text;
    while (text.find("loaded\n") == std::string::npos && WaitReadable(output.get(), start + kStartLimit)) {
        char buffer[64];
        const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bare.Stop(std::chrono::seconds(5), 1);
    if (text.find("loaded\n") == std::string::npos)
        throw std::runtime_error("the bare web view never loaded the page");
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    try {
        testing_support::TempDir dir;
        const fs::path installation = dir / "Talvor";
        fs::create_directories(installation / "bin");
        fs::create_directories(installation / "Personal");
        fs::copy_file(LAUNCHER_PROGRAM, installation / "bin" / "Launcher.exe");
        const fs::path pages = dir / "pages";
        fs::create_directories(pages);
        platform::ProcessStartInfo unzip;
        unzip.program = "/usr/bin/unzip";
        unzip.arguments = {"unzip", "-q", PAGE_ARCHIVE, "-d", pages.string()};
        std::error_code error;
        platform::Process unpacking = platform::Process::Start(unzip, error);
        if (!unpacking)
            throw std::runtime_error("cannot start unzip");
        unpacking.Wait();
        const fs::path page = pages / "Launcher" / "res" / "launcher.htm";
        if (!fs::is_regular_file(page))
            throw std::runtime_error("no launcher.htm in the page archive");
        const platform::Environment environment = OwnFolders(dir / "session");

        std::vector<double> launcher;
        std::vector<double> bare;
        // Alternated, so that a machine that grows busier weighs on both alike.
        for (int i = 0; i < starts; ++i) {
            launcher.push_back(LauncherStart(dir, environment));
            bare.push_back(BareStart(page, environment));
        }
        const double launcherMedian = Median(launcher);
        const double bareMedian = Median(bare);
        std::printf("launcher start to its first page answer: median %.3f s over %d starts\n", launcherMedian,
                    starts);
        std::printf("bare WebKitGTK window to page loaded: median %.3f s over %d starts\n", bareMedian,
                    starts);
        std::printf("startup: ratio %.2f\n", launcherMedian / bareMedian);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_StartupRatio: %s\n", failure.what());
        return 1;
    }
    return 0;
}
