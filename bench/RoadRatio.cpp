// The whole normal road against the sum of its parts measured alone, in one run: a plain program
// printing "road: ratio R" (the road's time / the sum of its parts' times).
//
//   LAUNCHER_TEST_BINARY_DIR=<build> bench_RoadRatio [starts]
//   (needs a display: source scripts/lib/display.sh; ensure_display)
//
// The road: the real launcher started in the demo publisher's installation at its first version, as
// a player starts it, up to the moment the launcher that the applier started again after the
// hand-over has its page waiting for Play (the game step's event on a page of its own, with Play
// shown), timed when the probe hears that event. Nobody presses anything: the page's timed questions
// answer themselves.
// The parts, each measured alone:
//   - the launcher's start up to its first request (LauncherStartTiming.h), twice, since the road
//     starts it twice; the median of `starts` starts;
//   - aria2c downloading the same patches from the same seeders and web seed;
//   - the fast check of the patched installation through the launcher's own version model, the median
//     of `starts` walks;
//   - the page's own timers: each timed question counts down ten seconds before it answers itself.
// A ratio near 1 means the road adds no idle time between its steps. What it adds is printed as well,
// with the page's events and the gap before each, to show where the time goes.

#include "LauncherStartTiming.h"
#include "basic/Strong.h"
#include "gamebase/CreateGameVersion.h"
#include "support/PlayerRig.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench_launcher::Clock;
using namespace std::chrono_literals;

constexpr auto kRoadLimit = std::chrono::seconds(240);
// msgbox.js: a timed question counts 100 ticks of 100 ms before it presses its own OK.
constexpr double kTimedQuestionSeconds = 10.0;
// The page events that open a timed question on the normal road: "NewVersionAvailable" after the
// server's answer, "updateReadyMsg" after the download.
constexpr const char* kTimedQuestionEvents[] = {"Patching.OnAnswer", "Patching.OnDownloadComplete"};
// The game step's events after which the page shows Play (the second when the publisher runs no shop).
constexpr const char* kGameReadyEvents[] = {"Game.OnReady", "Game.OnEpayCheck"};
constexpr const char* kPlay = "#btnPlay";

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The steps' own clocks, which the program keeps on purpose and no part alone has: the attribute
// check looks at its walk once a second, the server's answer stays behind the check message for 1.5 s,
// the fast check looks every half second. Counted per event that starts such a step, to tell them from
// idle time in the printout.
struct StepClock {
    const char* event;
    double seconds;
};
constexpr StepClock kStepClocks[] = {
    {"CheckAttributes.OnStartChecking", 1.0},
    {"Patching.OnRequest", 1.5},
    {"FastCheck.Run", 0.5},
};

struct Road {
    double seconds = 0;
    int timedQuestions = 0;
    double stepClocks = 0;
};

void PrintEvents(const std::vector<testing_support::PageEvent>& events, Clock::time_point start,
                 Clock::time_point end) {
    std::printf("the road's page events (seconds from the start, gap before each):\n");
    Clock::time_point previous = start;
    std::string page;
    for (const testing_support::PageEvent& event : events) {
        if (event.at > end)
            break;
        if (event.page != page) {
            std::printf("  -- page %s\n", event.page.c_str());
            page = event.page;
        }
        std::printf("  %8.3f  +%6.3f  %s %s\n", Seconds(event.at - start), Seconds(event.at - previous),
                    event.name.c_str(), event.arguments.c_str());
        previous = event.at;
    }
}

// When each process of the run was first and last seen, to show where the hand-over's time goes: the
// launcher's end after its dialog closed, the applier, the next launcher's start.
class ProcessLog {
public:
    explicit ProcessLog(Clock::time_point start) : start_(start) {}

    void Look(const testing_support::PlayerRig& rig) {
        const double now = Seconds(Clock::now() - start_);
        for (const pid_t pid : rig.RunProcesses()) {
            std::error_code error;
            const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            auto [seen, fresh] = seen_.try_emplace(pid, Seen{program.filename().string(), now, now});
            seen->second.last = now;
        }
    }

    void Print() const {
        std::printf("the road's processes (first and last seen, seconds from the start):\n");
        for (const auto& [pid, seen] : seen_)
            std::printf("  %8.3f  %8.3f  %s (%d)\n", seen.first, seen.last, seen.program.c_str(), int(pid));
    }

private:
    struct Seen {
        std::string program;
        double first = 0;
        double last = 0;
    };
    Clock::time_point start_;
    std::map<pid_t, Seen> seen_;
};

// The first event of the game step after which a page other than the first shows Play.
std::optional<testing_support::PageEvent> WaitForPlay(testing_support::PlayerRig& rig, ProcessLog& processes,
                                                      Clock::time_point deadline) {
    testing_support::PageProbe& probe = rig.probe();
    std::size_t from = 0;
    std::optional<testing_support::PageEvent> ready;
    while (Clock::now() < deadline) {
        processes.Look(rig);
        const std::vector<testing_support::PageEvent> events = probe.Events();
        for (std::size_t i = from; i < events.size() && !ready; ++i) {
            // The launcher started first has patches to hand over and never waits for Play on this road.
            if (events[i].page == events.front().page)
                continue;
            for (const char* name : kGameReadyEvents) {
                if (events[i].name == name)
                    ready = events[i];
            }
        }
        from = events.size();
        if (ready && probe.Text(kPlay, 5s))
            return ready;
        // The page reports by itself; this only bounds how late the look comes, not what it measures.
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// From the launcher's start to the restarted launcher's page waiting for Play.
Road RunRoad(testing_support::PlayerRig& rig) {
    testing_support::PageProbe& probe = rig.probe();
    const Clock::time_point start = Clock::now();
    rig.StartLauncher();
    ProcessLog processes(start);
    const std::optional<testing_support::PageEvent> ready = WaitForPlay(rig, processes, start + kRoadLimit);
    if (!ready)
        throw std::runtime_error("the road never reached Play after the restart:\n" + rig.Logs());
    const std::vector<testing_support::PageEvent> events = probe.Events();
    PrintEvents(events, start, ready->at);
    processes.Print();
    Road road;
    road.seconds = Seconds(ready->at - start);
    for (const testing_support::PageEvent& event : events) {
        if (event.at > ready->at)
            break;
        for (const char* name : kTimedQuestionEvents)
            road.timedQuestions += event.name == name ? 1 : 0;
        for (const StepClock& clock : kStepClocks)
            road.stepClocks += event.name == clock.event ? clock.seconds : 0;
    }
    return road;
}

// A version's text: digits and dots only.
bool IsVersion(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

// aria2c fetching every patch torrent the server offers, in one run, from the publisher's seeders and
// web seed while they still serve.
double DownloadAlone(const testing_support::PlayerRig& rig, const fs::path& folder) {
    std::vector<fs::path> torrents;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(rig.publisher() / "site" / "patch" / "torrents")) {
        if (entry.path().extension() == ".torrent" && IsVersion(entry.path().stem().string()))
            torrents.push_back(entry.path());
    }
    if (torrents.empty())
        throw std::runtime_error("the publisher serves no patch torrent");
    std::sort(torrents.begin(), torrents.end());
    std::vector<std::string> arguments =
        testing_support::Aria2cArguments(torrents.front(), folder, testing_support::FreePort(), false);
    for (std::size_t i = 1; i < torrents.size(); ++i)
        arguments.push_back(torrents[i].string());
    const Clock::time_point start = Clock::now();
    testing_support::StandIn aria2c =
        testing_support::StandIn::Start(testing_support::kAria2cProgram, arguments, false);
    const std::optional<std::uint32_t> code = aria2c.Wait();
    const double seconds = Seconds(Clock::now() - start);
    if (code != 0u)
        throw std::runtime_error("aria2c failed");
    std::uintmax_t bytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            bytes += entry.file_size();
    }
    std::printf("aria2c: %zu torrents, %ju bytes in %.3f s\n", torrents.size(), bytes, seconds);
    return seconds;
}

// The launcher's fast check over the installation as the road left it.
double FastCheckAlone(const fs::path& installation, int& records) {
    const nstl::string root = (installation.string() + "/").c_str();
    Strong<Game::IGameVersion> model =
        Game::CreateGameVersion(Game::kGameVersionFormat, root, "Profiles/game.version", 0);
    if (!model)
        throw std::runtime_error("the installation's version file does not load");
    records = model->GetContentCount();
    nstl::string failed;
    const Clock::time_point start = Clock::now();
    const int result = model->CheckFiles(failed, false, std::stop_token());
    const double seconds = Seconds(Clock::now() - start);
    if (result != Game::kCheckMatch)
        throw std::runtime_error(std::string("the fast check fails at ") + failed.c_str());
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        if (!std::getenv("LAUNCHER_TEST_BINARY_DIR"))
            throw std::runtime_error("LAUNCHER_TEST_BINARY_DIR must name the build folder");
        if (!testing_support::PlayerRig::HasDisplay())
            throw std::runtime_error("no display");
        testing_support::PlayerRig rig;
        const Road road = RunRoad(rig);
        rig.EndRun();

        testing_support::TempDir dir;
        const double download = DownloadAlone(rig, dir / "aria");
        std::vector<double> checks;
        int records = 0;
        for (int i = 0; i < starts; ++i)
            checks.push_back(FastCheckAlone(rig.installation(), records));
        const double fastCheck = bench_launcher::Median(checks);

        const fs::path bare = dir / "Talvor";
        bench_launcher::MakeBareInstallation(bare, rig.bin() / "Launcher.exe");
        const platform::Environment environment = bench_launcher::OwnFolders(dir / "session");
        std::vector<double> launches;
        for (int i = 0; i < starts; ++i)
            launches.push_back(bench_launcher::TimeLauncherStart(bare, environment));
        const double launch = bench_launcher::Median(launches);
        const double timers = road.timedQuestions * kTimedQuestionSeconds;

        const double parts = 2 * launch + download + fastCheck + timers;
        std::printf("road from the start to Play after the restart: %.3f s\n", road.seconds);
        std::printf("launcher start alone: median %.3f s over %d starts, counted twice\n", launch, starts);
        std::printf("download alone (aria2c): %.3f s\n", download);
        std::printf("fast check alone: median %.1f ms over %d walks of %d records\n", fastCheck * 1000,
                    starts, records);
        std::printf("page timers: %d timed questions, %.1f s\n", road.timedQuestions, timers);
        std::printf("sum of the parts: %.3f s; the road adds %.3f s, of which the steps' own clocks %.1f s\n",
                    parts, road.seconds - parts, road.stepClocks);
        std::printf("road: ratio %.2f\n", road.seconds / parts);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_RoadRatio: %s\n", failure.what());
        return 1;
    }
    return 0;
}
