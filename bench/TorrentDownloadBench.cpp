// A torrent download as the launcher runs it (a real session under the step base, a view with no page,
// the UI timer ticking every 10 ms) from Start to the end of the removal, against aria2c fetching the
// same torrent from the same seeder until it exits. One run each; the seeder and the tracker are the
// stand-ins on 127.0.0.1. Prints "TorrentDownload: ratio R" last, R = aria2c's time / ours (above 1:
// we are faster).
//
//   bench_TorrentDownloadBench [MiB]     (512 by default)

#include "launcher/shell/ShellFakes.h"
#include "launcher/transfer/TorrentBasedDownloadFunctorBase.h"
#include "launcher/transfer/TorrentSession.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    BenchView() : TorrentBasedDownloadViewBase(nullptr) {}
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

} // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 512;
    testing_support::TempDir dir;
    // The torrent log goes to "../Personal/Logs" of the current folder.
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::current_path(dir / "bin");
    std::filesystem::create_directories(dir / "www");
    auto server = testing_support::StandIn::Start(UPDATE_SERVER, {"--root", (dir / "www").string()});
    WriteBigFile(dir / "seed/Big.pak", mib * 1024 * 1024);
    const std::string torrent = testing_support::MakeTorrent(
        dir / "seed/Big.pak", testing_support::TrackedBy(server.port(), 1 << 20));
    const auto torrentFile = dir.write("big.torrent", torrent);
    dir.write("ours/big.torrent", torrent);
    auto seeder = testing_support::StandIn::Start(
        SEEDER, {"--torrent", torrentFile.string(), "--data", (dir / "seed").string()});

    // Ours: the step with a real session, its timer ticking every 10 ms.
    shell_test::ManualTimers timers;
    TorrentSessionConfig config;
    config.listenAddress = "127.0.0.1";
    config.listenPortFirst = config.listenPortLast = 0;
    config.enableDht = config.enableLsd = config.enableUpnp = config.enableNatPmp = false;
    config.multipleConnectionsPerIp = true;
    Strong<BenchView> view(new BenchView);
    const auto oursStart = Clock::now();
    {
        Strong<TorrentSession> session =
            TorrentSession::Create(config, Wide((dir / "ours").string()), 1048576);
        Strong<BenchFunctor> functor(new BenchFunctor(view, session, Wide((dir / "ours").string())));
        if (!functor->StartWith(u"big.torrent")) {
            std::fprintf(stderr, "the step did not start\n");
            return 1;
        }
        while (!view->complete && !view->failed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            timers.Fire(kTimerId, 10);
        }
    }
    const double ours = Seconds(Clock::now() - oursStart);
    if (view->failed) {
        std::fprintf(stderr, "our download failed\n");
        return 1;
    }

    // aria2c from the same seeder.
    const auto ariaStart = Clock::now();
    auto aria2c = testing_support::StandIn::Start(
        testing_support::kAria2cProgram,
        testing_support::Aria2cArguments(torrentFile, dir / "aria", testing_support::FreePort(), false),
        false);
    const auto code = aria2c.Wait();
    const double theirs = Seconds(Clock::now() - ariaStart);
    if (code != 0u) {
        std::fprintf(stderr, "aria2c failed\n");
        return 1;
    }
    std::printf("step with session: %.2f s (%.1f MiB/s)\n", ours, static_cast<double>(mib) / ours);
    std::printf("aria2c: %.2f s (%.1f MiB/s)\n", theirs, static_cast<double>(mib) / theirs);
    std::printf("TorrentDownload: ratio %.3f\n", theirs / ours);
    return 0;
}
