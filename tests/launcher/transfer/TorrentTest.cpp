/*
 * Checks how a torrent and its session answer right after being added: fixed settings, file
 * selection, rate limits, status, and the reading of .torrent files without a session. The
 * fixture's torrent saves into a folder that holds no payload, so its cases ask about settings and
 * selections and never wait for a transfer. The pad-file case points its torrent at the seed
 * folder instead, starts the alert dispatch and waits for the engine to verify the data. The byte
 * counts expected throughout are the fixture files' sizes: 70000, 33333, 20001 and 1234, together
 * 124568.
 */
#include "TorrentTestSupport.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <gtest/gtest.h>
#include <vector>

using namespace torrent_test;
using testing_support::TempDir;

namespace {

// Copies by length into standard strings, so that the lists can be sorted and compared with
// gtest's own printing.
std::vector<std::string> Std(const nstl::vector<nstl::string>& list) {
    std::vector<std::string> out;
    for (const nstl::string& item : list)
        out.emplace_back(item.c_str(), item.size());
    return out;
}

class TorrentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = MakeSeedFixture(dir);
        dir.write("data/patch.torrent", fixture.torrentBytes);
        TorrentSessionConfig config = LoopbackConfig();
        config.webSeeds = {"http://127.0.0.1:1/mirror/"};
        session = TorrentSession::Create(config, Wide((dir / "data").string()), 65536);
        // A fatal failure here makes gtest skip the test's body, so the cases use the session and
        // the torrent without checking them again.
        ASSERT_TRUE(session);
        torrent = session->AddTorrent(u"patch.torrent");
        ASSERT_TRUE(torrent);
    }
    // The cast is unchecked: it holds only as long as the session hands out Torrent objects behind
    // ITorrent.
    Torrent& Real() { return static_cast<Torrent&>(*torrent); }

    // Members are destroyed in reverse order: the torrent goes first, then its session, and the
    // folder they work in last. Keep this order when adding members.
    TempDir dir;
    SeedFixture fixture;
    Strong<TorrentSession> session;
    Strong<ITorrent> torrent;
};

TEST_F(TorrentTest, AddedWithTheFixedSettings) {
    EXPECT_TRUE(torrent->IsPaused());
    EXPECT_EQ(Real().GetUploadLimit(), 65536);
    EXPECT_EQ(Real().GetMaxConnections(), 100);
    const auto seeds = Real().GetHandle().url_seeds();
    EXPECT_EQ(seeds.count("http://127.0.0.1:1/mirror/"), 1u);
    // The engine fills in save_path only when this flag asks for it.
    const lt::torrent_status status = Real().GetHandle().status(lt::torrent_handle::query_save_path);
    EXPECT_EQ(status.save_path, (dir / "data").string());
    // An auto-managed torrent could be paused or resumed by the engine's own queue, against what
    // SetPaused asked for.
    EXPECT_FALSE(status.flags & lt::torrent_flags::auto_managed);
    std::vector<std::string> wanted = Std([&] {
        nstl::vector<nstl::string> list;
        EXPECT_TRUE(torrent->GetWantedFiles(list));
        return list;
    }());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(wanted, testing_support::ListFilesBelow(fixture.seedFolder));
}

TEST_F(TorrentTest, SelectFilesMatchesWholeOrShortPathsIgnoringCase) {
    // Starts at 1 so that the 0 below must have been written by the call: an empty selection
    // succeeds and wants nothing.
    std::uint64_t wanted = 1;
    EXPECT_TRUE(torrent->SelectFiles({}, wanted));
    EXPECT_EQ(wanted, 0u);
    EXPECT_TRUE(torrent->GetTopFolder().empty());

    // The first name leaves out the top folder, the second is a whole path in another case, and
    // the third matches no file, which adds nothing and does not fail the call: 70000 + 20001 =
    // 90001 bytes.
    EXPECT_TRUE(torrent->SelectFiles({"data/a.pak", "PATCH/BIN/game.exe", "Patch/Nothing.txt"}, wanted));
    EXPECT_EQ(wanted, 70000u + 20001u);
    EXPECT_EQ(torrent->GetTotalSize(), 70000u + 20001u);
    EXPECT_EQ(Narrow(torrent->GetTopFolder()), "Patch/");
    nstl::vector<nstl::string> list;
    torrent->GetWantedFiles(list);
    std::vector<std::string> files = Std(list);
    std::sort(files.begin(), files.end());
    // The names come back in the torrent's own spelling, not in that of the request.
    EXPECT_EQ(files, (std::vector<std::string>{"Patch/Bin/Game.EXE", "Patch/Data/A.pak"}));
}

TEST_F(TorrentTest, ASecondSelectionReplacesTheFirst) {
    std::uint64_t wanted = 0;
    ASSERT_TRUE(torrent->SelectFiles({"data/a.pak", "bin/game.exe"}, wanted));
    EXPECT_EQ(wanted, 70000u + 20001u);
    ASSERT_TRUE(torrent->SelectFiles({"bin/game.exe"}, wanted));
    EXPECT_EQ(wanted, 20001u);
    EXPECT_EQ(torrent->GetTotalSize(), 20001u);
    // A wider selection after a narrower one counts every wanted file again.
    ASSERT_TRUE(torrent->SelectFiles({"data/a.pak", "bin/game.exe"}, wanted));
    EXPECT_EQ(wanted, 70000u + 20001u);
    nstl::vector<nstl::string> list;
    torrent->GetWantedFiles(list);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(TorrentTest, TheSelectionIsInForceInTheEngineWhenSelectFilesReturns) {
    // The step resumes the torrent right after selecting: the engine must already download by the
    // selection, or it calls the torrent finished, or writes a wanted file into its part file.
    const lt::file_storage& files = Real().GetHandle().torrent_file()->files();
    // Rounds 0 and 2 pick the game file and round 1 the pak, so each change must also drop the
    // file chosen before. The priorities are read back at once: waiting for them would hide a
    // selection that takes force late.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const bool game = round % 2 == 0;
        std::uint64_t wanted = 0;
        ASSERT_TRUE(torrent->SelectFiles({game ? "bin/game.exe" : "data/a.pak"}, wanted));
        const std::vector<lt::download_priority_t> inForce = Real().GetHandle().get_file_priorities();
        ASSERT_EQ(inForce.size(), static_cast<std::size_t>(files.num_files()));
        for (const lt::file_index_t index : files.file_range()) {
            const std::string path = files.file_path(index);
            const bool selected = path == (game ? "Patch/Bin/Game.EXE" : "Patch/Data/A.pak");
            EXPECT_EQ(inForce[static_cast<std::size_t>(static_cast<int>(index))] != lt::dont_download,
                      selected)
                << path;
        }
    }
}

TEST_F(TorrentTest, DownloadRateCases) {
    torrent->SetPaused(false);
    EXPECT_FALSE(torrent->IsPaused());
    EXPECT_FLOAT_EQ(torrent->GetDownloadRate(), -1.0f);

    // The rate is in KiB per second and the engine's limit in bytes: 100 * 1024 = 102400.
    torrent->SetDownloadRate(100.0f);
    EXPECT_FLOAT_EQ(torrent->GetDownloadRate(), 100.0f);
    EXPECT_EQ(Real().GetHandle().download_limit(), 102400);

    // About 0.05 bytes per second, which a limit in whole bytes cannot express: the torrent is
    // paused and reports a rate of 0.
    torrent->SetDownloadRate(0.00005f);
    EXPECT_TRUE(torrent->IsPaused());
    EXPECT_FLOAT_EQ(torrent->GetDownloadRate(), 0.0f);

    // Any negative rate stands for no limit and reads back as -1, not -5. It also has to resume
    // the torrent that the step before paused, so the order of these steps matters.
    torrent->SetDownloadRate(-5.0f);
    EXPECT_FALSE(torrent->IsPaused());
    EXPECT_FLOAT_EQ(torrent->GetDownloadRate(), -1.0f);
}

TEST_F(TorrentTest, StatusBeforeAnyDataIsEmpty) {
    TransferStatus status;
    // A leftover value, to show that GetStatus overwrites the field even when nothing is done.
    status.done = 5;
    torrent->GetStatus(status);
    EXPECT_EQ(status.done, 0u);
    EXPECT_EQ(status.percent, 0u);
    EXPECT_EQ(torrent->GetTotalSize(), 70000u + 33333u + 20001u + 1234u);
    nstl::vector<PeerRecord> peers;
    torrent->GetPeers(peers);
    EXPECT_TRUE(peers.empty());
}

TEST(TorrentFilesTest, PadFilesAreLeftOutOfListsAndSizes) {
    TempDir dir;
    testing_support::TorrentOptions options;
    options.padFiles = true;
    const SeedFixture fixture = MakeSeedFixture(dir, options);
    const auto path = dir.write("data/padded.torrent", fixture.torrentBytes);
    const auto metadata = ReadTorrentFile(nstl::string(path.string().c_str()));
    ASSERT_TRUE(metadata);
    int pads = 0;
    for (const lt::file_index_t index : metadata->files().file_range())
        pads += metadata->files().pad_file_at(index) ? 1 : 0;
    ASSERT_GT(pads, 0); // the fixture really has some

    nstl::vector<nstl::string> list;
    ASSERT_TRUE(ListTorrentFiles(Wide(path.string()), list));
    std::vector<std::string> files = Std(list);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, testing_support::ListFilesBelow(fixture.seedFolder));

    auto session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "data").string()), 0);
    ASSERT_TRUE(session);
    // The save folder given here already holds the complete data, so the engine only has to verify
    // it and nothing is downloaded.
    Strong<ITorrent> torrent = session->AddTorrent(u"padded.torrent", Wide(fixture.seedFolder.string()));
    ASSERT_TRUE(torrent);
    EXPECT_EQ(torrent->GetTotalSize(), 70000u + 33333u + 20001u + 1234u);
    // The list still holds the four names read above: the comparison fails if the call appends
    // instead of replacing.
    torrent->GetWantedFiles(list);
    files = Std(list);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, testing_support::ListFilesBelow(fixture.seedFolder));
    std::uint64_t wanted = 0;
    EXPECT_TRUE(torrent->SelectFiles({"bin/game.exe"}, wanted));
    EXPECT_EQ(wanted, 20001u);
    // A padded torrent seeds what the folder holds, and its verified total is the files' sum.
    session->StartAlertDispatch();
    torrent->SetPaused(false);
    ASSERT_TRUE(WaitFor([&] {
        // Either state will do: both mean that every wanted file is complete.
        const int state = torrent->GetState();
        return state == TorrentEngineState::kSeeding || state == TorrentEngineState::kFinished;
    }));
    TransferStatus status;
    torrent->GetStatus(status);
    // Only the selected file counts, although the folder holds all 124568 bytes: 20001 of 20001 is
    // 100 percent.
    EXPECT_EQ(status.done, 20001u);
    EXPECT_EQ(status.percent, 100u);
    // The session's total is polled rather than read once, so it may catch up later than the
    // torrent's own status.
    EXPECT_TRUE(WaitFor([&] { return session->GetStatus(status) && status.done == 20001u; }));
}

TEST(TorrentFilesTest, NestingUpToTheLimitIsRead) {
    TempDir dir;
    const SeedFixture fixture = MakeSeedFixture(dir);
    // An extra key, sorted last, holding lists nested 900 deep: deeper than the engine's default limit.
    std::string bytes = fixture.torrentBytes;
    // The last byte is the "e" that closes the outer dictionary, so the new key goes just before
    // it. Each "l" opens a list and each "e" closes one, which keeps the file well formed.
    bytes.insert(bytes.size() - 1, "2:zz" + std::string(900, 'l') + std::string(900, 'e'));
    const auto path = dir.write("deep.torrent", bytes);
    nstl::vector<nstl::string> list;
    EXPECT_TRUE(ListTorrentFiles(Wide(path.string()), list));
    EXPECT_EQ(list.size(), 4u);
}

TEST(TorrentFilesTest, ListTorrentFilesReadsPathsAndRefusesEmptyFiles) {
    TempDir dir;
    const SeedFixture fixture = MakeSeedFixture(dir);
    const auto good = dir.write("good.torrent", fixture.torrentBytes);
    const auto empty = dir.write("empty.torrent", "");
    nstl::vector<nstl::string> list;
    // Must be gone after a successful read, which replaces the list.
    list.push_back("stale");
    ASSERT_TRUE(ListTorrentFiles(Wide(good.string()), list));
    std::vector<std::string> files = Std(list);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, testing_support::ListFilesBelow(fixture.seedFolder));
    // The list still holds the names of the good file here, so finding it empty next shows that a
    // failed read clears it.
    EXPECT_FALSE(ListTorrentFiles(Wide(empty.string()), list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(ListTorrentFiles(Wide((dir / "none.torrent").string()), list));
}

} // namespace
