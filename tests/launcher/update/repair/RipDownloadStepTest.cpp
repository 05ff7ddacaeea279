/*
 * Runs a repair download from start to end against a loopback server and checks what reaches the
 * page, the timer and the disk. Make builds the step over a RipFixture and gives it a factory that
 * wraps the real torrent session, so a test can count sessions and look at the torrent added.
 * Start does its checks and setup at once; the download then advances on timer ticks, which
 * RunUntil fires by hand until the page hears the awaited event. Mode flags, the game process id
 * and the foreground query are process-wide, so TearDown puts them back between tests.
 */
#include "launcher/update/repair/RipDownloadStep.h"

#include "RipFixture.h"
#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rip_test::RipFixture;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;
using testing_support::FixtureFile;
using testing_support::TempDir;

// A trailing slash survives path.string(), so "game/Patches/" reaches the params with the
// separator that later names are appended to.
nstl::wstring Wide(const fs::path& path) {
    return StrProc::ToWide(path.string().c_str());
}

std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

// The rip's files: folders, mixed case, sizes across piece borders.
const std::vector<FixtureFile> kGameFiles = {
    {"Data/a.pak", 40000},   {"Data/Sub/B.pak", 20001},  {"Data/c.pak", 30000},
    {"bin/Game.exe", 17000}, {"bin/Launcher.exe", 3000}, {"Cabinets/list.txt", 300},
};

// Plays the damaged files that a repair hands to the step. An empty list gives a rip without
// files, which Create refuses.
Strong<Rip> MakeRip(const std::vector<FileCheckEntry>& entries) {
    Strong<Rip> rip(new Rip);
    for (const FileCheckEntry& entry : entries)
        rip->files.push_back(entry);
    return rip;
}

// The real session of the step, seen from outside: the test reads the torrent the step added.
class WatchedSession final : public ITorrentSession {
public:
    explicit WatchedSession(Strong<ITorrentSession> inner) : inner(std::move(inner)) {}
    Strong<ITorrent> AddTorrent(const nstl::wstring& file, const nstl::wstring& folder) override {
        // The result is stored even when it is null, and a second call replaces it, so `added`
        // tells only about the latest torrent.
        return added = inner->AddTorrent(file, folder);
    }
    Strong<ITorrent> AddTorrent(const nstl::wstring& file) override {
        return added = inner->AddTorrent(file);
    }
    bool GetStatus(TransferStatus& out) override { return inner->GetStatus(out); }
    std::uint64_t GetPayloadReceived() override { return inner->GetPayloadReceived(); }
    bool GetPeers(nstl::vector<PeerRecord>& out) override { return inner->GetPeers(out); }
    bool StartAlertDispatch() override { return inner->StartAlertDispatch(); }
    void StopAlertDispatch() override { inner->StopAlertDispatch(); }
    void SetDownloadRateLimit(int limit) override { inner->SetDownloadRateLimit(limit); }
    bool IsPaused() override { return inner->IsPaused(); }
    void Pause() override { inner->Pause(); }
    void Resume() override { inner->Resume(); }
    void FlushAndRemoveAll() override { inner->FlushAndRemoveAll(); }
    bool AllRemoved() override { return inner->AllRemoved(); }

    Strong<ITorrentSession> inner;
    Strong<ITorrent> added;
};

// Answers with one fixed number for every folder while it lives. The destructor clears the source
// instead of bringing back an earlier one, so two of these must not overlap.
class ExactFreeSpace final : public IFreeSpaceSource {
public:
    explicit ExactFreeSpace(std::uint64_t bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~ExactFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::uint64_t bytes;
};

class RipDownloadStepTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "game/Patches");
        params->patchesPath = Wide(dir / "game/Patches/");
        params->rootPath = Wide(dir / "game/");
        view = RipDownloadView::Create(&dialog);
        FullDownloadMode() = false;
    }
    // These values outlive the test object. Left set, a speed limit or a demo state event could
    // turn up in a test that expects none.
    void TearDown() override {
        FullDownloadMode() = false;
        GameProcessId() = 0;
        SetForegroundProcessQuery({});
        Global::Bool("full_version_confirmed") = false;
    }

    // The step over the fixture's loopback session; every session it makes is kept.
    Strong<RipDownloadFunctor> Make(const RipFixture& rip, Rip* damaged,
                                    const nstl::wstring* subFolder = nullptr,
                                    const char16_t* ripTorrentName = u"rips/game.torrent") {
        // Copied into the factory by value, because the step calls it from Start, after Make has
        // returned. The captured `this` means a functor must not start once the test fixture is
        // gone.
        const TorrentSessionConfig config = rip.SessionConfig();
        // The answer's own handle ends with this statement, so the step has to hold on to whatever
        // Start needs from it later.
        return RipDownloadFunctor::Create(view.Get(), params.Get(), damaged, rip.Answer(ripTorrentName).Get(),
                                          subFolder, [this, config](const nstl::wstring& folder) {
                                              // Counted before the session is created, so a failed
                                              // creation counts too. A case expecting 0 therefore
                                              // proves that the step never asked for a session.
                                              ++sessionsMade;
                                              Strong<TorrentSession> inner =
                                                  TorrentSession::Create(config, folder, 0);
                                              // An empty handle must go back as it is: wrapped, it
                                              // would look like a working session and fail at the
                                              // first forwarded call.
                                              if (!inner)
                                                  return Strong<ITorrentSession>();
                                              // Only the latest session is held here; sessionsMade
                                              // is what tells how many there were. Handles made
                                              // from raw pointers rely on the reference count
                                              // living in the object itself.
                                              session =
                                                  new WatchedSession(Strong<ITorrentSession>(inner.Get()));
                                              return Strong<ITorrentSession>(session.Get());
                                          });
    }

    // Drives the step's timer with the real time that passed, until the page hears `event`.
    bool RunUntil(const std::string& event) {
        auto last = std::chrono::steady_clock::now();
        // Gives false if 120 seconds pass first. The predicate has side effects: each poll is also
        // one timer tick.
        return torrent_test::WaitFor(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                // Hands over the time since the previous poll in whole milliseconds: 10.9 ms
                // counts as 10, and the rest is dropped when `last` moves on.
                timers.Fire(TimerId::kRipDownload,
                            static_cast<std::uint64_t>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
                last = now;
                // Read after the tick, so an event raised by it ends the wait in the same poll.
                // The whole history is searched, so an event heard earlier also matches.
                const std::vector<std::string> names = dialog.Names();
                return std::find(names.begin(), names.end(), event) != names.end();
            },
            std::chrono::seconds(120));
    }

    // Members are destroyed in reverse order: the session and the view go first, then the dialog
    // the view points to, and the folder holding the downloads goes last.
    TempDir dir;
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<AppParams> params{new AppParams};
    Strong<RipDownloadView> view;
    Strong<WatchedSession> session;
    int sessionsMade = 0;
};

TEST_F(RipDownloadStepTest, OnlyTheDamagedFilesAreDownloaded) {
    RipFixture rip(dir / "server", "Game", kGameFiles);
    // With this flag on, the page gets App.SetDemoState with "0" after the completion event.
    // ASubFolderTakesTheDownload covers the flag being off.
    Global::Bool("full_version_confirmed") = true;
    // The second entry differs from the torrent's "Data/Sub/B.pak" in case and slashes and must
    // still be matched to it.
    Strong<Rip> damaged = MakeRip({{u"Data/a.pak", 40000, 5},
                                   {u"DATA\\sub\\b.PAK", 20001, 3},
                                   // Recorded empty: the repair makes it, nothing is downloaded.
                                   {u"Data/empty.txt", 0, 3}});
    Strong<RipDownloadFunctor> functor = Make(rip, damaged);
    ASSERT_TRUE(functor);
    nstl::wstring name;
    ASSERT_TRUE(functor->Start(&name));
    EXPECT_EQ(Narrow(name), "rips/game.torrent");
    // A step that is already running refuses a second Start; the single completion event checked
    // below shows that the first run went on undisturbed.
    EXPECT_FALSE(functor->Start(nullptr));
    // Just the two damaged files count, 60001 bytes, although the torrent holds six files.
    EXPECT_EQ(functor->GetTotalSize(), 40000u + 20001u);
    EXPECT_EQ(timers.periods[TimerId::kRipDownload], 2000u);
    EXPECT_FALSE(functor->GetRipPatch());

    ASSERT_TRUE(RunUntil("Repair.OnDownloadComplete"));
    const std::vector<std::string> names = dialog.Names();
    EXPECT_EQ(names.front(), "Repair.OnDownloadStart");
    EXPECT_EQ(dialog.events.back(), (PageEvent{"App.SetDemoState", {"0"}}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Repair.OnDownloadComplete"), 1);
    // The step must take its timer down when it completes, or later ticks would reach a finished
    // download.
    EXPECT_FALSE(timers.IsScheduled(TimerId::kRipDownload));

    Strong<RipPatch> patch = functor->GetRipPatch();
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->GetRip(), damaged.Get());
    // The patch folder is the download folder plus the torrent's top folder, "Game".
    EXPECT_EQ(fs::path(patch->GetFolder().c_str()), dir / "game/Patches/Game");
    // Files land under the torrent's spelling, not the damaged list's: "DATA\\sub\\b.PAK" becomes
    // Data/Sub/B.pak.
    EXPECT_EQ(TempDir::read(dir / "game/Patches/Game/Data/a.pak"), TempDir::read(rip.Content("Data/a.pak")));
    EXPECT_EQ(TempDir::read(dir / "game/Patches/Game/Data/Sub/B.pak"),
              TempDir::read(rip.Content("Data/Sub/B.pak")));
    // The torrents stay beside the files; no other file of the rip was written.
    EXPECT_TRUE(fs::exists(dir / "game/Patches/rips/game.torrent"));
    // A piece can span two files and bring bytes of a neighbour that was not asked for. Such a
    // neighbour must still not appear in the folder.
    EXPECT_TRUE(fs::exists(dir / "game/Patches/Launcher.torrent"));
    for (const char* other : {"Data/c.pak", "bin/Game.exe", "bin/Launcher.exe", "Cabinets/list.txt"})
        EXPECT_FALSE(fs::exists(dir / "game/Patches/Game" / other)) << other;
}

TEST_F(RipDownloadStepTest, StartRefusals) {
    struct Case {
        const char* name;
        std::string top;
        std::vector<FileCheckEntry> damaged;
        std::optional<std::uint64_t> freeBytes;
        std::vector<std::string> events;
        bool started;
        bool torrentsSaved;
        int sessions;
    };
    // The cases show the order of checks in Start. Free space comes first, so with 100 bytes
    // nothing is saved. Then both torrents are written, and a list of empty files or a damaged
    // launcher file ends the start before a session exists. Matching against the torrent needs a
    // session, hence 1 in the last two cases. The launcher case returns true although nothing is
    // downloaded: the page is told to repair the launcher instead.
    const Case cases[] = {
        {"every damaged file recorded empty",
         "Game",
         {{u"Data/a.pak", 0, 3}, {u"Data/c.pak", 0, 4}},
         std::nullopt,
         {"Repair.OnError"},
         false,
         true,
         0},
        {"no room for the torrents",
         "Game",
         {{u"Data/a.pak", 40000, 5}},
         100,
         {"Launcher.OnDiskSpaceError"},
         false,
         false,
         0},
        {"a damaged launcher file, in another case",
         "Game",
         {{u"Data/a.pak", 40000, 5}, {u"BIN\\launcher.EXE", 3000, 5}},
         std::nullopt,
         {"Repair.OnLauncherRepair"},
         true,
         true,
         0},
        {"no damaged file in the torrent",
         "Game",
         {{u"Data/gone.pak", 10, 3}},
         std::nullopt,
         {"Repair.OnError"},
         false,
         true,
         1},
        {"a rip without a top folder",
         "",
         {{u"a.pak", 40000, 5}},
         std::nullopt,
         {"Repair.OnError"},
         false,
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        // Assigned in place, because the view keeps the address of this dialog.
        dialog = RecordingDialog();
        sessionsMade = 0;
        fs::create_directories(caseDir / "game/Patches");
        params->patchesPath = Wide(caseDir / "game/Patches/");
        // With an empty top folder the torrent is the single loose file "a.pak". The damaged entry
        // names that very file, so the refusal comes from the lacking folder and not from a failed
        // match.
        RipFixture rip(caseDir / "server", c.top, kGameFiles);
        // Stays empty for std::nullopt, so no replacement source is set for that case.
        std::optional<ExactFreeSpace> space;
        if (c.freeBytes)
            space.emplace(*c.freeBytes);
        Strong<RipDownloadFunctor> functor = Make(rip, MakeRip(c.damaged));
        ASSERT_TRUE(functor);
        EXPECT_EQ(functor->Start(nullptr), c.started);
        EXPECT_EQ(dialog.Names(), c.events);
        EXPECT_EQ(sessionsMade, c.sessions);
        EXPECT_EQ(fs::exists(caseDir / "game/Patches/rips/game.torrent"), c.torrentsSaved);
        EXPECT_EQ(fs::exists(caseDir / "game/Patches/Launcher.torrent"), c.torrentsSaved);
        EXPECT_FALSE(timers.IsScheduled(TimerId::kRipDownload));
        EXPECT_FALSE(functor->GetRipPatch());
        // Nothing of the rip was fetched.
        EXPECT_FALSE(fs::exists(caseDir / "game/Patches/Game"));
    }
}

TEST_F(RipDownloadStepTest, LauncherFilesAreFoundByAFolderHoldingBin) {
    // A needed file counts when it is in the launcher's list, ignoring case and slash direction,
    // and its folder part contains "bin". "Cabinets/List.txt" passes through the letters inside
    // "Cabinets"; "Launcher.exe" is listed but has no folder, and "bin/Game.exe" has the folder
    // but is not listed.
    const nstl::vector<nstl::string> launcher = {"bin/Launcher.exe", "bin/game.version", "cabinets/list.txt",
                                                 "Launcher.exe", "data/launcher.cfg"};
    struct Case {
        const char* needed;
        bool found;
    };
    const Case cases[] = {
        {"bin/Launcher.exe", true},
        {"BIN\\LAUNCHER.EXE", true},
        {"bin/game.version", true},
        // "bin" anywhere in the folder part.
        {"Cabinets/List.txt", true},
        {"bin/Game.exe", false},
        {"Launcher.exe", false},
        {"data/launcher.cfg", false},
        {"binary.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needed);
        EXPECT_EQ(RipDownloadFunctor::HasLauncherFiles({"Data/a.pak", c.needed}, launcher), c.found);
    }
    EXPECT_FALSE(RipDownloadFunctor::HasLauncherFiles({}, launcher));
    EXPECT_FALSE(RipDownloadFunctor::HasLauncherFiles({"bin/Launcher.exe"}, {}));
}

TEST_F(RipDownloadStepTest, TheSpeedLimitIsSetOnlyInFullDownloadMode) {
    RipFixture rip(dir / "server", "Game", kGameFiles);
    Global::Double("prepatch_limit_active") = 20.0;
    // The game runs in the foreground: the tightest limit applies, when any does.
    GameProcessId() = ::getpid();
    SetForegroundProcessQuery([] { return std::optional<pid_t>(::getpid()); });
    struct Case {
        bool fullDownload;
        float rate;
    };
    // -1 is the rate read back when no limit was set. No timer is fired here, so a limit has to be
    // in place by the time Start returns.
    for (const Case& c : {Case{false, -1.0f}, Case{true, 20.0f}}) {
        SCOPED_TRACE(c.fullDownload);
        TempDir caseDir;
        fs::create_directories(caseDir / "game/Patches");
        params->patchesPath = Wide(caseDir / "game/Patches/");
        FullDownloadMode() = c.fullDownload;
        Strong<RipDownloadFunctor> functor = Make(rip, MakeRip({{u"Data/a.pak", 40000, 5}}));
        ASSERT_TRUE(functor->Start(nullptr));
        ASSERT_TRUE(session && session->added);
        EXPECT_FLOAT_EQ(session->added->GetDownloadRate(), c.rate);
        // The step and the session are let go before caseDir is deleted. Clearing `session` also
        // keeps the next round from passing its check with the old one.
        functor = nullptr;
        session = nullptr;
    }
}

TEST_F(RipDownloadStepTest, ASubFolderTakesTheDownload) {
    RipFixture rip(dir / "server", "Game", kGameFiles);
    const nstl::wstring sub = u"Full/";
    Strong<RipDownloadFunctor> functor = Make(rip, MakeRip({{u"Cabinets/list.txt", 300, 3}}), &sub);
    ASSERT_TRUE(functor);
    // The folder exists before Start, so Create makes it. SetUp left the mode of game/Patches to
    // the umask, so the permission check below covers a folder that was there already as well as
    // the new one.
    EXPECT_TRUE(fs::is_directory(dir / "game/Patches/Full"));
    // The downloads wait there for their checks: no other user reaches them.
    for (const char* folder : {"game/Patches", "game/Patches/Full"})
        EXPECT_EQ(fs::status(dir / folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    ASSERT_TRUE(functor->Start(nullptr));
    ASSERT_TRUE(RunUntil("Repair.OnDownloadComplete"));
    EXPECT_EQ(TempDir::read(dir / "game/Patches/Full/Game/Cabinets/list.txt"),
              TempDir::read(rip.Content("Cabinets/list.txt")));
    ASSERT_TRUE(functor->GetRipPatch());
    EXPECT_EQ(fs::path(functor->GetRipPatch()->GetFolder().c_str()), dir / "game/Patches/Full/Game");
    // The setting is off: the demo state stays as it is.
    EXPECT_EQ(dialog.events.back(), (PageEvent{"Repair.OnDownloadComplete", {}}));
}

TEST_F(RipDownloadStepTest, NothingIsMadeWithoutItsInputs) {
    // Left blank on purpose: Create needs an answer to be present but does not look at its names
    // or bytes.
    Strong<RipPatchInfo> answer(new RipPatchInfo);
    Strong<Rip> rip = MakeRip({{u"Data/a.pak", 1, 3}});
    Strong<Rip> empty = MakeRip({});
    EXPECT_FALSE(RipDownloadFunctor::Create(nullptr, params.Get(), rip.Get(), answer.Get(), nullptr));
    EXPECT_FALSE(RipDownloadFunctor::Create(view.Get(), params.Get(), nullptr, answer.Get(), nullptr));
    EXPECT_FALSE(RipDownloadFunctor::Create(view.Get(), params.Get(), empty.Get(), answer.Get(), nullptr));
    EXPECT_FALSE(RipDownloadFunctor::Create(view.Get(), params.Get(), rip.Get(), nullptr, nullptr));
    Strong<RipDownloadFunctor> functor =
        RipDownloadFunctor::Create(view.Get(), params.Get(), rip.Get(), answer.Get(), nullptr);
    ASSERT_TRUE(functor);
    // Without a sub folder the downloads go straight into patchesPath.
    EXPECT_EQ(Narrow(functor->GetDownloadFolder()), Narrow(params->patchesPath));
    Strong<RipDownloadState> state(new RipDownloadState(functor.Get()));
    EXPECT_EQ(state->GetId(), StateId::kRipDownload);
    EXPECT_FALSE(state->HandleMessage(6000, u" "));
}

} // namespace
