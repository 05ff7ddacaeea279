/*
 * Runs torrent sessions against the real engine, with traffic kept on the loopback interface. A
 * typical case creates a session on a data folder, adds a torrent (which starts paused),
 * subscribes a `TorrentEvents`, starts the alert dispatch and only then resumes the torrent. What
 * the engine reports is posted to the GLib main loop and reaches the subscriber on the test's
 * thread while that loop runs. `WaitFor` therefore lets events arrive, while `WaitOffTheLoop`
 * holds them back for the cases about posted events. The last part repeats the transfers with a
 * local update server, a seeder program and aria2c as separate processes.
 */
#include "TorrentTestSupport.h"
#include "support/ListeningSockets.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <libtorrent/settings_pack.hpp>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace torrent_test;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

namespace {

// Records what a torrent's lists raise, and on which threads.
class TorrentEvents : public RefCounter {
public:
    // Call this before the dispatch starts and the torrent is resumed; otherwise the first states
    // could pass before anyone listens.
    void Subscribe(ITorrent* torrent) {
        torrent->stateEvent.Connect<&TorrentEvents::OnState>(this);
        torrent->finishedEvent.Connect<&TorrentEvents::OnFinished>(this);
        torrent->peerConnectedEvent.Connect<&TorrentEvents::OnPeer>(this);
        torrent->resumedEvent.Connect<&TorrentEvents::OnResumed>(this);
    }
    void OnState(int state) {
        std::lock_guard<std::mutex> guard(lock);
        Seen();
        states.push_back(state);
    }
    void OnFinished() {
        std::lock_guard<std::mutex> guard(lock);
        Seen();
        ++finished;
    }
    void OnResumed() {
        std::lock_guard<std::mutex> guard(lock);
        Seen();
        ++resumed;
    }
    // Stored as "id@address". With an id of 40 hexadecimal digits the "@" stands at index 40 and
    // the address begins at 41, which the download case relies on when it takes the entry apart.
    void OnPeer(const nstl::wstring& id, const nstl::wstring& address) {
        std::lock_guard<std::mutex> guard(lock);
        Seen();
        peers.push_back(Narrow(id) + "@" + Narrow(address));
    }
    // Returns a copy made under the lock, so the caller can search or compare it while further
    // events come in.
    std::vector<int> States() {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }
    // Whether every event so far ran on the calling thread.
    bool AllOnThisThread() {
        // An empty list also gives true, so a caller must show separately that events came at all.
        std::lock_guard<std::mutex> guard(lock);
        return std::all_of(threads.begin(), threads.end(),
                           [](const std::thread::id& id) { return id == std::this_thread::get_id(); });
    }

    std::mutex lock;
    std::vector<int> states;
    std::vector<std::string> peers;
    std::vector<std::thread::id> threads;
    // The two counters are atomic so that a wait condition can poll them without taking the lock.
    std::atomic<int> finished{0};
    std::atomic<int> resumed{0};

private:
    // The caller must already hold `lock`. It is a plain mutex that one thread cannot take twice,
    // so it must not be taken again here.
    void Seen() { threads.push_back(std::this_thread::get_id()); }
};

// Waits for the engine without running the main loop, so that what is posted to it stays there.
bool WaitOffTheLoop(const std::function<bool()>& condition) {
    // The steady clock keeps the 60 second limit independent of changes to the system time. The
    // condition is tested before the deadline, so one that already holds returns at once without
    // sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void RunMainLoop() {
    // FALSE means the call does not block: it returns FALSE as soon as no source was ready, which
    // ends the loop. Callbacks that post further ready work are served in the same run.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// True when this process listens on TCP and every one of its listening sockets is bound to a
// loopback address (the engine may open one socket per interface, each on a port of its own).
bool ListensOnLoopbackOnly() {
    // The check for an empty list is needed because `all_of` is true for no elements: a process
    // that does not listen yet would otherwise pass.
    const std::vector<testing_support::ListeningSocket> sockets = testing_support::ListeningSockets();
    return !sockets.empty() &&
           std::all_of(sockets.begin(), sockets.end(),
                       [](const testing_support::ListeningSocket& socket) { return socket.loopback; });
}

// aria2c seeding `folder`, handed back once it listens on 127.0.0.1:`port`. It checks its data
// before it listens, and the engine gives up on a peer that refused a few connections for minutes,
// so it is not knocked on before. The port comes from FreePort: should another program take it
// first, aria2c ends, and it is started again on another.
StandIn StartAria2cSeeder(const std::filesystem::path& torrentFile, const std::filesystem::path& folder,
                          std::uint16_t& port) {
    // Each attempt takes a new port and writes it to `port`, so after a return the caller holds
    // the port of the process it was given. After three failures the exception ends the test.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = testing_support::FreePort();
        StandIn aria2c =
            StandIn::Start(testing_support::kAria2cProgram,
                           testing_support::Aria2cArguments(torrentFile, folder, port, true), false);
        const bool listening = WaitFor(
            [&] {
                // A process that has ended can no longer open its port, so the wait stops here
                // instead of running out its 120 seconds. Returning true then does not mean
                // success, which is why `IsRunning` is asked again after the wait.
                if (!aria2c.IsRunning())
                    return true;
                const auto sockets = testing_support::ListeningSockets(aria2c.id());
                return std::any_of(
                    sockets.begin(), sockets.end(),
                    [&](const testing_support::ListeningSocket& socket) { return socket.port == port; });
            },
            std::chrono::seconds(120));
        if (listening && aria2c.IsRunning())
            return aria2c;
    }
    throw std::runtime_error("aria2c did not listen");
}

struct WebSeedCase {
    std::u16string list;
    std::vector<std::string> expected;
};

class WebSeedListTest : public ::testing::TestWithParam<WebSeedCase> {};

TEST_P(WebSeedListTest, KeepsTheNonEmptyPiecesInOrder) {
    TorrentSessionConfig config;
    config.webSeeds = {"http://first/"};
    config.AddWebSeeds(nstl::wstring(GetParam().list.c_str()));
    std::vector<std::string> expected{"http://first/"};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_EQ(config.webSeeds, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WebSeedListTest,
    ::testing::Values(WebSeedCase{u"", {}}, WebSeedCase{u";;", {}},
                      WebSeedCase{u"http://a/x;;http://b/y;", {"http://a/x", "http://b/y"}},
                      WebSeedCase{u";http://a/;http://b/", {"http://a/", "http://b/"}},
                      WebSeedCase{u"http://mirror.example/Пути/", {"http://mirror.example/Пути/"}}));

// The same configuration succeeds with an existing folder in the last check, so the two refusals
// come from the path alone.
TEST(TorrentSessionTest, NoSessionForAMissingFolder) {
    TempDir dir;
    EXPECT_FALSE(TorrentSession::Create(LoopbackConfig(), Wide((dir / "missing").string()), 0));
    EXPECT_FALSE(TorrentSession::Create(LoopbackConfig(), u"", 0));
    EXPECT_TRUE(TorrentSession::Create(LoopbackConfig(), Wide(dir.path().string()), 0));
}

TEST(TorrentSessionTest, SettingsFollowTheConfiguration) {
    TempDir dir;
    TorrentSessionConfig config = LoopbackConfig();
    config.enableDht = true; // read back only; the session is gone before it bootstraps
    config.dhtRouters = {{"127.0.0.1", 1}};
    auto session = TorrentSession::Create(config, Wide(dir.path().string()), 0);
    ASSERT_TRUE(session);
    const lt::settings_pack settings = session->Engine().get_settings();
    EXPECT_TRUE(settings.get_bool(lt::settings_pack::enable_dht));
    EXPECT_FALSE(settings.get_bool(lt::settings_pack::enable_lsd));
    EXPECT_FALSE(settings.get_bool(lt::settings_pack::enable_upnp));
    EXPECT_FALSE(settings.get_bool(lt::settings_pack::enable_natpmp));
    EXPECT_FALSE(settings.get_bool(lt::settings_pack::enable_incoming_utp));
    EXPECT_FALSE(settings.get_bool(lt::settings_pack::enable_outgoing_utp));
    EXPECT_TRUE(settings.get_bool(lt::settings_pack::allow_multiple_connections_per_ip));
    EXPECT_EQ(settings.get_int(lt::settings_pack::connections_limit), 16);
    // Port 0 leaves the choice of a free port to the system, so test runs side by side do not
    // compete for a fixed one.
    EXPECT_EQ(settings.get_str(lt::settings_pack::listen_interfaces), "127.0.0.1:0");
    EXPECT_EQ(settings.get_str(lt::settings_pack::dht_bootstrap_nodes), "127.0.0.1:1");
    // The dispatch was not started here, so this also shows that stopping an idle one does no
    // harm. Dropping the reference afterwards lets the session go before the next one is created.
    session->StopAlertDispatch();
    session = nullptr;

    // The shipped defaults: all interfaces, ports 6968 to 6978, one connection per address. A test
    // never listens beyond loopback: the address and ports are read from the configuration, and the
    // session that shows the rest listens on 127.0.0.1 only.
    const TorrentSessionConfig shipped;
    EXPECT_EQ(shipped.listenAddress, "0.0.0.0");
    EXPECT_EQ(shipped.listenPortFirst, 6968);
    EXPECT_EQ(shipped.listenPortLast, 6978);
    EXPECT_FALSE(shipped.multipleConnectionsPerIp);
    // The settings are returned by value, so they stay readable after the session made in this
    // lambda has gone.
    const lt::settings_pack defaults = [&] {
        TorrentSessionConfig onLoopback = shipped;
        onLoopback.listenAddress = "127.0.0.1";
        onLoopback.listenPortFirst = 0;
        onLoopback.enableDht = onLoopback.enableLsd = onLoopback.enableUpnp = onLoopback.enableNatPmp = false;
        auto other = TorrentSession::Create(onLoopback, Wide(dir.path().string()), 0);
        // The engine opens its sockets in the background and reports port 0 until then. Without
        // this wait the loopback check could run before there is a socket to look at.
        EXPECT_TRUE(WaitFor([&] { return other->Engine().listen_port() != 0; }));
        EXPECT_TRUE(ListensOnLoopbackOnly());
        return other->Engine().get_settings();
    }();
    EXPECT_EQ(defaults.get_str(lt::settings_pack::listen_interfaces), "127.0.0.1:0");
    EXPECT_FALSE(defaults.get_bool(lt::settings_pack::allow_multiple_connections_per_ip));
}

// Every torrent carries the player's upload limit. What a download receives must not use it up: the
// engine's estimate of the received packets' headers stays out of the limit, and its quota comes in
// steps short enough that the first requests do not wait for seconds.
TEST(TorrentSessionTest, TheUploadLimitCountsOnlyTheBytesSentAndHandsOutQuotaOftenEnough) {
    TempDir dir;
    auto session = TorrentSession::Create(LoopbackConfig(), Wide(dir.path().string()), 1048576);
    ASSERT_TRUE(session);
    const lt::settings_pack settings = session->Engine().get_settings();
    EXPECT_FALSE(settings.get_bool(lt::settings_pack::rate_limit_ip_overhead));
    // The interval is in milliseconds, so a value of at most 100 gives the engine at least ten
    // rounds of quota a second.
    EXPECT_LE(settings.get_int(lt::settings_pack::tick_interval), 100);
}

TEST(TorrentSessionTest, DownloadRateLimitIsReadBackInBytes) {
    TempDir dir;
    auto session = TorrentSession::Create(LoopbackConfig(), Wide(dir.path().string()), 0);
    ASSERT_TRUE(session);
    // The limit is given in units of 1024 bytes: 10 becomes 10240. A negative value ends as 0,
    // which the engine reads as unlimited, and not as a negative limit.
    session->SetDownloadRateLimit(10);
    EXPECT_EQ(session->Engine().get_settings().get_int(lt::settings_pack::download_rate_limit), 10240);
    session->SetDownloadRateLimit(-3);
    EXPECT_EQ(session->Engine().get_settings().get_int(lt::settings_pack::download_rate_limit), 0);
    EXPECT_FALSE(session->IsPaused());
    session->Pause();
    EXPECT_TRUE(session->IsPaused());
    session->Resume();
    EXPECT_FALSE(session->IsPaused());
}

TEST(TorrentSessionTest, SnapshotIsFreshForTwoSecondsThenStaleUntilTheDispatchRefreshesIt) {
    TempDir dir;
    // The session reads its time from this variable, so the test moves the clock by hand and does
    // not have to sleep. It is atomic because the clock function may be called from another
    // thread.
    std::atomic<std::uint64_t> now{5000};
    auto session =
        TorrentSession::Create(LoopbackConfig(), Wide(dir.path().string()), 0, [&] { return now.load(); });
    ASSERT_TRUE(session);
    TransferStatus status;
    // Values other than zero are put in first, so the zeros checked below must have been written
    // by `GetStatus`.
    status.done = 99;
    status.percent = 7;
    EXPECT_TRUE(session->GetStatus(status));
    EXPECT_EQ(status.done, 0u);
    EXPECT_EQ(status.percent, 0u);
    EXPECT_EQ(status.peers, 0u);
    // The snapshot dates from creation at 5000. At 7000 its age is exactly 2000 and still counts
    // as fresh; at 7001 it is 2001 and stale.
    now = 7000;
    EXPECT_TRUE(session->GetStatus(status));
    now = 7001;
    EXPECT_FALSE(session->GetStatus(status));
    // The clock stays at 7001. The wait can only succeed when the dispatch takes a new snapshot at
    // that time, which makes its age 0.
    session->StartAlertDispatch();
    EXPECT_TRUE(WaitFor([&] { return session->GetStatus(status); }));
}

TEST(TorrentSessionTest, DownloadsFromAPeerIntoTheDataFolder) {
    TempDir dir;
    const SeedFixture fixture = MakeSeedFixture(dir);
    Seeder seeder;
    ASSERT_TRUE(seeder.Start(dir, fixture, 64 * 1024));

    // The .torrent lies in a subfolder of the data folder, where the patches step saves it.
    dir.write("data/Torrents/Patch.torrent", fixture.torrentBytes);
    auto session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
    ASSERT_TRUE(session);
    Strong<ITorrent> torrent = session->AddTorrent(u"Torrents/Patch.torrent");
    ASSERT_TRUE(torrent);
    EXPECT_TRUE(torrent->IsPaused());
    // The torrent reports its path in lower case, including the folders above the data folder, so
    // the whole expected path is lowered. The file was saved with capitals and still had to be
    // found. The cast to unsigned char is needed because `tolower` is undefined for negative
    // values.
    std::string lowered = (dir / "data/torrents/patch.torrent").string();
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Narrow(torrent->GetTorrentPath()), lowered);

    Strong<TorrentEvents> events(new TorrentEvents);
    events->Subscribe(torrent);
    session->StartAlertDispatch();
    torrent->SetPaused(false);
    // A resumed torrent first checks what is on disk, so the peer is offered only after it has
    // moved on to downloading.
    ASSERT_TRUE(WaitFor([&] { return torrent->GetState() == TorrentEngineState::kDownloading; }));
    ConnectTo(torrent, seeder.Port());

    // While the data flows, the seeder is seen with its address and its 20-byte id in hexadecimal.
    nstl::vector<PeerRecord> peers;
    // The first element is read right after this wait, so the case depends on `GetPeers` returning
    // true only with a peer in the list.
    ASSERT_TRUE(WaitFor([&] { return session->GetPeers(peers); }));
    const std::string address = Narrow(peers[0].address);
    EXPECT_EQ(address, "127.0.0.1 : " + std::to_string(seeder.Port()));
    const std::string id = Narrow(peers[0].id);
    EXPECT_EQ(id.size(), 40u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    {
        // The list is read directly here and so needs the lock. The block must end before the next
        // `WaitFor`: the handlers run inside that wait on this same thread and take the lock
        // themselves.
        std::lock_guard<std::mutex> guard(events->lock);
        ASSERT_FALSE(events->peers.empty());
        // An outgoing connection is announced before the handshake: the id may still be all zeros.
        EXPECT_EQ(events->peers[0].substr(41), address);
        EXPECT_EQ(events->peers[0].find_first_not_of("0123456789abcdef"), 40u);
    }
    ASSERT_TRUE(WaitFor([&] { return events->finished.load() > 0; }));

    for (const std::string& file : testing_support::ListFilesBelow(fixture.seedFolder))
        EXPECT_EQ(TempDir::read(dir / "data" / file), TempDir::read(fixture.seedFolder / file)) << file;
    // Comparing contents alone would miss extra files, so the two listings must match as well:
    // nothing may be left beside the downloaded files.
    EXPECT_EQ(testing_support::ListFilesBelow(dir / "data/Patch"),
              testing_support::ListFilesBelow(fixture.seedFolder / "Patch"));

    std::uint64_t total = 0;
    for (const auto& file : PatchFiles())
        total += file.size;
    EXPECT_EQ(torrent->GetTotalSize(), total);
    // This status is read from the torrent itself and is current at once. The session's snapshot
    // below is refreshed by the dispatch and may lag behind, so that one is waited for.
    TransferStatus own;
    torrent->GetStatus(own);
    EXPECT_EQ(own.done, total);
    EXPECT_EQ(own.percent, 100u);
    // The snapshot ends at the wanted total exactly: verified payload, no protocol overhead.
    TransferStatus snapshot;
    ASSERT_TRUE(WaitFor([&] { return session->GetStatus(snapshot) && snapshot.done == total; }));

    const std::vector<int> states = events->States();
    EXPECT_NE(std::find(states.begin(), states.end(), TorrentEngineState::kDownloading), states.end());
    EXPECT_EQ(events->resumed.load(), 1);
    // The events reached their receivers through the main loop, never on the engine's side.
    EXPECT_FALSE(events->threads.empty());
    EXPECT_TRUE(events->AllOnThisThread());

    session->StopAlertDispatch();
}

// A complete torrent, resumed before the dispatch starts: the dispatch begins with its state and its end.
class PostedEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = MakeSeedFixture(dir);
        dir.write("data/patch.torrent", fixture.torrentBytes);
        session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
        ASSERT_TRUE(session);
        // The second argument names a folder that already holds the complete files. The torrent
        // therefore reaches seeding from its own check, with no peer involved.
        torrent = session->AddTorrent(u"patch.torrent", Wide(fixture.seedFolder.string()));
        ASSERT_TRUE(torrent);
        events = Strong<TorrentEvents>(new TorrentEvents);
        events->Subscribe(torrent);
        torrent->SetPaused(false);
        // `WaitFor` would run the main loop and deliver the events this fixture has to keep
        // pending, so both waits stay off the loop.
        ASSERT_TRUE(WaitOffTheLoop([&] { return torrent->GetState() == TorrentEngineState::kSeeding; }));
        session->StartAlertDispatch();
        // The end is on its way to the main loop, and nothing of it has run.
        ASSERT_TRUE(WaitOffTheLoop([] { return g_main_context_pending(nullptr) != FALSE; }));
        EXPECT_EQ(events->finished.load(), 0);
        EXPECT_TRUE(events->States().empty());
    }

    // Members are destroyed in reverse order, so the session and the torrent are released before
    // the folder they work in is removed.
    TempDir dir;
    SeedFixture fixture;
    Strong<TorrentSession> session;
    Strong<ITorrent> torrent;
    Strong<TorrentEvents> events;
};

TEST_F(PostedEventsTest, TheMainLoopRaisesThemOnItsThreadInTheEnginesOrder) {
    RunMainLoop();
    // The list must hold exactly one state. The checking that took place before the dispatch
    // started is not reported afterwards.
    EXPECT_EQ(events->States(), std::vector<int>{TorrentEngineState::kSeeding});
    EXPECT_EQ(events->finished.load(), 1);
    EXPECT_TRUE(events->AllOnThisThread());
    session->StopAlertDispatch();
}

// The posted callbacks are still in the main loop when the dispatch stops. The loop is run
// afterwards to show that they raise nothing then, not merely that they have not run yet.
TEST_F(PostedEventsTest, AStoppedDispatchDropsWhatIsStillOnItsWay) {
    session->StopAlertDispatch();
    RunMainLoop();
    EXPECT_EQ(events->finished.load(), 0);
    EXPECT_TRUE(events->States().empty());
}

// Here the callbacks outlive the objects they were posted for and must cope with that when the
// loop runs them. The fixture still holds `events`, so its counters can be read afterwards.
TEST_F(PostedEventsTest, NothingIsRaisedAfterTheSessionAndItsTorrentsHaveGone) {
    torrent = nullptr;
    session = nullptr;
    RunMainLoop();
    EXPECT_EQ(events->finished.load(), 0);
    EXPECT_TRUE(events->States().empty());
}

TEST(TorrentSessionTest, OnlyTheSelectedFilesReachTheDisk) {
    TempDir dir;
    const SeedFixture fixture = MakeSeedFixture(dir);
    Seeder seeder;
    ASSERT_TRUE(seeder.Start(dir, fixture));
    dir.write("data/patch.torrent", fixture.torrentBytes);
    auto session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
    ASSERT_TRUE(session);
    Strong<ITorrent> torrent = session->AddTorrent(u"patch.torrent");
    ASSERT_TRUE(torrent);
    std::uint64_t wanted = 0;
    // Names are lower-cased in the classic locale: ASCII letters only.
    ASSERT_TRUE(
        torrent->SelectFiles({"data/b.pak", "patch/Ünïcödé Ñame.TXT", "patch/ünïcödé ñame.txt"}, wanted));
    // Three names are given but only two sizes are counted, 34567 bytes in all: spellings of one
    // file that differ in letter case do not add its size twice.
    EXPECT_EQ(wanted, 33333u + 1234u);
    Strong<TorrentEvents> events(new TorrentEvents);
    events->Subscribe(torrent);
    session->StartAlertDispatch();
    torrent->SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return torrent->GetState() == TorrentEngineState::kDownloading; }));
    ConnectTo(torrent, seeder.Port());
    ASSERT_TRUE(WaitFor([&] { return events->finished.load() > 0; }));
    // The finished event tells that the wanted pieces are verified, not that they have reached the
    // disk. Flushing, and waiting until the torrents are removed, makes the files ready to
    // compare.
    session->FlushAndRemoveAll();
    ASSERT_TRUE(WaitFor([&] { return session->AllRemoved(); }));

    EXPECT_EQ(TempDir::read(dir / "data/Patch/Data/B.pak"),
              TempDir::read(fixture.seedFolder / "Patch/Data/B.pak"));
    EXPECT_EQ(TempDir::read(dir / "data/Patch/Ünïcödé Ñame.txt"),
              TempDir::read(fixture.seedFolder / "Patch/Ünïcödé Ñame.txt"));
    // The files left out must not exist at all, not even empty or at their full size without
    // content.
    EXPECT_FALSE(std::filesystem::exists(dir / "data/Patch/Bin/Game.EXE"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data/Patch/Data/A.pak"));
    TransferStatus status;
    torrent->GetStatus(status); // the torrent has left the engine: nothing to read
    EXPECT_EQ(status.done, 0u);
}

TEST(TorrentSessionTest, DoneCountsVerifiedDataAlreadyOnDisk) {
    TempDir dir;
    // The file has 5 * 16384 + 100 = 82020 bytes, so its last piece is a short one.
    testing_support::WriteRandomFiles(dir / "seed", {{"Single.bin", 16384 * 5 + 100}}, 5);
    dir.write("data/single.torrent", testing_support::MakeTorrent(dir / "seed/Single.bin", {}));
    // Three whole pieces are already there (a download cut short), and a fourth that is damaged.
    std::string bytes = TempDir::read(dir / "seed/Single.bin").substr(0, 16384 * 4);
    // Flips bits in byte 7 of the fourth piece. Its hash no longer matches, so the check must
    // leave out the whole piece and count 3 * 16384 = 49152 bytes.
    bytes[16384 * 3 + 7] ^= 0x55;
    dir.write("data/Single.bin", bytes);
    auto session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
    ASSERT_TRUE(session);
    Strong<ITorrent> torrent = session->AddTorrent(u"single.torrent");
    ASSERT_TRUE(torrent);
    session->StartAlertDispatch();
    torrent->SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return torrent->GetState() == TorrentEngineState::kDownloading; }));
    TransferStatus status;
    torrent->GetStatus(status);
    EXPECT_EQ(status.done, 16384u * 3);
    // The exact share is 59.9 percent, so the figure is rounded down. A download shows 100 only
    // when it is complete.
    EXPECT_EQ(status.percent, 59u); // 49152 of 82020
    ASSERT_TRUE(WaitFor([&] { return session->GetStatus(status) && status.done == 16384u * 3; }));
    session->StopAlertDispatch();
}

TEST(TorrentSessionTest, FlushAndRemoveAllRemovesEveryTorrentAndKeepsTheFiles) {
    TempDir dir;
    const SeedFixture fixture = MakeSeedFixture(dir);
    testing_support::WriteRandomFiles(dir / "other", {{"Other/One.bin", 5000}}, 3);
    dir.write("data/patch.torrent", fixture.torrentBytes);
    dir.write("data/other.torrent", testing_support::MakeTorrent(dir / "other/Other", {}));
    auto session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
    ASSERT_TRUE(session);
    Strong<ITorrent> first = session->AddTorrent(u"patch.torrent", Wide(fixture.seedFolder.string()));
    Strong<ITorrent> second = session->AddTorrent(u"other.torrent", Wide((dir / "other").string()));
    ASSERT_TRUE(first && second);
    session->StartAlertDispatch();
    first->SetPaused(false);
    second->SetPaused(false);
    // 5 is the engine's number for seeding. Both torrents were added over folders with complete
    // files, so they get there without a peer.
    ASSERT_TRUE(WaitFor([&] { return first->GetState() == 5 && second->GetState() == 5; }));
    EXPECT_FALSE(session->AllRemoved());
    session->FlushAndRemoveAll();
    ASSERT_TRUE(WaitFor([&] { return session->AllRemoved(); }));
    EXPECT_TRUE(session->Engine().get_torrents().empty());
    // The reference is still held, but the torrent behind it has left the engine, and -1 stands
    // for having no state.
    EXPECT_EQ(first->GetState(), -1);
    EXPECT_TRUE(std::filesystem::exists(fixture.seedFolder / "Patch/Data/A.pak"));
    EXPECT_TRUE(std::filesystem::exists(dir / "other/Other/One.bin"));
}

TEST(TorrentSessionTest, FlushAndRemoveAllWithoutTorrentsIsAtOnceDone) {
    TempDir dir;
    auto session = TorrentSession::Create(LoopbackConfig(), Wide(dir.path().string()), 0);
    ASSERT_TRUE(session);
    // With nothing to remove, no removal notice would ever come, and the dispatch is not running
    // either. The answer must therefore be true at once, without a wait.
    session->FlushAndRemoveAll();
    EXPECT_TRUE(session->AllRemoved());
}

struct BadTorrentCase {
    const char* name;
    std::string relativePath; // as given to AddTorrent
    std::string content;      // written at data/bad.torrent
};

// The parameters cover two kinds of refusal: a file in the data folder whose content is no usable
// torrent, and a path that names no file there or leads outside. A refused torrent must leave
// nothing behind in the engine.
class BadTorrentTest : public ::testing::TestWithParam<BadTorrentCase> {};

TEST_P(BadTorrentTest, GivesNoTorrent) {
    TempDir dir;
    const SeedFixture fixture = MakeSeedFixture(dir);
    dir.write("data/bad.torrent", GetParam().content);
    // This is a valid torrent, so the climbing and the absolute case can only fail because of
    // where their path leads.
    dir.write("outside.torrent", fixture.torrentBytes);
    auto session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
    ASSERT_TRUE(session);
    // The temporary folder is not known when the parameters are listed, so "<absolute>" is
    // replaced by the real path here.
    const std::string path = GetParam().relativePath == "<absolute>" ? (dir / "outside.torrent").string()
                                                                     : GetParam().relativePath;
    EXPECT_FALSE(session->AddTorrent(Wide(path)));
    EXPECT_TRUE(session->Engine().get_torrents().empty());
}

// "noInfo" is well-formed bencoding without an info dictionary, and "tooDeep" closes all of its
// 1200 nested lists, so neither is broken as bencoding. The names become parts of test names,
// where the framework accepts no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Files, BadTorrentTest,
                         ::testing::Values(BadTorrentCase{"empty", "bad.torrent", ""},
                                           BadTorrentCase{"garbage", "bad.torrent", "this is no bencoding"},
                                           BadTorrentCase{"noInfo", "bad.torrent", "d8:announce3:urle"},
                                           BadTorrentCase{"tooDeep", "bad.torrent",
                                                          std::string(1200, 'l') + std::string(1200, 'e')},
                                           BadTorrentCase{"missing", "none.torrent", "x"},
                                           BadTorrentCase{"climbing", "../outside.torrent", "x"},
                                           BadTorrentCase{"absolute", "<absolute>", "x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TorrentSessionTest, AddingIntoAFolderNeedsEveryFileThere) {
    TempDir dir;
    const SeedFixture fixture = MakeSeedFixture(dir);
    dir.write("data/patch.torrent", fixture.torrentBytes);
    auto session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
    ASSERT_TRUE(session);
    std::filesystem::remove(fixture.seedFolder / "Patch/Data/B.pak");
    EXPECT_FALSE(session->AddTorrent(u"patch.torrent", Wide(fixture.seedFolder.string())));
    EXPECT_FALSE(session->AddTorrent(u"patch.torrent", Wide((dir / "nowhere").string())));
    // Ten random bytes under the right name are enough for the torrent to be accepted: adding asks
    // whether the files are there, not whether their content is right.
    testing_support::WriteRandomFiles(fixture.seedFolder, {{"Patch/Data/B.pak", 10}}, 1);
    EXPECT_TRUE(session->AddTorrent(u"patch.torrent", Wide(fixture.seedFolder.string())));
}

} // namespace

// ---- on the loopback rig: the update server (tracker and web seed), the seeder, aria2c ----

namespace {

class TorrentRigTest : public ::testing::Test {
protected:
    // The folder is made before the server starts, because it is handed over as the server's root.
    void SetUp() override {
        std::filesystem::create_directories(dir / "www");
        server = StandIn::Start(StandInPath("update_server"), {"--root", (dir / "www").string()});
    }
    int ServerPort() { return server.port(); }

    // Downloads the torrent into data/ with a session of the given configuration and waits for its end.
    void Download(const SeedFixture& fixture, TorrentSessionConfig config,
                  const std::function<void(ITorrent*)>& afterResume = {}) {
        dir.write("data/patch.torrent", fixture.torrentBytes);
        session = TorrentSession::Create(config, Wide((dir / "data").string()), 0);
        ASSERT_TRUE(session);
        Strong<ITorrent> torrent = session->AddTorrent(u"patch.torrent");
        ASSERT_TRUE(torrent);
        Strong<TorrentEvents> events(new TorrentEvents);
        events->Subscribe(torrent);
        session->StartAlertDispatch();
        torrent->SetPaused(false);
        if (afterResume)
            afterResume(torrent);
        // The main loop runs inside this wait, which is what lets the finished event arrive.
        ASSERT_TRUE(WaitFor([&] { return events->finished.load() > 0; }, std::chrono::seconds(120)));
        TransferStatus status;
        torrent->GetStatus(status);
        EXPECT_EQ(status.done, torrent->GetTotalSize());
        session->FlushAndRemoveAll();
        ASSERT_TRUE(WaitFor([&] { return session->AllRemoved(); }));
        for (const std::string& file : testing_support::ListFilesBelow(fixture.seedFolder))
            EXPECT_EQ(TempDir::read(dir / "data" / file), TempDir::read(fixture.seedFolder / file)) << file;
    }

    // Declared first and so destroyed last: the server and the session are gone before their files
    // are removed.
    TempDir dir;
    StandIn server;
    Strong<TorrentSession> session;
};

// No peer address is handed to the session. The seeder and the download meet only because both use
// the tracker written into the torrent, so the server has to be up before the torrent is made.
TEST_F(TorrentRigTest, FromTheSeederFoundThroughTheTracker) {
    const SeedFixture fixture = MakeSeedFixture(dir, testing_support::TrackedBy(ServerPort()));
    const auto torrentFile = dir.write("seeder.torrent", fixture.torrentBytes);
    StandIn seeder = StandIn::Start(
        StandInPath("seeder"), {"--torrent", torrentFile.string(), "--data", fixture.seedFolder.string()});
    Download(fixture, LoopbackConfig());
}

TEST_F(TorrentRigTest, FromTheWebSeedAlone) {
    // Made without a tracker, and no peer is connected, so the data can come from the web seed
    // only.
    const SeedFixture fixture = MakeSeedFixture(dir);
    std::filesystem::copy(fixture.seedFolder, dir / "www/mirror", std::filesystem::copy_options::recursive);
    TorrentSessionConfig config = LoopbackConfig();
    // The engine appends the torrent's own file paths to an address that ends in a slash:
    // ".../mirror/" and "Patch/Data/A.pak" give the file copied to www/mirror/Patch/Data/A.pak.
    config.AddWebSeeds(Wide("http://127.0.0.1:" + std::to_string(ServerPort()) + "/mirror/"));
    Download(fixture, config);
}

TEST_F(TorrentRigTest, FromAria2cAsTheOnlySeeder) {
    const SeedFixture fixture = MakeSeedFixture(dir);
    const auto torrentFile = dir.write("aria.torrent", fixture.torrentBytes);
    std::uint16_t port = 0;
    StandIn aria2c = StartAria2cSeeder(torrentFile, fixture.seedFolder, port);
    Download(fixture, LoopbackConfig(), [&](ITorrent* torrent) {
        ASSERT_TRUE(WaitFor([&] { return torrent->GetState() == TorrentEngineState::kDownloading; }));
        // aria2c may still be taking the torrent on after it listens: knock again until it answers.
        ASSERT_TRUE(WaitFor([&] {
            // A quick transfer may be over before a peer is seen here. Having left the downloading
            // state therefore counts as an answer too, both before a new attempt and during the
            // wait.
            if (torrent->GetState() != TorrentEngineState::kDownloading)
                return true;
            ConnectTo(torrent, port);
            // Gives each attempt two seconds to show a peer before the outer wait tries again.
            return WaitFor(
                [&] {
                    TransferStatus status;
                    torrent->GetStatus(status);
                    return status.peers > 0 || torrent->GetState() != TorrentEngineState::kDownloading;
                },
                std::chrono::seconds(2));
        }));
    });
}

TEST_F(TorrentRigTest, Aria2cFetchesFromASession) {
    const SeedFixture fixture = MakeSeedFixture(dir, testing_support::TrackedBy(ServerPort()));
    Seeder seeder; // a TorrentSession that seeds, announcing itself to the tracker
    ASSERT_TRUE(seeder.Start(dir, fixture));
    const auto torrentFile = dir.write("aria.torrent", fixture.torrentBytes);
    // The roles are reversed here: aria2c is started with false as the last argument, so it
    // downloads into its own folder and ends when done.
    StandIn aria2c = StandIn::Start(
        testing_support::kAria2cProgram,
        testing_support::Aria2cArguments(torrentFile, dir / "aria", testing_support::FreePort(), false),
        false);
    // aria2c ends with code 0 when the download succeeded. An empty result fails this comparison
    // just as another code does.
    EXPECT_EQ(aria2c.Wait(), std::optional<std::uint32_t>(0));
    for (const std::string& file : testing_support::ListFilesBelow(fixture.seedFolder))
        EXPECT_EQ(TempDir::read(dir / "aria" / file), TempDir::read(fixture.seedFolder / file)) << file;
}

} // namespace
