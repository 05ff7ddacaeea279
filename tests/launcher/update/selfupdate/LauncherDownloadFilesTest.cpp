/*
 * Tests the step that downloads the launcher's own files by torrent, from its start to the last
 * event it sends to the page. The first tests run it over a fake session: the test raises engine
 * events from a second thread, sets the session's status and fires the step's timer by hand, so a
 * wait of minutes takes no real time. The events the dialog recorded and whether the timer is
 * still scheduled are the outcome. The tests at the end use the real engine against loopback
 * addresses, one of them in a child process whose files cannot grow.
 */
#include "launcher/update/selfupdate/LauncherDownloadFiles.h"

#include "../../transfer/TorrentFakes.h"
#include "../../transfer/TorrentTestSupport.h"
#include "LauncherDownloadRig.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "support/FileSizeLimit.h"
#include "support/LauncherRelease.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace launcher_download_test;
using LauncherDownloadFiles::LauncherDownloadFilesFunctor;
using LauncherDownloadFiles::LauncherDownloadFilesView;
using step_test::ManualTimers;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;
using torrent_test::FakeSession;
using torrent_test::FakeTorrent;

constexpr int kTimerId = TimerId::kLauncherDownloadFiles;
// The fake session knows the torrent by its file name, so the last part of this path has to match
// the key that SetUp and Start use.
constexpr char16_t kTorrentPath[] = u"/game/Patches/Temp/LAU0001.tmp/Launcher.torrent";

// The disk's free space as the test says.
class ExactFreeSpace final : public IFreeSpaceSource {
public:
    // Puts the object in as the free space source for as long as it lives. Two of them must not
    // overlap, since the end of either takes the source out for both.
    explicit ExactFreeSpace(std::optional<std::uint64_t> bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~ExactFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::optional<std::uint64_t> bytes;
};

// The step over a session whose engine events the test raises.
class FilesStepTest : public ::testing::Test {
protected:
    // The size is given to the session before the step starts, as GetTotalSize is later compared
    // with it. If the functor is missing, the fatal assertion keeps the test body from running.
    void SetUp() override {
        session->sizes[u"Launcher.torrent"] = 50000;
        view = Strong<LauncherDownloadFilesView>(new LauncherDownloadFilesView(&dialog));
        functor = LauncherDownloadFilesFunctor::Create(view.Get(), session.Get(), kTorrentPath);
        ASSERT_TRUE(functor);
    }
    // The torrent can be looked up only once the step has handed it to the session, so tests that
    // need the pointer go through here instead of calling the functor's Start themselves.
    void Start() {
        ASSERT_TRUE(functor->Start());
        torrent = session->Torrent(u"Launcher.torrent");
        ASSERT_NE(torrent, nullptr);
    }
    // As the session's alert thread would.
    void OnEngine(const std::function<void()>& work) { std::thread(work).join(); }
    // The default equals the period the step schedules, and the tick counts in the tables below
    // are worked out from it: 31 ticks stand for 62000 ms.
    void Tick(std::uint64_t ms = 2000) { timers.Fire(kTimerId, ms); }
    // The status is shared with the session, hence its lock. Setting it sends nothing by itself;
    // the tests follow it with a Tick for the step to take notice.
    void SetDone(std::uint64_t done) {
        std::lock_guard<std::mutex> guard(session->lock);
        session->status.done = done;
    }
    int Count(const std::string& name) const {
        const std::vector<std::string> names = dialog.Names();
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }

    // Members are made in this order and destroyed in reverse. The installation comes first, so
    // the current folder is already the test's own when the step is created and is put back last.
    InOwnInstallation installation;
    ExactFreeSpace space{std::uint64_t(1) << 40};
    ManualTimers timers;
    ThreadDialog dialog;
    Strong<FakeSession> session{new FakeSession};
    Strong<LauncherDownloadFilesView> view;
    // Last of the owning members, so the test's reference to the step goes first, while the
    // timers, dialog, session and view it works with still exist.
    Strong<LauncherDownloadFilesFunctor> functor;
    FakeTorrent* torrent = nullptr;
};

TEST_F(FilesStepTest, StartAddsTheTorrentFromItsOwnFolderAndResumesItAfterTheDispatch) {
    Start();
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"LauncherDownload.OnStartFilesDownload"});
    EXPECT_FALSE(torrent->paused);
    EXPECT_TRUE(torrent->selected.empty()) << "every file of the launcher's torrent is wanted";
    EXPECT_EQ(session->dispatchStarts, 1);
    EXPECT_EQ(functor->GetTotalSize(), 50000u);
    EXPECT_EQ(timers.periods[kTimerId], 2000u);
    EXPECT_FALSE(functor->Start()) << "a second start while it runs";
}

TEST_F(FilesStepTest, ARefusedTorrentIsATorrentErrorAtOnce) {
    session->refused.insert(u"Launcher.torrent");
    EXPECT_FALSE(functor->Start());
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"LauncherDownload.OnTorrentError"});
    EXPECT_FALSE(timers.IsScheduled(kTimerId));
    EXPECT_EQ(session->dispatchStarts, 0);
}

// `state` is what the torrent answers when its finished event comes; the event by itself does not
// prove success. `flushes` is 1 where the step goes on to store the files and 0 where it gives up.
struct FinishCase {
    const char* name;
    int state;
    std::vector<std::string> events; // after the finish and the removal
    int flushes;
};

class FinishTest : public FilesStepTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(FinishTest, OnlyAFinishedOrSeedingTorrentCompletesAndEveryEventLeavesFromTheTimer) {
    Start();
    dialog.page.events.clear();
    torrent->state = GetParam().state;
    OnEngine([&] { torrent->finishedEvent.Invoke(); });
    EXPECT_TRUE(dialog.Names().empty()) << "nothing is sent from the engine's thread";
    Tick();
    // The files are on the disk only once the engine has flushed and removed the torrent.
    session->allRemoved = true;
    // One tick to see the removal and one more to show that nothing is sent twice: the names must
    // match the table exactly, and the timer must be gone.
    Tick();
    Tick();
    EXPECT_EQ(dialog.Names(), GetParam().events);
    EXPECT_EQ(session->flushes, GetParam().flushes);
    EXPECT_FALSE(timers.IsScheduled(kTimerId));
    EXPECT_TRUE(dialog.AllOnThisThread());
}

// States 4 and 5 count as complete. The other states tried here, down to -1, turn the same event
// into the torrent error without a flush.
INSTANTIATE_TEST_SUITE_P(
    States, FinishTest,
    ::testing::Values(FinishCase{"finished", 4, {"LauncherDownload.OnFinishFilesDownload"}, 1},
                      FinishCase{"seeding", 5, {"LauncherDownload.OnFinishFilesDownload"}, 1},
                      FinishCase{"downloading", 3, {"LauncherDownload.OnTorrentError"}, 0},
                      FinishCase{"checking", 1, {"LauncherDownload.OnTorrentError"}, 0},
                      FinishCase{"unknown", -1, {"LauncherDownload.OnTorrentError"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesStepTest, RemovalIsAwaitedBeforeTheFinishIsReported) {
    Start();
    torrent->state = 4;
    OnEngine([&] { torrent->finishedEvent.Invoke(); });
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(Count("LauncherDownload.OnFinishFilesDownload"), 0);
    session->allRemoved = true;
    Tick();
    EXPECT_EQ(Count("LauncherDownload.OnFinishFilesDownload"), 1);
}

struct WatchCase {
    const char* name;
    std::uint64_t done;
    bool finishEarly;
    int ticks;
    int warnings;
};

class CompletionWatchTest : public FilesStepTest, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(CompletionWatchTest, WarnsOnceWhenAllBytesAreInButTheDownloadDoesNotEnd) {
    const WatchCase& c = GetParam();
    Start();
    SetDone(c.done);
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    if (c.finishEarly) {
        torrent->state = 4;
        session->allRemoved = true;
        OnEngine([&] { torrent->finishedEvent.Invoke(); });
    }
    for (int i = 0; i < c.ticks && timers.IsScheduled(kTimerId); ++i)
        Tick();
    EXPECT_EQ(Count("LauncherDownload.OnDownloadCompleteTimeout"), c.warnings);
}

// 150 ticks make 300000 ms, which is not yet above the limit; the 151st makes 302000 and warns.
// 400 ticks are 800000 ms, more than twice the limit, so a watch that began anew after its warning
// would be caught by the count of 1. With 49999 bytes one is missing and no warning may come.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionWatchTest,
    // The watch adds the 2000 ms of each tick once all bytes are in, and warns above 300000 ms.
    ::testing::Values(WatchCase{"notYet", 50000, false, 150, 0}, WatchCase{"justPast", 50000, false, 151, 1},
                      WatchCase{"once", 50000, false, 400, 1},
                      WatchCase{"bytesMissing", 49999, false, 400, 0},
                      WatchCase{"finished", 50000, true, 400, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesStepTest, APauseOnAFullDiskIsTheDiskSpaceError) {
    Start();
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    SetDone(1000);
    Tick();
    EXPECT_EQ(Count("Downloader.OnProgress"), 1);
    // With room the pause is the player's: progress goes on.
    OnEngine([&] { torrent->pausedEvent.Invoke(); });
    // New bytes after the pause must show as a second progress event, which proves that the step
    // did not take the pause for an end.
    SetDone(2000);
    Tick();
    EXPECT_EQ(Count("Downloader.OnProgress"), 2);
    EXPECT_EQ(Count("Launcher.OnDiskSpaceError"), 0);
    // 1000 bytes are free while 48000 of the 50000 are still to come. The same paused event now
    // means a full disk, so the space has to be asked for anew and not remembered from the start.
    space.bytes = 1000;
    OnEngine([&] { torrent->pausedEvent.Invoke(); });
    Tick();
    EXPECT_EQ(Count("Launcher.OnDiskSpaceError"), 1);
    Tick();
    EXPECT_EQ(Count("Launcher.OnDiskSpaceError"), 1) << "told once; the step hears no more ticks";
    EXPECT_TRUE(dialog.AllOnThisThread());
}

struct StaleCase {
    const char* name;
    bool fresh;
    int checkingState; // the torrent's state during the quiet time
    std::vector<std::string> afterQuiet;
};

class StaleSnapshotTest : public FilesStepTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleSnapshotTest, AStaleEngineLetsTheExitEndTheProcessAndALongSilenceIsUncorrectable) {
    const StaleCase& c = GetParam();
    Start();
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    SetDone(1000);
    Tick();
    EXPECT_FALSE(dialog.page.exitTerminates);
    session->fresh = c.fresh;
    OnEngine([&] { torrent->stateEvent.Invoke(c.checkingState); });
    dialog.page.events.clear();
    // Nothing arrives for more than 20 s.
    for (int i = 0; i < 11; ++i)
        Tick();
    // The flag follows the snapshot and not the silence: the fresh case is just as quiet for its
    // 22 s (11 ticks of 2000 ms) and must leave the flag off.
    EXPECT_EQ(dialog.page.exitTerminates, !c.fresh);
    EXPECT_EQ(dialog.Names(), c.afterQuiet);
    session->fresh = true;
    Tick();
    EXPECT_FALSE(dialog.page.exitTerminates) << "a fresh snapshot clears the flag again";
}

// The silence costs the peers in each case. The uncorrectable error needs a stale engine as well,
// and a torrent in state 1 gets a second checking event in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleSnapshotTest,
    ::testing::Values(StaleCase{"fresh", true, 3, {"Downloader.OnPeersLost", "Downloader.OnProgress"}},
                      StaleCase{"stale",
                                false,
                                3,
                                {"Downloader.OnPeersLost", "Downloader.OnProgress",
                                 "Downloader.OnUncorrectableError"}},
                      StaleCase{"staleWhileChecking",
                                false,
                                1,
                                {"Downloader.OnChecking", "Downloader.OnPeersLost", "Downloader.OnProgress",
                                 "Downloader.OnChecking"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SourceLossCase {
    const char* name;
    std::uint32_t peers; // connected the whole time
    int byteEvery;       // a byte arrives every so many ticks (0: never)
    int ticks;           // of 2 s each, after the last progress
    bool ends;
};

class SourceLossTest : public FilesStepTest, public ::testing::WithParamInterface<SourceLossCase> {};

// A server gone for good: no peer, no web seed and not a byte. The step does not wait for it for ever:
// once that has lasted more than a minute it ends with its error, which names the wait, and hears no
// more ticks. Any peer connected, or any byte arriving, keeps it going.
TEST_P(SourceLossTest, NothingAnsweringForAMinuteEndsTheStep) {
    const SourceLossCase& c = GetParam();
    Start();
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    SetDone(4250);
    Tick();
    {
        std::lock_guard<std::mutex> guard(session->lock);
        session->status.peers = c.peers;
    }
    dialog.page.events.clear();
    std::uint64_t done = 4250;
    for (int i = 1; i <= c.ticks && timers.IsScheduled(kTimerId); ++i) {
        // With byteEvery at 25 a byte comes each 50000 ms, 10000 short of the limit, and starts
        // the wait anew. Over 200 ticks that is 8 bytes, up to 4258, so the download stays far
        // from complete.
        if (c.byteEvery != 0 && i % c.byteEvery == 0)
            SetDone(++done);
        Tick();
    }
    const std::vector<std::string> names = dialog.Names();
    EXPECT_EQ(Count("LauncherDownload.OnTorrentError"), c.ends ? 1 : 0);
    EXPECT_EQ(timers.IsScheduled(kTimerId), !c.ends);
    if (c.ends) {
        EXPECT_EQ(names.back(), "LauncherDownload.OnTorrentError");
        // 31 ticks of 2000 ms are 62000 ms, given to the page as 62 seconds in text.
        EXPECT_EQ(dialog.page.events.back().data, std::vector<std::string>{"62"});
        Tick();
        EXPECT_EQ(dialog.Names(), names) << "the step has ended";
    }
    EXPECT_TRUE(dialog.AllOnThisThread());
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceLossTest,
                         // Each tick adds its 2000 ms; the step ends once more than 60000 ms have passed so.
                         ::testing::Values(SourceLossCase{"aMinuteIsNotYetTooLong", 0, 0, 30, false},
                                           SourceLossCase{"nothingAnswers", 0, 0, 31, true},
                                           SourceLossCase{"aPeerStaysConnected", 1, 0, 200, false},
                                           SourceLossCase{"aByteNowAndThen", 0, 25, 200, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the real engine on the loopback rig ----

struct SourceCase {
    const char* name;
    bool seeder; // else the web seed alone
};

class FilesDownloadTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(FilesDownloadTest, TheLauncherFilesArriveWhole) {
    InOwnInstallation installation;
    const testing_support::TempDir& dir = installation.Dir();
    ASSERT_TRUE(testing_support::MakeVersionKeyPair(dir / "private.der", dir / "public.der"));
    const fs::path seed = dir / "www";
    ASSERT_TRUE(testing_support::WriteLauncherRelease(seed, std::string(70000, 'L'), dir / "private.der"));
    dir.write("log", "");
    StandIn server = StandIn::Start(StandInPath("update_server"),
                                    {"--root", seed.string(), "--log", (dir / "log").string()});

    TorrentSessionConfig config = torrent_test::LoopbackConfig();
    testing_support::TorrentOptions options;
    StandIn seeder;
    if (GetParam().seeder) {
        // The torrent names the server as its tracker here. The same options go into the torrent
        // that the step loads further down, since both sides need the same torrent to find each
        // other.
        options = testing_support::TrackedBy(server.port());
        const fs::path torrent =
            dir.write("seeder.torrent", testing_support::MakeLauncherTorrent(seed, options));
        seeder =
            StandIn::Start(StandInPath("seeder"), {"--torrent", torrent.string(), "--data", seed.string()});
    } else {
        config.webSeeds = {"http://127.0.0.1:" + std::to_string(server.port()) + "/"};
    }
    const fs::path folder = installation.Root() / "Patches/Temp/LAU0A1B.tmp";
    const fs::path torrentFile = dir.write(folder.lexically_relative(dir.path()) / "Launcher.torrent",
                                           testing_support::MakeLauncherTorrent(seed, options));

    ManualTimers timers;
    ThreadDialog dialog;
    Strong<LauncherDownloadFilesFunctor> functor =
        LauncherDownloadFilesFunctor::Create(&dialog, Wide(torrentFile), config, 0);
    ASSERT_TRUE(functor);
    ASSERT_TRUE(functor->Start());
    EXPECT_TRUE(
        PumpTimer(timers, kTimerId, [&] { return dialog.Saw("LauncherDownload.OnFinishFilesDownload"); }));
    // The step is let go before the names are read, so an event sent while it is taken down would
    // show up in the checks below.
    functor = nullptr;

    const std::vector<std::string> names = dialog.Names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "LauncherDownload.OnStartFilesDownload");
    EXPECT_EQ(names.back(), "LauncherDownload.OnFinishFilesDownload");
    EXPECT_EQ(std::count(names.begin(), names.end(), "LauncherDownload.OnFinishFilesDownload"), 1);
    EXPECT_TRUE(dialog.AllOnThisThread());
    for (const char* file : {"bin/Launcher.exe", "bin/game.version"})
        EXPECT_EQ(TempDir::read(folder / file), TempDir::read(seed / file)) << file;
    const std::string log = TempDir::read(dir / "log");
    // A GET for the program proves that the web seed delivered it; with the seeder the server must
    // not have been asked for the file.
    EXPECT_EQ(log.find("GET /bin/Launcher.exe") != std::string::npos, !GetParam().seeder) << log;
}

INSTANTIATE_TEST_SUITE_P(Sources, FilesDownloadTest,
                         ::testing::Values(SourceCase{"fromTheSeeder", true},
                                           SourceCase{"fromTheWebSeedAlone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine itself, with its only source a web seed whose server has gone: it counts no peer, so the
// step's clock, run ahead by hand, ends the step after its minute without a source.
TEST(GoneServerDownloadTest, AWebSeedThatNeverAnswersEndsTheStepAfterItsMinute) {
    InOwnInstallation installation;
    const testing_support::TempDir& dir = installation.Dir();
    ASSERT_TRUE(testing_support::MakeVersionKeyPair(dir / "private.der", dir / "public.der"));
    const fs::path seed = dir / "www";
    ASSERT_TRUE(testing_support::WriteLauncherRelease(seed, std::string(70000, 'L'), dir / "private.der"));
    const fs::path folder = installation.Root() / "Patches/Temp/LAU0E3F.tmp";
    const fs::path torrentFile = dir.write(folder.lexically_relative(dir.path()) / "Launcher.torrent",
                                           testing_support::MakeLauncherTorrent(seed, {}));
    TorrentSessionConfig config = torrent_test::LoopbackConfig();
    // No server is started on this port, so requests to the web seed find nobody to answer them.
    config.webSeeds = {"http://127.0.0.1:" + std::to_string(testing_support::FreePort()) + "/"};

    ManualTimers timers;
    ThreadDialog dialog;
    Strong<LauncherDownloadFilesFunctor> functor =
        LauncherDownloadFilesFunctor::Create(&dialog, Wide(torrentFile), config, 0);
    ASSERT_TRUE(functor);
    ASSERT_TRUE(functor->Start());
    // Each firing counts as a whole tick, whatever little real time passed.
    for (int i = 0; i < 500 && timers.IsScheduled(kTimerId); ++i) {
        // A little real time for the engine's own threads between two firings. 500 rounds bound
        // the test at 1000 s of the step's clock, far past the minute it is to end after.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timers.Fire(kTimerId, 2000);
    }
    EXPECT_FALSE(timers.IsScheduled(kTimerId)) << "the step has ended";
    const std::vector<step_test::PageEvent>& events = dialog.page.events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "LauncherDownload.OnTorrentError");
    ASSERT_EQ(events.back().data.size(), 1u);
    // Over the fake session the number is exactly 62. Here the engine decides when the wait
    // begins, so just the limit of 60 is checked.
    EXPECT_GT(std::stoi(events.back().data[0]), 60);
    EXPECT_FALSE(dialog.Saw("LauncherDownload.OnFinishFilesDownload"));
    EXPECT_TRUE(dialog.AllOnThisThread());
}

TEST(FullDiskDownloadTest, TheEnginesFailedWritesOnAFullDiskEndInTheDiskSpaceError) {
    InOwnInstallation installation;
    const testing_support::TempDir& dir = installation.Dir();
    ASSERT_TRUE(testing_support::MakeVersionKeyPair(dir / "private.der", dir / "public.der"));
    const fs::path seed = dir / "www";
    // 200000 bytes are about twelve times what the child may write to one file, so the download
    // cannot complete there.
    ASSERT_TRUE(testing_support::WriteLauncherRelease(seed, std::string(200000, 'L'), dir / "private.der"));
    StandIn server = StandIn::Start(StandInPath("update_server"), {"--root", seed.string()});
    const fs::path folder = installation.Root() / "Patches/Temp/LAU0C2D.tmp";
    const fs::path torrentFile = dir.write(folder.lexically_relative(dir.path()) / "Launcher.torrent",
                                           testing_support::MakeLauncherTorrent(seed, {}));

    // Test assertions made in the child would not reach the parent's results, so the child answers
    // with one of these numbers instead. kNothing and kNoStart keep a silent step and a failed
    // start apart.
    enum Outcome { kDiskSpaceError = 0, kFinished = 1, kNothing = 2, kNoStart = 3 };
    int outcome = -1;
    // A child whose files cannot grow past 16 KiB on a disk that reports 1000 bytes free.
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        16384,
        [&] {
            // Set up inside the child, so the parent's process keeps its own source. A pause with
            // ample room would count as the player's, so the small number is needed beside the
            // file limit.
            ExactFreeSpace space(1000);
            ManualTimers timers;
            ThreadDialog dialog;
            TorrentSessionConfig config = torrent_test::LoopbackConfig();
            config.webSeeds = {"http://127.0.0.1:" + std::to_string(server.port()) + "/"};
            Strong<LauncherDownloadFilesFunctor> functor =
                LauncherDownloadFilesFunctor::Create(&dialog, Wide(torrentFile), config, 0);
            if (!functor || !functor->Start())
                return static_cast<int>(kNoStart);
            PumpTimer(timers, kTimerId, [&] {
                return dialog.Saw("Launcher.OnDiskSpaceError") ||
                       dialog.Saw("LauncherDownload.OnFinishFilesDownload");
            });
            // Asked first: a finish counts as the failure even if the disk space error was seen as
            // well.
            if (dialog.Saw("LauncherDownload.OnFinishFilesDownload"))
                return static_cast<int>(kFinished);
            return static_cast<int>(dialog.Saw("Launcher.OnDiskSpaceError") ? kDiskSpaceError : kNothing);
        },
        &outcome));
    EXPECT_EQ(outcome, kDiskSpaceError);
}

} // namespace
