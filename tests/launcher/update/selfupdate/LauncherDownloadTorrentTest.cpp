#include "launcher/update/selfupdate/LauncherDownloadTorrent.h"

#include "LauncherDownloadRig.h"
#include "launcher/step/StepIds.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace launcher_download_test;
using LauncherDownloadTorrent::LauncherDownloadTorrentFunctor;
using step_test::ManualTimers;
using step_test::PageEvent;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

// Compared byte for byte with the saved file.
const std::string kTorrentBytes = "d8:announce26:http://127.0.0.1:1/announce4:infod4:name3:binee";

// One row of the table: how the server, the installation and the port are set up, and then the
// page events and the disk state they must lead to.
struct FetchCase {
    const char* name;
    const char* basePath; // on the update server
    bool served;          // www/Launcher.torrent exists
    std::string body;     // its bytes
    bool tempIsAFile;     // "Patches/Temp" cannot be made
    bool serverGone;      // nothing listens on the port
    std::vector<PageEvent> events;
    bool saved;
};

class TorrentFetchTest : public ::testing::TestWithParam<FetchCase> {};

TEST_P(TorrentFetchTest, TheTorrentIsKeptInANewFolderOrTheErrorReachesThePage) {
    const FetchCase& c = GetParam();
    InOwnInstallation installation;
    const fs::path root = installation.Root();
    TempDir www;
    // Without this file the server has nothing to give for the path, which is how the "notFound"
    // case comes about.
    if (c.served)
        www.write("h/Launcher.torrent", c.body);
    // A plain file under the folder's name makes creating any folder below it fail.
    if (c.tempIsAFile)
        installation.Dir().write("Talvor/Patches/Temp", "not a folder");
    StandIn server = StandIn::Start(StandInPath("update_server"), {"--root", www.path().string()});

    ServerConfig config;
    config.host = "127.0.0.1";
    // The server runs in any case; "serverGone" merely points the functor at a free port instead
    // of the server's own.
    config.port = c.serverGone ? testing_support::FreePort() : server.port();
    config.basePath = c.basePath;
    config.timeout = 30000;
    // Made before the functor, so that the timer the functor schedules lands here and fires only
    // when the test pumps it.
    ManualTimers timers;
    ThreadDialog dialog;
    Strong<LauncherDownloadTorrentFunctor> functor =
        LauncherDownloadTorrentFunctor::Create(&dialog, config, Wide(root));
    ASSERT_TRUE(functor);
    ASSERT_TRUE(functor->Start(u"Launcher.torrent"));
    EXPECT_FALSE(functor->Start(u"Launcher.torrent")) << "a second start while the first runs";
    EXPECT_EQ(timers.periods[TimerId::kLauncherDownloadTorrent], 10u);

    // Pumps until the second event: the start is the first, and the finish or the error the
    // second.
    EXPECT_TRUE(
        PumpTimer(timers, TimerId::kLauncherDownloadTorrent, [&] { return dialog.page.events.size() > 1; }));
    EXPECT_EQ(dialog.page.events, c.events);
    // Page calls must come on the thread that pumps the timer, whichever thread fetched the bytes.
    EXPECT_TRUE(dialog.AllOnThisThread());
    // The timer must be gone once the result is out, after an error as well as after success.
    EXPECT_FALSE(timers.IsScheduled(TimerId::kLauncherDownloadTorrent));

    const std::vector<fs::path> folders = DownloadFolders(root);
    if (c.saved) {
        ASSERT_EQ(folders.size(), 1u);
        const fs::path torrent = folders[0] / "Launcher.torrent";
        EXPECT_EQ(TempDir::read(torrent), c.body);
        EXPECT_EQ(functor->GetTorrentPath(), Wide(torrent));
        EXPECT_EQ(folders[0].parent_path(), root / "Patches/Temp");
    } else {
        // A failed fetch leaves neither an empty download folder nor a path that a later step
        // could take for a torrent.
        EXPECT_TRUE(folders.empty());
        EXPECT_TRUE(functor->GetTorrentPath().empty());
    }
}

// Expected first in every case, even when nobody listens, since the start is reported before the
// connection is known to fail.
const PageEvent kStarted{"LauncherDownload.OnStartTorrentDownload", {}};

// An HTTP answer that cannot be used ends in OnLogicError: -4 for a missing file, -5 for status
// 500, -3 for an empty body. A folder that cannot be made shares the -3. A refused connection goes
// to OnServerError instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, TorrentFetchTest,
    ::testing::Values(FetchCase{"served",
                                "/h/",
                                true,
                                kTorrentBytes,
                                false,
                                false,
                                {kStarted, {"LauncherDownload.OnFinishTorrentDownload", {}}},
                                true},
                      // A body that arrives in many reads is kept whole.
                      FetchCase{"servedInPieces",
                                "/~slow=40000/h/",
                                true,
                                kTorrentBytes + std::string(30000, 'x'),
                                false,
                                false,
                                {kStarted, {"LauncherDownload.OnFinishTorrentDownload", {}}},
                                true},
                      FetchCase{"notFound",
                                "/h/",
                                false,
                                "",
                                false,
                                false,
                                {kStarted, {"LauncherDownload.OnLogicError", {"-4"}}},
                                false},
                      FetchCase{"serverFault",
                                "/~status=500/h/",
                                true,
                                kTorrentBytes,
                                false,
                                false,
                                {kStarted, {"LauncherDownload.OnLogicError", {"-5"}}},
                                false},
                      FetchCase{"emptyAnswer",
                                "/h/",
                                true,
                                "",
                                false,
                                false,
                                {kStarted, {"LauncherDownload.OnLogicError", {"-3"}}},
                                false},
                      FetchCase{"folderCannotBeMade",
                                "/h/",
                                true,
                                kTorrentBytes,
                                true,
                                false,
                                {kStarted, {"LauncherDownload.OnLogicError", {"-3"}}},
                                false},
                      FetchCase{"nobodyListens",
                                "/h/",
                                true,
                                kTorrentBytes,
                                false,
                                true,
                                {kStarted, {"LauncherDownload.OnServerError", {"8"}}},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two calls with the same root must give two different folders, so that one download cannot write
// into another's.
TEST(LauncherTempFolderTest, EachDownloadGetsAFolderOfItsOwn) {
    TempDir dir;
    const nstl::wstring first = LauncherDownloadTorrent::MakeLauncherTempFolder(Wide(dir.path()));
    const nstl::wstring second = LauncherDownloadTorrent::MakeLauncherTempFolder(Wide(dir.path()));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(DownloadFolders(dir.path()).size(), 2u);

    // A torrent is written whole or not at all, and only into a folder that is named.
    nstl::wstring path;
    // Three refusals in turn: no folder name, no bytes, and a folder that does not exist and is
    // not created for the purpose.
    EXPECT_FALSE(LauncherDownloadTorrent::SaveLauncherTorrent(u"", "x", 1, path));
    EXPECT_FALSE(LauncherDownloadTorrent::SaveLauncherTorrent(first, "x", 0, path));
    EXPECT_FALSE(LauncherDownloadTorrent::SaveLauncherTorrent(Wide(dir / "missing"), "x", 1, path));
    // The output path stays untouched by the three failures, so a caller can't mistake it for a
    // saved file.
    EXPECT_TRUE(path.empty());
    ASSERT_TRUE(LauncherDownloadTorrent::SaveLauncherTorrent(first, "torrent", 7, path));
    EXPECT_EQ(path, first + u"/Launcher.torrent");
    EXPECT_EQ(TempDir::read(StrProc::ToAnsi(path).c_str()), "torrent");
}

} // namespace
