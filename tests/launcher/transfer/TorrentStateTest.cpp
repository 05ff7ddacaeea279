#include "launcher/transfer/TorrentState.h"

#include "TorrentFakes.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace torrent_test;
using testing_support::TempDir;

namespace {

// The log's lines without their time stamps: each entry is "<date and time>\n: <message>".
std::vector<std::string> LogMessages(const std::string& text) {
    std::vector<std::string> messages;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(": ", 0) == 0)
            messages.push_back(line.substr(2));
    return messages;
}

class Relays : public RefCounter {
public:
    void OnState(int state) { states.push_back(state); }
    void OnFinished() { ++finished; }
    std::vector<int> states;
    int finished = 0;
};

// The log channel is opened (and emptied) at its first use in a process and stays open in that folder
// for the rest of it: every case of the process writes to one log, in a folder the process keeps, and
// reads only what it added itself.
class TorrentStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const TempDir processFolder;
        logFile = processFolder / "Personal/Logs/torrents.log";
        std::filesystem::create_directories(processFolder / "bin");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(processFolder / "bin");
        logged = TempDir::read(logFile).size();
    }
    void TearDown() override { std::filesystem::current_path(previous); }
    std::vector<std::string> Log() { return LogMessages(TempDir::read(logFile).substr(logged)); }

    std::filesystem::path logFile;
    std::size_t logged = 0;
    std::filesystem::path previous;
};

TEST_F(TorrentStateTest, LogListsEveryPeerEverSeenWithTheLastCounts) {
    Strong<FakeTorrent> torrent(new FakeTorrent);
    TorrentStateList list;
    Strong<Relays> relays(new Relays);
    list.stateRelay.Connect<&Relays::OnState>(relays.Get());
    list.finishedRelay.Connect<&Relays::OnFinished>(relays.Get());
    list.Add(torrent);
    EXPECT_FALSE(list.AnyInState(1));

    torrent->SetPeers({Peer(u"127.0.0.1 : 7001", 10, 1, 500), Peer(u"127.0.0.2 : 7002", 20, 2)});
    list.UpdateStatistics();
    // The first peer goes, the second grows, a third comes.
    torrent->SetPeers({Peer(u"127.0.0.2 : 7002", 200, 22, 900), Peer(u"10.0.0.1 : 6881", 5, 0)});
    list.UpdateStatistics();
    torrent->SetPeers({});
    list.UpdateStatistics();

    // The engine's thread raises the state change and the end.
    std::thread engine([&] {
        torrent->stateEvent.Invoke(1);
        torrent->finishedEvent.Invoke();
    });
    engine.join();

    EXPECT_EQ(relays->states, std::vector<int>{1});
    EXPECT_EQ(relays->finished, 1);
    EXPECT_TRUE(list.AnyInState(1));
    EXPECT_EQ(list.FinishedCount(), 1u);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Starting downloading torrent: patch_1.torrent",
                                               "Torrent patch_1.torrent finished",
                                               "Statistics:", "ip: 10.0.0.1 : 6881, id:2d4c54, dl: 5, up: 0",
                                               "ip: 127.0.0.1 : 7001, id:2d4c54, dl: 10, up: 1",
                                               "ip: 127.0.0.2 : 7002, id:2d4c54, dl: 200, up: 22"}));
}

TEST_F(TorrentStateTest, ATorrentWithoutPeersWritesOnlyTheFinishLines) {
    Strong<FakeTorrent> torrent(new FakeTorrent);
    torrent->torrentPath = u"C:\\game\\patches\\launcher.torrent";
    TorrentStateList list;
    list.Add(torrent);
    list.UpdateStatistics();
    torrent->finishedEvent.Invoke();
    EXPECT_EQ(Log(), (std::vector<std::string>{"Starting downloading torrent: launcher.torrent",
                                               "Torrent launcher.torrent finished", "Statistics:"}));
}

TEST_F(TorrentStateTest, ASecondFinishOfOneTorrentCountsOnce) {
    Strong<FakeTorrent> first(new FakeTorrent);
    Strong<FakeTorrent> second(new FakeTorrent);
    second->torrentPath = u"/game/patches/patch_2.torrent";
    TorrentStateList list;
    Strong<Relays> relays(new Relays);
    list.finishedRelay.Connect<&Relays::OnFinished>(relays.Get());
    list.Add(first);
    list.Add(second);
    first->finishedEvent.Invoke();
    first->finishedEvent.Invoke(); // a recheck finishes it again
    EXPECT_EQ(relays->finished, 2);
    EXPECT_EQ(list.FinishedCount(), 1u);
    second->finishedEvent.Invoke();
    EXPECT_EQ(list.FinishedCount(), 2u);
}

} // namespace
