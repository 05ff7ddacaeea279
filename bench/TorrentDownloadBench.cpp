// A torrent download as the launcher runs it (a real session under the step base, a view with no page,
// the UI timer ticking at the step's period and when the step asks for a tick) from Start to the end of the
// removal, against aria2c fetching the same torrent from the same seeder until it exits. The seeder and the
// tracker are the stand-ins on 127.0.0.1, its data read once beforehand so that every download finds it in
// the page cache. Several pairs, the order alternating within them; each download into a fresh folder,
// removed afterwards. Prints each pair's ratio and "TorrentDownload: ratio R" last, R = the median of
// aria2c's time / ours (above 1: we are faster). Each of our runs also prints its milestones on stderr: the
// peer connected, the first payload byte, every piece verified, the step complete, the session gone.
//
//   bench_TorrentDownloadBench [MiB] [pairs]     (512 and 5 by default)

#include "launcher/step/StepFakes.h"
#include "launcher/transfer/TorrentBasedDownloadFunctorBase.h"
#include "launcher/transfer/TorrentSession.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimerId = 900;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void WriteBigFile(const std::filesystem::path& path, std::size_t bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t written = 0; written < bytes;) {
        for (std::uint64_t& word : block) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            word = state * 0x2545F4914F6CDD1Dull;
        }
        const std::size_t chunk = std::min(bytes - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
        written += chunk;
    }
}

class BenchView final : public TorrentsBased::TorrentBasedDownloadViewBase {
public:
    BenchView() : TorrentBasedDownloadViewBase(nullptr, u"Bench") {}
    Strong<Timer> CreateTimer() override { return Timer::Create(kTimerId, nullptr); }
    void OnStart() override {}
    void OnComplete() override { complete = true; }
    void OnTorrentError() override { failed = true; }
    void OnDiskSpaceError() override { failed = true; }
    void OnAccessRightsError() override { failed = true; }
    void OnProgressValues(const TransferStatus&, std::uint64_t) override {}
    bool complete = false;
    bool failed = false;
};

class BenchFunctor final : public TorrentsBased::TorrentBasedDownloadFunctorBase {
public:
    using TorrentBasedDownloadFunctorBase::TorrentBasedDownloadFunctorBase;
    bool StartWith(const nstl::wstring& torrentFile) {
        return CreateStepTimer() && AddStepTorrent(torrentFile, {}) && BeginDownload();
    }
};

nstl::wstring Wide(const std::string& text) {
    nstl::wstring out;
    StrProc::Utf8ToWide(&out, nstl::string(text.c_str(), text.size()));
    return out;
}

void ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

struct Setup {
    testing_support::TempDir& dir;
    std::string torrent;
    std::filesystem::path torrentFile;
};

// Ours: the step with a real session and its timer. Seconds, or a negative value on
// failure.
double RunOurs(const Setup& setup, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "big.torrent", std::ios::binary) << setup.torrent;
    step_test::ManualTimers timers;
    TorrentSessionConfig config;
    config.listenAddress = "127.0.0.1";
    config.listenPortFirst = config.listenPortLast = 0;
    config.enableDht = config.enableLsd = config.enableUpnp = config.enableNatPmp = false;
    config.multipleConnectionsPerIp = true;
    Strong<BenchView> view(new BenchView);
    const auto start = Clock::now();
    {
        Strong<TorrentSession> session = TorrentSession::Create(config, Wide(folder.string()), 1048576);
        Strong<BenchFunctor> functor(new BenchFunctor(view, session, Wide(folder.string())));
        if (!functor->StartWith(u"big.torrent")) {
            std::fprintf(stderr, "the step did not start\n");
            return -1;
        }
        // The loop runs as the main loop would: the torrent's events the session posts, then the timer's
        // tick at the period the step asked for, or at once when the step asks for one. Between ticks, the
        // milestones of the one torrent are read from the engine, every 10 ms until every piece is verified.
        Clock::time_point connected{};
        Clock::time_point firstByte{};
        Clock::time_point verified{};
        auto lastTick = Clock::now();
        auto lastLook = lastTick;
        while (!view->complete && !view->failed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto now = Clock::now();
            if (verified == Clock::time_point{} && now - lastLook >= std::chrono::milliseconds(10)) {
                lastLook = now;
                for (const lt::torrent_handle& handle : session->Engine().get_torrents()) {
                    const lt::torrent_status status = handle.status({});
                    if (connected == Clock::time_point{} && status.num_peers > 0)
                        connected = now;
                    if (firstByte == Clock::time_point{} && status.total_payload_download > 0)
                        firstByte = now;
                    if (status.is_finished)
                        verified = now;
                }
                now = Clock::now();
            }
            timers.RunPosted();
            const auto period = timers.periods.find(kTimerId);
            const bool due =
                period != timers.periods.end() && now - lastTick >= std::chrono::milliseconds(period->second);
            if (timers.TakeSoon(kTimerId) > 0 || due) {
                timers.Fire(
                    kTimerId,
                    static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick).count()));
                lastTick = now;
            }
        }
        const auto completed = Clock::now();
        functor = nullptr;
        session = nullptr;
        if (verified == Clock::time_point{})
            verified = completed;
        std::fprintf(stderr,
                     "  ours: peer connected %.3f s, first byte %.3f s, every piece verified %.3f s, "
                     "complete %.3f s, session gone %.3f s\n",
                     Seconds(connected - start), Seconds(firstByte - start), Seconds(verified - start),
                     Seconds(completed - start), Seconds(Clock::now() - start));
    }
    const double seconds = Seconds(Clock::now() - start);
    if (view->failed) {
        std::fprintf(stderr, "our download failed\n");
        return -1;
    }
    return seconds;
}

// aria2c from the same seeder, until it exits.
double RunAria(const Setup& setup, const std::filesystem::path& folder) {
    const auto start = Clock::now();
    auto aria2c = testing_support::StandIn::Start(
        testing_support::kAria2cProgram,
        testing_support::Aria2cArguments(setup.torrentFile, folder, testing_support::FreePort(), false),
        false);
    const auto code = aria2c.Wait();
    const double seconds = Seconds(Clock::now() - start);
    if (code != 0u) {
        std::fprintf(stderr, "aria2c failed\n");
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 512;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    testing_support::TempDir dir;
    // The torrent log goes to "../Personal/Logs" of the current folder.
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::current_path(dir / "bin");
    std::filesystem::create_directories(dir / "www");
    auto server = testing_support::StandIn::Start(UPDATE_SERVER, {"--root", (dir / "www").string()});
    WriteBigFile(dir / "seed/Big.pak", mib * 1024 * 1024);
    const std::string torrent = testing_support::MakeTorrent(
        dir / "seed/Big.pak", testing_support::TrackedBy(server.port(), 1 << 20));
    const Setup setup{dir, torrent, dir.write("big.torrent", torrent)};
    auto seeder = testing_support::StandIn::Start(
        SEEDER, {"--torrent", setup.torrentFile.string(), "--data", (dir / "seed").string()});
    ReadWhole(dir / "seed/Big.pak");

    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        const std::filesystem::path oursFolder = dir / ("ours" + std::to_string(pair));
        const std::filesystem::path ariaFolder = dir / ("aria" + std::to_string(pair));
        double ours = 0;
        double theirs = 0;
        if (pair % 2 == 0) {
            ours = RunOurs(setup, oursFolder);
            theirs = RunAria(setup, ariaFolder);
        } else {
            theirs = RunAria(setup, ariaFolder);
            ours = RunOurs(setup, oursFolder);
        }
        if (ours <= 0 || theirs <= 0)
            return 1;
        std::filesystem::remove_all(oursFolder);
        std::filesystem::remove_all(ariaFolder);
        std::printf("pair %d (%s first): step with session %.2f s (%.1f MiB/s), aria2c %.2f s (%.1f MiB/s), "
                    "ratio %.3f\n",
                    pair + 1, pair % 2 == 0 ? "ours" : "aria2c", ours, static_cast<double>(mib) / ours,
                    theirs, static_cast<double>(mib) / theirs, theirs / ours);
        std::fflush(stdout);
        ratios.push_back(theirs / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t middle = ratios.size() / 2;
    const double median = ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    std::printf("TorrentDownload: ratio %.3f\n", median);
    return 0;
}
