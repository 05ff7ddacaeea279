/*
 * Drives the download step through its start, engine events and timer ticks, and checks which page
 * events come out. The typical fixture test raises events of a fake torrent on a separate thread,
 * which changes the functor's kind but sends nothing; a hand-fired tick on the test's own thread
 * then turns that kind and the session's numbers into page events. So a test starts the step,
 * raises events, sets the status and ticks, in that order. Further groups check how .torrent files
 * are saved to a folder, and one test runs a real download over loopback.
 */
#include "launcher/transfer/TorrentBasedDownloadFunctorBase.h"

#include "TorrentFakes.h"
#include "TorrentTestSupport.h"
#include "launcher/step/StepFakes.h"
#include "launcher/transfer/PatchInfo.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace torrent_test;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;
using testing_support::TempDir;
using TorrentsBased::TorrentBasedDownloadFunctorBase;

namespace {

constexpr int kTimerId = 4242;
// Exactly 2^32, so a whole multiple of it cut down to 32 bits would read as 0 and be noticed at
// once.
constexpr std::uint64_t k4GiB = 4294967296ull;
// The edge of the disk-space rule, 4 MiB: the cases below expect free space equal to it to count
// as a full disk and one byte more to count as room.
constexpr double kFloor = 4194304.0;

// Records the thread of every page event beside the event.
class ThreadDialog final : public IMainDialog {
public:
    // The thread is noted before the event is passed on, so the list has one entry per page
    // message. Tests compare the entries with their own thread to prove that engine threads never
    // reach the page.
    bool CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings) override {
        threads.push_back(std::this_thread::get_id());
        return page.CallMessageProc(event, strings);
    }
    void EndDialog(int result) override { page.EndDialog(result); }
    void EndWithCommand(const nstl::wstring& line) override { page.EndWithCommand(line); }
    void Minimize() override { page.Minimize(); }
    void SetTitle(const nstl::wstring& text) override { page.SetTitle(text); }
    void SetDialogFlag(bool flag) override { page.SetDialogFlag(flag); }

    RecordingDialog page;
    std::vector<std::thread::id> threads;
};

// The smallest concrete view: its own events carry the "Test." prefix, which tells them apart from
// the "Downloader." and "Launcher." events that come from the code under test.
class TestView final : public TorrentsBased::TorrentBasedDownloadViewBase {
public:
    explicit TestView(IMainDialog* dialog) : TorrentBasedDownloadViewBase(dialog, u"Test") {}
    // The fixed id is what lets a test fire this very timer by hand and look up its period.
    Strong<Timer> CreateTimer() override { return Timer::Create(kTimerId, dialog); }
    void OnStart() override { Send(u"OnStart"); }
    void OnComplete() override { Send(u"OnComplete"); }
    void OnTorrentError() override { Send(u"OnTorrentError"); }
    void OnProgressValues(const TransferStatus&, std::uint64_t) override {}
    // Sums the elapsed time handed to the view, so a test can show that ticks during the removal
    // of torrents don't get this far.
    void OnTick(std::uint64_t elapsedMs) override { ticked += elapsedMs; }
    std::uint64_t ticked = 0;
};

class FakeChecker final : public IDiskSpaceChecker {
public:
    // Strictly greater: with free at 4194304 a demand for 4194304 bytes is refused, with 4194305
    // it is met. The value is atomic because the test's thread sets it while handlers on the
    // engine thread may ask.
    bool IsEnough(double bytes) override { return free.load() > bytes; }
    std::atomic<double> free{1e12};
};

class TestFunctor final : public TorrentBasedDownloadFunctorBase {
public:
    TestFunctor(TorrentsBased::ITorrentBasedDownloadView* view, ITorrentSession* session,
                FakeChecker* checker)
        : TorrentBasedDownloadFunctorBase(view, session, u"/game/Patches"), checker_(checker) {}

    // Performs the start sequence of a concrete step. The timer has to come first, because a
    // failed start is reported by a tick and not by the return value alone. The torrents are all
    // added before the download begins, and the first one that fails ends the loop.
    bool StartWith(const std::vector<std::u16string>& files, const nstl::vector<nstl::string>& wanted = {}) {
        if (!CreateStepTimer())
            return false;
        for (const std::u16string& file : files) {
            if (!AddStepTorrent(nstl::wstring(file.c_str()), wanted)) {
                // Records the failure for the next tick to report; nothing is sent to the page
                // from here.
                FailStart(TorrentsBased::TickKind::kTorrentError);
                return false;
            }
        }
        return BeginDownload();
    }
    using TorrentBasedDownloadFunctorBase::FailStart;
    // HasTimer is asked first so that GetTimer is not used on a step that never created one.
    bool TimerRunning() const { return HasTimer() && !GetTimer()->IsStopped(); }

protected:
    // Hands out the test's own checker, so a change to its free value after the start still
    // affects the step's later decisions.
    Strong<IDiskSpaceChecker> MakeDiskChecker() override { return Strong<IDiskSpaceChecker>(checker_.Get()); }

private:
    Strong<FakeChecker> checker_;
};

// The torrent log is opened (and emptied) at its first use, under "../Personal/Logs" of the current
// folder: each test runs in a folder of its own.
class InOwnFolder {
public:
    // The working folder becomes "bin" inside the temporary folder, so the relative log path
    // climbs one level and still ends up inside that temporary folder.
    InOwnFolder() : previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::current_path(dir_ / "bin");
    }
    // Runs before the members are destroyed, so the process has already left the temporary folder
    // when dir_ goes.
    ~InOwnFolder() { std::filesystem::current_path(previous_); }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

// Holds one step with its fakes. Members are destroyed in reverse order of declaration, so the
// functor goes first, while the session, view, dialog and timers it works with still exist, and
// the working folder is restored last.
class StepBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = Strong<TestView>(new TestView(&dialog));
        session = Strong<FakeSession>(new FakeSession);
        checker = Strong<FakeChecker>(new FakeChecker);
        functor = Strong<TestFunctor>(new TestFunctor(view, session, checker));
    }
    void StartOne() {
        // A failed ASSERT leaves only this helper, not the calling test, and torrent would then
        // still be null.
        ASSERT_TRUE(functor->StartWith({u"patch_1.torrent"}));
        torrent = session->Torrent(u"patch_1.torrent");
    }
    // The engine's handlers run on a thread of their own, as the session's alert thread would.
    void OnEngine(const std::function<void()>& work) {
        // Joining at once means the handlers run on a foreign thread but never at the same time as
        // the test. What they changed is visible when this returns, so the checks that follow need
        // no waiting.
        std::thread engine(work);
        engine.join();
    }
    // The argument is the time that seems to have passed since the last tick; no real time is
    // spent. The default matches the step's normal 2000 ms period.
    void Tick(std::uint64_t advanceMs = 2000) { timers.Fire(kTimerId, advanceMs); }
    std::vector<std::string> Names() { return dialog.page.Names(); }
    // Empties the page's event list as well, so the next check sees only what came after this
    // call. The recorded threads are kept.
    std::vector<std::string> TakeNames() {
        std::vector<std::string> names = Names();
        dialog.page.events.clear();
        return names;
    }
    void SetDone(std::uint64_t done) {
        std::lock_guard<std::mutex> guard(session->lock);
        session->status.done = done;
    }

    InOwnFolder folder;
    ManualTimers timers;
    ThreadDialog dialog;
    Strong<TestView> view;
    Strong<FakeSession> session;
    Strong<FakeChecker> checker;
    Strong<TestFunctor> functor;
    // Borrowed from the session, which keeps the torrent alive even after the functor is gone.
    FakeTorrent* torrent = nullptr;
};

TEST_F(StepBaseTest, StartSubscribesBeforeTheDispatchAndResumesAfterIt) {
    session->sizes[u"b.torrent"] = 5000;
    ASSERT_TRUE(functor->StartWith({u"a.torrent", u"b.torrent"}, {"data/a.pak"}));
    EXPECT_EQ(session->dispatchStarts.load(), 1);
    // The fakes begin paused, so false here proves that the start resumed them.
    EXPECT_FALSE(session->Torrent(u"a.torrent")->IsPaused());
    EXPECT_FALSE(session->Torrent(u"b.torrent")->IsPaused());
    // One handler on each list: a double subscription would make every engine event count twice.
    EXPECT_EQ(session->Torrent(u"a.torrent")->stateEvent.size(), 1u);
    EXPECT_EQ(session->Torrent(u"a.torrent")->pausedEvent.size(), 1u);
    EXPECT_EQ(session->Torrent(u"a.torrent")->selected.size(), 1u);
    // a.torrent has the default 1000 bytes and b.torrent 5000. The fake reports a torrent's full
    // size whatever files were selected, hence 6000.
    EXPECT_EQ(functor->GetTotalSize(), 6000u);
    EXPECT_EQ(timers.periods[kTimerId], 2000u);
    EXPECT_EQ(functor->GetKind(), 0);
}

TEST_F(StepBaseTest, ARefusedTorrentIsReportedByTheFirstTickTenMillisecondsLater) {
    // Makes the session return no torrent for this name, which drives StartWith into its failure
    // branch.
    session->refused.insert(u"bad.torrent");
    EXPECT_FALSE(functor->StartWith({u"bad.torrent"}));
    EXPECT_EQ(timers.periods[kTimerId], 10u);
    Tick(10);
    EXPECT_EQ(Names(), std::vector<std::string>{"Test.OnTorrentError"});
    // A start failure is final: after reporting it the step drops its timer.
    EXPECT_FALSE(timers.IsScheduled(kTimerId));
}

struct KindCase {
    const char* name;
    double freeBytes;
    std::function<void(FakeTorrent&)> engine; // raised on the engine's thread
    // Expected right after the engine events and before any tick, since the handlers set the kind
    // themselves.
    int kind;
    std::vector<std::string> events; // page events of the next tick
};

class KindTableTest : public StepBaseTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindTableTest, EngineEventsBecomeTheKindAndThePageEventsOfTheNextTick) {
    StartOne();
    checker->free = GetParam().freeBytes;
    OnEngine([&] { GetParam().engine(*torrent); });
    // Read before the tick on purpose: the kind has changed already while the page has heard
    // nothing.
    EXPECT_EQ(functor->GetKind(), GetParam().kind);
    EXPECT_TRUE(Names().empty()); // nothing reaches the page from the engine's thread
    // Gives the tick new progress to report. Cases that expect no progress event thereby show that
    // the kind held it back, not a lack of data.
    SetDone(100);
    Tick();
    EXPECT_EQ(Names(), GetParam().events);
    for (const std::thread::id& thread : dialog.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// What one tick with progress sends, in this order.
const std::vector<std::string> kProgress{"Downloader.OnProgress", "Downloader.OnPeersInfo"};

// Takes its first list by value, so the shared kProgress stays unchanged when it is passed in.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Each row raises events and names the resulting kind. State 3 gives kind 1, which reports
// progress; states 1 and 7 announce checking, 2 and 6 connecting. A pause gives kind 6 while there
// is room and kind 4 at the floor. The accepted states run from -1 to 7, and the rows with 8 and
// -2 lie just outside that range.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindTableTest,
    ::testing::Values(
        KindCase{"downloading", 1e9, [](FakeTorrent& t) { t.stateEvent.Invoke(3); }, 1, kProgress},
        KindCase{"checkingFirst",
                 1e9,
                 [](FakeTorrent& t) { t.stateEvent.Invoke(1); },
                 0,
                 {"Downloader.OnChecking"}},
        KindCase{"checkingResumeData",
                 1e9,
                 [](FakeTorrent& t) { t.stateEvent.Invoke(7); },
                 0,
                 {"Downloader.OnChecking"}},
        KindCase{"checkingAfterDownloading", 1e9,
                 [](FakeTorrent& t) {
                     // Checking after downloading keeps kind 1, so the tick sends both the
                     // checking event and progress. The same state as the first event leaves kind
                     // 0 and sends the checking event alone.
                     t.stateEvent.Invoke(3);
                     t.stateEvent.Invoke(1);
                 },
                 1, Then({"Downloader.OnChecking"}, kProgress)},
        KindCase{"connecting",
                 1e9,
                 [](FakeTorrent& t) { t.stateEvent.Invoke(2); },
                 0,
                 {"Downloader.OnConnecting"}},
        KindCase{"allocatingConnects",
                 1e9,
                 [](FakeTorrent& t) { t.stateEvent.Invoke(6); },
                 0,
                 {"Downloader.OnConnecting"}},
        KindCase{"noConnectingOnceDownloading", 1e9,
                 [](FakeTorrent& t) {
                     // State 2 would announce connecting on its own, but once state 3 has been
                     // seen it is ignored.
                     t.stateEvent.Invoke(3);
                     t.stateEvent.Invoke(2);
                 },
                 1, kProgress},
        KindCase{"finishedStatesSayNothing",
                 1e9,
                 [](FakeTorrent& t) {
                     // Four states in a row that leave the kind at 0 and give the tick nothing to
                     // say; -1 is also the lowest value that is not an error.
                     t.stateEvent.Invoke(4);
                     t.stateEvent.Invoke(5);
                     t.stateEvent.Invoke(0);
                     t.stateEvent.Invoke(-1);
                 },
                 0,
                 {}},
        KindCase{"stateAboveSeven",
                 1e9,
                 [](FakeTorrent& t) { t.stateEvent.Invoke(8); },
                 0,
                 {"Test.OnTorrentError"}},
        KindCase{"stateBelowMinusOne",
                 1e9,
                 [](FakeTorrent& t) { t.stateEvent.Invoke(-2); },
                 0,
                 {"Test.OnTorrentError"}},
        KindCase{"pausedWithRoom", kFloor + 1, [](FakeTorrent& t) { t.pausedEvent.Invoke(); }, 6, kProgress},
        KindCase{"pausedAtTheFloor",
                 kFloor,
                 [](FakeTorrent& t) { t.pausedEvent.Invoke(); },
                 4,
                 {"Launcher.OnDiskSpaceError"}},
        KindCase{"writeErrorAtTheFloor",
                 kFloor,
                 [](FakeTorrent& t) { t.fileErrorEvent.Invoke(); },
                 4,
                 {"Launcher.OnDiskSpaceError"}},
        KindCase{"diskFullIsNotUndoneByAStateChange",
                 kFloor,
                 [](FakeTorrent& t) {
                     // At the floor the write error sets kind 4, and the later state 3, which
                     // otherwise sets kind 1, must not hide the full disk.
                     t.fileErrorEvent.Invoke();
                     t.stateEvent.Invoke(3);
                 },
                 4,
                 {"Launcher.OnDiskSpaceError"}},
        KindCase{"resumedWhileDownloading", 1e9,
                 [](FakeTorrent& t) {
                     // Resuming goes back to the kind from before the pause: 1 to 6 and back to 1.
                     t.stateEvent.Invoke(3);
                     t.pausedEvent.Invoke();
                     t.resumedEvent.Invoke();
                 },
                 1, kProgress},
        KindCase{"resumedBeforeDownloading",
                 1e9,
                 [](FakeTorrent& t) {
                     // No download state was seen before the pause, so resuming returns to kind 0
                     // and the tick stays silent even though the done count has grown.
                     t.pausedEvent.Invoke();
                     t.resumedEvent.Invoke();
                 },
                 0,
                 {}},
        KindCase{"resumeWithoutPauseChangesNothing", 1e9,
                 [](FakeTorrent& t) {
                     t.stateEvent.Invoke(3);
                     t.resumedEvent.Invoke();
                 },
                 1, kProgress}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StepBaseTest, ProgressPastFourGibibytesIsSentInFullAndPeersFastestFirst) {
    // The total must be set before the start, because the fake session reads it when it creates
    // the torrent.
    session->sizes[u"patch_1.torrent"] = 10 * k4GiB;
    StartOne();
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    {
        // The same lock that the fake takes when it hands out its status and peers.
        std::lock_guard<std::mutex> guard(session->lock);
        session->status.done = 5 * k4GiB;
        session->status.downloadRate = 1000;
        // The last argument is the download rate. Rates 10, 30 and 20 are given out of order, so
        // the expected order is the second, the third and then the first peer.
        session->peers = {Peer(u"127.0.0.1 : 1", 1, 1, 10), Peer(u"127.0.0.1 : 2", 2, 2, 30),
                          Peer(u"127.0.0.1 : 3", 3, 3, 20)};
    }
    Tick();
    ASSERT_EQ(Names(), kProgress);
    // 5 × 4294967296 = 21474836480 done out of 42949672960 is 50 percent; the rate follows in
    // fourth place.
    EXPECT_EQ(dialog.page.events[0].data,
              (std::vector<std::string>{"50", "21474836480", "42949672960", "1000", "0", "0"}));
    const std::vector<std::string>& peers = dialog.page.events[1].data;
    // Three peers with five texts each in one flat list, so the addresses stand at 0, 5 and 10.
    ASSERT_EQ(peers.size(), 15u);
    EXPECT_EQ(peers[0], "127.0.0.1 : 2");
    EXPECT_EQ(peers[5], "127.0.0.1 : 3");
    EXPECT_EQ(peers[10], "127.0.0.1 : 1");
}

struct StallCase {
    const char* name;
    std::uint64_t done;
    bool checking;
    // The payload counter rises before each tick while the done count stays where it is.
    bool payloadGrows;
    std::vector<std::string> eleventhTick;
};

class StallTest : public StepBaseTest, public ::testing::WithParamInterface<StallCase> {};

// The first tick reports progress and so sets the starting point of the watch. Ten more ticks of
// 2000 ms make 20 s, which is not yet too long; the eleventh makes 22 s and reports the loss.
TEST_P(StallTest, TwentySecondsWithoutPayloadLoseThePeers) {
    StartOne();
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    SetDone(GetParam().done);
    Tick();
    EXPECT_EQ(TakeNames(), kProgress);
    if (GetParam().checking)
        OnEngine([&] { torrent->stateEvent.Invoke(1); });
    for (int tick = 1; tick <= 10; ++tick) {
        // Only the received bytes grow, not the done count, as when a large piece is still
        // incomplete. That alone must keep the watch from running out.
        if (GetParam().payloadGrows)
            session->payloadReceived += 1000;
        Tick();
    }
    // Ten quiet ticks are 20 s: not above the limit yet.
    std::vector<std::string> quiet = TakeNames();
    // Checking is announced on the first quiet tick and not repeated on the other nine; after
    // removing it the list must be empty.
    if (GetParam().checking)
        quiet.erase(quiet.begin()); // the checking state's own event
    if (GetParam().payloadGrows) {
        EXPECT_EQ(quiet.size(), 20u); // every tick: progress and peers
        // The eleventh tick needs growth of its own, or it would not report progress like the ten
        // before it.
        session->payloadReceived += 1000;
    } else {
        EXPECT_TRUE(quiet.empty()) << quiet.size();
    }
    Tick();
    EXPECT_EQ(TakeNames(), GetParam().eleventhTick);
    if (!GetParam().payloadGrows) {
        ASSERT_EQ(dialog.page.events.size(), 0u);
        // Only 2 s into the new watch, so the loss is not reported a second time.
        Tick(); // the watch starts again
        EXPECT_TRUE(Names().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StallTest,
    ::testing::Values(
        StallCase{"small", 5000, false, false, {"Downloader.OnPeersLost", "Downloader.OnProgress"}},
        StallCase{"pastFourGibibytes",
                  5 * k4GiB,
                  false,
                  false,
                  {"Downloader.OnPeersLost", "Downloader.OnProgress"}},
        StallCase{"whileChecking",
                  5000,
                  true,
                  false,
                  {"Downloader.OnPeersLost", "Downloader.OnProgress", "Downloader.OnChecking"}},
        StallCase{"aSlowBigPieceIsNoStall", 5000, false, true, kProgress}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StepBaseTest, PeersLostReportShowsNoRateAndNoPeers) {
    StartOne();
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    {
        std::lock_guard<std::mutex> guard(session->lock);
        session->status.done = 500;
        session->status.downloadRate = 77;
    }
    Tick();
    dialog.page.events.clear();
    // A single tick one millisecond above the 20 s limit is enough: elapsed time counts, not the
    // number of ticks.
    Tick(20001);
    ASSERT_EQ(Names(), (std::vector<std::string>{"Downloader.OnPeersLost", "Downloader.OnProgress"}));
    // The done count is still the real one, but the rate is sent as 0 although the status still
    // holds 77. No peers event follows.
    EXPECT_EQ(dialog.page.events[1].data[1], "500");
    EXPECT_EQ(dialog.page.events[1].data[3], "0");
}

TEST_F(StepBaseTest, PauseThenResumeKeepsReportingProgress) {
    StartOne();
    OnEngine([&] { torrent->stateEvent.Invoke(3); });
    // The done count is raised before each of the three ticks so that each has something new to
    // report, the one during the pause included.
    SetDone(100);
    Tick();
    OnEngine([&] { torrent->pausedEvent.Invoke(); });
    EXPECT_EQ(functor->GetKind(), 6);
    SetDone(200);
    Tick();
    OnEngine([&] { torrent->resumedEvent.Invoke(); });
    EXPECT_EQ(functor->GetKind(), 1);
    SetDone(300);
    Tick();
    EXPECT_EQ(Names(), Then(Then(kProgress, kProgress), kProgress));
}

TEST_F(StepBaseTest, AFileErrorWithRoomIsRetriedOnceAndASecondIsATorrentError) {
    StartOne();
    OnEngine([&] {
        torrent->stateEvent.Invoke(3);
        torrent->fileErrorEvent.Invoke();
    });
    // With plenty of room the first error is cleared on the torrent and the kind stays 1, so the
    // page never learns of it.
    EXPECT_EQ(torrent->errorsCleared.load(), 1);
    EXPECT_EQ(functor->GetKind(), 1);
    OnEngine([&] { torrent->fileErrorEvent.Invoke(); });
    // Still 1: the second error is not retried but turns the kind to 2, which the next tick
    // reports before the timer stops.
    EXPECT_EQ(torrent->errorsCleared.load(), 1);
    EXPECT_EQ(functor->GetKind(), 2);
    Tick();
    EXPECT_EQ(Names(), std::vector<std::string>{"Test.OnTorrentError"});
    EXPECT_FALSE(functor->TimerRunning());
}

TEST_F(StepBaseTest, AFullDiskStopsTheTicks) {
    StartOne();
    // Far below the floor, so the file error counts as a full disk and is not retried. Three ticks
    // still give a single report.
    checker->free = 100;
    OnEngine([&] { torrent->fileErrorEvent.Invoke(); });
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(Names(), std::vector<std::string>{"Launcher.OnDiskSpaceError"});
    EXPECT_EQ(torrent->errorsCleared.load(), 0);
}

TEST_F(StepBaseTest, CompletionWaitsForEveryTorrentAndBothRemovals) {
    ASSERT_TRUE(functor->StartWith({u"one.torrent", u"two.torrent"}));
    FakeTorrent* one = session->Torrent(u"one.torrent");
    FakeTorrent* two = session->Torrent(u"two.torrent");
    OnEngine([&] {
        one->stateEvent.Invoke(3);
        two->stateEvent.Invoke(3);
        one->finishedEvent.Invoke();
        // If finishes were merely counted, two from the same torrent would look like the end of
        // both and the flush would start while the other is still downloading.
        one->finishedEvent.Invoke(); // a recheck finishes it again
    });
    EXPECT_EQ(functor->GetKind(), 1);
    EXPECT_EQ(session->flushes.load(), 0);
    OnEngine([&] { two->finishedEvent.Invoke(); });
    EXPECT_EQ(functor->GetKind(), 7);
    // The flush is requested by the handler itself, before any tick has run.
    EXPECT_EQ(session->flushes.load(), 1);
    OnEngine([&] {
        two->finishedEvent.Invoke();
        one->stateEvent.Invoke(3); // the end is not undone
    });
    EXPECT_EQ(session->flushes.load(), 1);
    EXPECT_EQ(functor->GetKind(), 7);

    // One torrent still flushing: the ticks say nothing.
    Tick();
    Tick();
    EXPECT_TRUE(Names().empty());
    // While the removal is pending, the elapsed time is not passed on to the view either.
    EXPECT_EQ(view->ticked, 0u);
    // The fake never sets this itself, so the test decides how long the removal lasts.
    session->allRemoved = true;
    Tick();
    EXPECT_EQ(Names(), std::vector<std::string>{"Test.OnComplete"});
    EXPECT_FALSE(timers.IsScheduled(kTimerId));
}

// The step acts on a finish in its tick: the finish asks for a tick at once, and while the torrents
// are being removed the ticks come every 10 ms, not a whole period (2 s) apart.
TEST_F(StepBaseTest, TheEndIsSeenWithoutWaitingForAWholePeriod) {
    StartOne();
    // Nothing has asked for an early tick yet, so the 1 below can only come from the finish.
    EXPECT_EQ(timers.TakeSoon(kTimerId), 0);
    OnEngine([&] {
        torrent->stateEvent.Invoke(3);
        torrent->finishedEvent.Invoke();
    });
    EXPECT_EQ(timers.TakeSoon(kTimerId), 1);
    EXPECT_EQ(session->flushes.load(), 1);

    // The first tick after the finish finds the torrents still there and shortens the period from
    // 2000 to 10 ms.
    Tick(3);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(timers.periods[kTimerId], 10u);
    Tick(10);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(timers.periods[kTimerId], 10u);
    session->allRemoved = true;
    Tick(10);
    EXPECT_EQ(Names(), std::vector<std::string>{"Test.OnComplete"});
    EXPECT_FALSE(timers.IsScheduled(kTimerId));

    // A finish after the end (a recheck) asks for a tick that finds nothing more to say.
    OnEngine([&] { torrent->finishedEvent.Invoke(); });
    Tick(10);
    EXPECT_EQ(Names(), std::vector<std::string>{"Test.OnComplete"});
}

TEST_F(StepBaseTest, StartFailuresAreReportedOnce) {
    ASSERT_TRUE(functor->StartWith({u"patch_1.torrent"}));
    // The start itself succeeded, so this shows that a failure recorded later is reported too, by
    // one tick only.
    functor->FailStart(3);
    Tick(10);
    Tick(10);
    EXPECT_EQ(Names(), std::vector<std::string>{"Launcher.OnAccessRightsError"});
}

TEST_F(StepBaseTest, TheDispatchStopsBeforeTheFunctorGoes) {
    StartOne();
    EXPECT_EQ(session->dispatchStops.load(), 0);
    // Releases the test's reference, which ends the functor; its destruction has to stop the
    // dispatch so that no handler runs on a dead object.
    functor = nullptr;
    EXPECT_EQ(session->dispatchStops.load(), 1);
    // The torrent's lists no longer reach the functor.
    torrent->stateEvent.Invoke(3);
    torrent->finishedEvent.Invoke();
    EXPECT_EQ(session->flushes.load(), 0);
}

// ---- saving the .torrent files ----

class ExactFreeSpace final : public IFreeSpaceSource {
public:
    // Installs itself as the process-wide source of free space and withdraws at its end, so no two
    // of these may overlap in time. An empty value stands for a query that failed.
    explicit ExactFreeSpace(std::optional<std::uint64_t> bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~ExactFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::optional<std::uint64_t> bytes;
};

Strong<PatchInfo> Patch(const char16_t* name, std::size_t size) {
    Strong<PatchInfo> patch(new PatchInfo);
    patch->torrentFile = name;
    // The content is only filler; the size is what the space check looks at.
    patch->torrentBytes.assign(size, 'd');
    return patch;
}

nstl::wstring WideOf(const std::filesystem::path& path) {
    return StrProc::ToWide(nstl::string(path.string().c_str()));
}

struct SaveCase {
    const char* name;
    std::vector<std::pair<std::u16string, std::size_t>> patches;
    std::optional<std::uint64_t> freeBytes;
    // The rows expect 0 for success, 1 for a refused name, 2 for nothing to write, 4 for a file
    // that cannot be created and 5 for too little space.
    int result;
    std::vector<std::string> filesAfter; // below the folder
};

class SaveTorrentFilesTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveTorrentFilesTest, WritesWhatFitsAndStopsAtTheFirstFailure) {
    TempDir dir;
    // A folder where the second record's file goes: it cannot be created.
    std::filesystem::create_directories(dir / "Patches/Locked.torrent");
    ExactFreeSpace space(GetParam().freeBytes);
    PatchInfos list;
    for (const auto& [name, size] : GetParam().patches)
        list.patches.push_back(Patch(name.c_str(), size));
    EXPECT_EQ(list.SaveTorrentFiles(WideOf(dir / "Patches")), GetParam().result);
    // The search covers the whole temporary folder, not just "Patches", so a file that escaped
    // into it would appear with a leading "../" and fail the comparison.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files.push_back(entry.path().lexically_relative(dir / "Patches").generic_string());
    // Directory iteration has no defined order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, GetParam().filesAfter);
}

// For 1000 bytes the free space must be above 1300: 1301 passes, 1300 does not. When the second
// file fails, the first one stays on disk. Names that climb out of the folder are refused even
// when they first go down, as sub/../../outside.torrent does.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTorrentFilesTest,
    ::testing::Values(
        SaveCase{"fits", {{u"patch_1.torrent", 1000}}, 1301, 0, {"patch_1.torrent"}},
        SaveCase{"notAboveTheFactor", {{u"patch_1.torrent", 1000}}, 1300, 5, {}},
        SaveCase{"failedQuery", {{u"patch_1.torrent", 1000}}, std::nullopt, 5, {}},
        SaveCase{"serverSubfolder",
                 {{u"torrents/v2/Patch_2.torrent", 10}},
                 1e9,
                 0,
                 {"torrents/v2/Patch_2.torrent"}},
        SaveCase{"secondUnwritable", {{u"a.torrent", 10}, {u"Locked.torrent", 10}}, 1e9, 4, {"a.torrent"}},
        SaveCase{"emptyList", {}, 1e9, 2, {}}, SaveCase{"emptyName", {{u"", 10}}, 1e9, 1, {}},
        SaveCase{"climbing", {{u"../outside.torrent", 10}}, 1e9, 1, {}},
        SaveCase{"climbingInside", {{u"sub/../../outside.torrent", 10}}, 1e9, 1, {}},
        SaveCase{"absolute", {{u"/tmp/abs.torrent", 10}}, 1e9, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveTorrentFilesFolderTest, AnEmptyFolderTextHasNothingToWrite) {
    PatchInfos list;
    list.patches.push_back(Patch(u"a.torrent", 10));
    EXPECT_EQ(list.SaveTorrentFiles(u""), 2);
}

} // namespace

// ---- one run on the loopback rig: a real session, the seeder and the tracker ----

namespace {

TEST(StepBaseRigTest, ARealDownloadRunsToOnComplete) {
    InOwnFolder folder;
    TempDir dir;
    std::filesystem::create_directories(dir / "www");
    auto server = testing_support::StandIn::Start(testing_support::StandInPath("update_server"),
                                                  {"--root", (dir / "www").string()});
    // The server has to be running by now, because its port becomes part of the tracker address
    // inside the torrent.
    const SeedFixture fixture = MakeSeedFixture(dir, testing_support::TrackedBy(server.port()));
    const auto torrentFile = dir.write("seeder.torrent", fixture.torrentBytes);
    auto seeder = testing_support::StandIn::Start(
        testing_support::StandInPath("seeder"),
        {"--torrent", torrentFile.string(), "--data", fixture.seedFolder.string()});
    // The same torrent bytes go below the session's folder, under the relative name that the start
    // uses.
    dir.write("Patches/torrents/patch_1.torrent", fixture.torrentBytes);

    ManualTimers timers;
    ThreadDialog dialog;
    Strong<TestView> view(new TestView(&dialog));
    Strong<FakeChecker> checker(new FakeChecker);
    Strong<TorrentSession> session =
        TorrentSession::Create(LoopbackConfig(), Wide((dir / "Patches").string()), 1048576);
    ASSERT_TRUE(session);
    Strong<TestFunctor> functor(new TestFunctor(view, session, checker));
    ASSERT_TRUE(functor->StartWith({u"torrents/patch_1.torrent"}));
    std::uint64_t total = 0;
    for (const auto& file : PatchFiles())
        total += file.size;
    EXPECT_EQ(functor->GetTotalSize(), total);

    // The UI timer, driven by hand while the engine works.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Each check stands for one 2 s tick however little real time has passed, so stall
            // events may appear among the names; the test therefore looks only for the final one.
            timers.Fire(kTimerId, 2000);
            const auto names = dialog.page.Names();
            return std::find(names.begin(), names.end(), "Test.OnComplete") != names.end();
        },
        std::chrono::seconds(120)));
    // The step is ended before the results are examined, so it can add no more page events.
    functor = nullptr;

    const std::vector<std::string> names = dialog.page.Names();
    EXPECT_EQ(names.back(), "Test.OnComplete");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Test.OnComplete"), 1);
    for (const std::thread::id& thread : dialog.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    // The last progress report, if the download was slow enough to be seen, never passed the total.
    for (const PageEvent& event : dialog.page.events)
        if (event.name == "Downloader.OnProgress") {
            // Index 1 is the done count, as in the progress test above.
            EXPECT_LE(std::stoull(event.data[1]), total);
        }
    for (const std::string& file : testing_support::ListFilesBelow(fixture.seedFolder))
        EXPECT_EQ(TempDir::read(dir / "Patches" / file), TempDir::read(fixture.seedFolder / file)) << file;
    // Completion may only be reported once the real session has let go of its torrents.
    EXPECT_TRUE(session->AllRemoved());
}

} // namespace
