// The launcher's start against a bare WebKitGTK window, in one run: a plain program printing
// "startup: ratio R" (median launcher start / median bare start, several starts each).
//
//   bench_StartupRatio [starts]   (needs a display: source scripts/lib/display.sh; ensure_display)
//
// The launcher's start is timed as LauncherStartTiming.h does it (to its first request to the patch
// server, the page's answer to "AppReady"). The yardstick is bench_BareWebView loading the same launcher.htm,
// with the scripts, styles and images it names, from the page archive's files unpacked into a folder, timed
// from its start to its "loaded". Both run in the same environment. Each program is ended after each start.

#include "LauncherStartTiming.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench_launcher::Clock;
using bench_launcher::kStartLimit;
using bench_launcher::WaitReadable;

double BareStart(const fs::path& pages, const platform::Environment& environment) {
    platform::ProcessStartInfo info;
    info.program = BARE_WEB_VIEW;
    info.arguments = {BARE_WEB_VIEW, pages.string()};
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
        bench_launcher::MakeBareInstallation(installation, LAUNCHER_PROGRAM);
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
        const platform::Environment environment = bench_launcher::OwnFolders(dir / "session");

        std::vector<double> launcher;
        std::vector<double> bare;
        // Alternated, so that a machine that grows busier weighs on both alike.
        for (int i = 0; i < starts; ++i) {
            launcher.push_back(bench_launcher::TimeLauncherStart(installation, environment));
            bare.push_back(BareStart(pages, environment));
        }
        const double launcherMedian = bench_launcher::Median(launcher);
        const double bareMedian = bench_launcher::Median(bare);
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
