// The patches download step on a session whose engine events the tests raise by hand: the patch set it
// builds (and what it leaves out in the progressive mode), the applier check before anything is
// flushed, the reserve channel and future-update limits, the completion time-out and the quiet peers.

#include "launcher/update/patch/PatchesDownload.h"

#include "../../transfer/TorrentFakes.h"
#include "../../transfer/TorrentTestSupport.h"
#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "gamebase/VersionCompare.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/patch/PatchesDownloadView.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "platform/Process.h"
#include "support/PublisherFixture.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::ManualTimers;
using step_test::RecordingDialog;
using testing_support::PublisherFixture;
using testing_support::PublisherOptions;
using testing_support::TempDir;
using torrent_test::FakeSession;
using torrent_test::FakeTorrent;

// The tests fire the step's tick through this id, and look up its period and whether it is still
// scheduled under it.
constexpr int kTimerId = TimerId::kPatchesDownload;

std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}
std::vector<std::string> Strings(const nstl::vector<nstl::string>& list) {
    std::vector<std::string> out;
    for (const nstl::string& text : list)
        out.push_back(text.c_str());
    return out;
}
nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

// A version file of `version` signed with a key pair of the tests' own (TestKey()).
std::span<const std::uint8_t> TestKey() {
    // A span owns nothing, so the key bytes must outlive every functor that is created with this
    // view.
    return std::span<const std::uint8_t>(gamebase_testing::TestKeys().publicKey);
}
std::string SignedVersionFile(const std::string& version) {
    return gamebase_testing::OneRecordVersionFile(version);
}

// Engine events are raised on a thread other than the test's own, as a real engine would raise
// them. The join comes before the return, so the test can check the effects on the next line
// without waiting or racing.
void OnEngine(const std::function<void()>& work) {
    std::thread engine(work);
    engine.join();
}

// The process-wide values the step reads, restored after each test.
class ProcessValues {
public:
    // Resetting on the way in as well as on the way out keeps a value left behind by other code in
    // the same process from reaching this test.
    ProcessValues() { Reset(); }
    ~ProcessValues() {
        Reset();
        // A test may install a query that refers to its own local variable. That variable is gone
        // once the test body returns, so the query must be dropped before anything can call it
        // again.
        SetForegroundProcessQuery({});
        GameProcessHandle() = platform::Process();
    }

private:
    static void Reset() {
        FutureUpdateMode() = false;
        ReserveChannelSpeed() = 0;
        GameProcessId() = 0;
        PrepatchVersion().clear();
        Global::WString("prepatch_ready").SetWString(u"");
        Global::Bool("logEnabled").SetBool(false);
    }
};

// The step's files (the torrent log and the downloader log) go below a folder of each test's own.
class InOwnFolder {
public:
    // The old working folder is stored in the initializer, before the change. The new folder is
    // created first because changing to a folder that does not exist throws.
    explicit InOwnFolder(const fs::path& bin) : previous_(fs::current_path()) {
        fs::create_directories(bin);
        fs::current_path(bin);
    }
    ~InOwnFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// The fixture ties the real functor to a fake session, a recording dialog and hand-fired timers.
// The usual order is AddPatch, Start, engine events through Downloading or Finish, then Tick. The
// events arrive on another thread, and the tests look for most of their results after the tick
// that follows.
class PatchesDownloadTest : public testing::Test {
public:
    // The folder member is built from dir, so dir has to stay declared before it.
    PatchesDownloadTest() : folder(dir / "game/bin") {
        fs::create_directories(Patches());
        view = Strong<PatchesDownloadView>(new PatchesDownloadView(&dialog));
        session = Strong<FakeSession>(new FakeSession);
        infos = Strong<PatchInfos>(new PatchInfos);
    }

    fs::path Patches() const { return dir / "game/Patches"; }

    // A patch of the list, its torrent made ahead so the test can give it files.
    FakeTorrent* AddPatch(const std::string& to, std::vector<std::string> files = {}) {
        // The info is appended before the torrent is made, because the torrent's name comes from
        // the patch's index. The first patch has index 0 and the second has index 1.
        Strong<PatchInfo> info(new PatchInfo);
        info->patchedTo = Wide(to);
        info->torrentFile = Wide("torrents/" + to + ".torrent");
        info->torrentBytes = {'d', 'e'};
        infos->patches.push_back(info);
        // The cast holds because session is a FakeSession. The raw pointer is good for as long as
        // that session keeps the torrent, so a test that replaces session must call AddPatch
        // again.
        FakeTorrent* torrent = static_cast<FakeTorrent*>(
            session->AddTorrent(PatchesDownloadFunctor::TorrentNameAt(infos->patches.size() - 1)).Get());
        for (const std::string& file : files)
            torrent->wantedFiles.push_back(nstl::string(file.c_str()));
        return torrent;
    }

    void Create() {
        // The values of installed and publicKey are read here, so a test that wants others must
        // set them before it calls Create or Start.
        functor = PatchesDownloadFunctor::Create(view.Get(), session.Get(), infos.Get(),
                                                 Wide(Patches().string()), installed, publicKey);
        ASSERT_TRUE(functor);
    }
    void Start(bool downloadAll = true) {
        Create();
        ASSERT_TRUE(functor->StartTorrents(downloadAll));
    }
    // The engine keeps only the selected files wanted.
    static void ApplySelection(FakeTorrent* torrent) {
        // An empty selection means that no choice was made, and the wanted list then stays as it
        // is. Copying it regardless would leave the torrent wanting no files at all.
        if (!torrent->selected.empty())
            torrent->wantedFiles = torrent->selected;
    }
    // The state is set before the event is raised, so a handler that reads it already sees
    // seeding. Only the event happens here; a later Tick is what acts on it.
    static void Finish(FakeTorrent* torrent) {
        OnEngine([torrent] {
            torrent->state = TorrentEngineState::kSeeding;
            torrent->finishedEvent.Invoke();
        });
    }
    void Downloading() {
        // Every torrent the session holds reports that it is downloading, each from an engine
        // thread of its own. Tests of speed limits, time-outs and progress call this after Start.
        for (auto& entry : session->torrents)
            OnEngine([&] { entry.second->stateEvent.Invoke(TorrentEngineState::kDownloading); });
    }
    // The default is the period the step schedules, so one call stands for one regular tick. Other
    // values let a test land on an exact moment, such as 21 s.
    void Tick(std::uint64_t ms = 2000) { timers.Fire(kTimerId, ms); }
    // The recorded events are cleared as they are read, so the next look shows just what came
    // after this call.
    std::vector<std::string> TakeNames() {
        std::vector<std::string> names = dialog.Names();
        dialog.events.clear();
        return names;
    }
    // Counts from the last time the events were cleared, not from the start of the test.
    int Count(const std::string& name) const {
        const std::vector<std::string> names = dialog.Names();
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
    void SetDone(std::uint64_t done) {
        // The status is shared with code that may run on another thread, so it is changed under
        // the session's own lock.
        std::lock_guard<std::mutex> guard(session->lock);
        session->status.done = done;
    }

    // Members are destroyed from last to first, and the order matters: the functor goes before the
    // infos, session and view it was created from, the working folder is left before dir goes, and
    // the process-wide values are restored last.
    ProcessValues values;
    TempDir dir;
    InOwnFolder folder;
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<PatchesDownloadView> view;
    Strong<FakeSession> session;
    Strong<PatchInfos> infos;
    nstl::wstring installed = u"1.0.0";
    // The build's own key is the default. A test whose version files are signed with the test key
    // pair has to replace it before Start.
    std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey();
    Strong<PatchesDownloadFunctor> functor;
};

TEST_F(PatchesDownloadTest, StartAnnouncesTheDownloadAndTicksEveryTwoSeconds) {
    AddPatch("1.0.1");
    Start();
    EXPECT_EQ(TakeNames(), std::vector<std::string>{"Patching.OnDownloadStart"});
    EXPECT_EQ(timers.periods[kTimerId], 2000u);
    // The patch at index 0 is saved as patch_1: file numbers start at one.
    EXPECT_TRUE(fs::exists(Patches() / "Torrents/patch_1.torrent"));
    EXPECT_FALSE(functor->StartTorrents(true)); // once
}

// The server names each patch's torrent; the launcher saves it under a name of its own, so that no
// server name can take the job file's place (or any other) in the patches folder.
TEST_F(PatchesDownloadTest, TorrentsAreSavedUnderTheLaunchersOwnNames) {
    // The names try the job file as a folder, the job file itself, a path out of the patches
    // folder, and the very name the launcher uses for its second torrent. That last one would make
    // the two patches collide if the server's name were used.
    const char* names[] = {"patching.cmd/1.0.2.torrent", "patching.cmd", "../escape.torrent",
                           "Torrents/patch_2.torrent"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        infos->patches.clear();
        session = Strong<FakeSession>(new FakeSession);
        // The folder is emptied for each name, so that a file found below was written in this
        // round.
        fs::remove_all(Patches());
        fs::create_directories(Patches());
        AddPatch("1.0.1");
        AddPatch("1.0.2");
        // Both patches get the same server name but different bytes. Finding d1e in patch_1 and
        // d2e in patch_2 shows that neither overwrote the other.
        infos->patches[0]->torrentFile = Wide(name);
        infos->patches[0]->torrentBytes = {'d', '1', 'e'};
        infos->patches[1]->torrentFile = Wide(name);
        infos->patches[1]->torrentBytes = {'d', '2', 'e'};
        TakeNames();
        Start();
        EXPECT_EQ(TakeNames(), std::vector<std::string>{"Patching.OnDownloadStart"});
        EXPECT_EQ(TempDir::read(Patches() / "Torrents/patch_1.torrent"), "d1e");
        EXPECT_EQ(TempDir::read(Patches() / "Torrents/patch_2.torrent"), "d2e");
        EXPECT_FALSE(fs::exists(Patches() / "patching.cmd"));
        EXPECT_FALSE(fs::exists(dir / "game/escape.torrent"));
        // The functor is dropped before the next round replaces the session it was created with.
        functor = nullptr;
    }
}

TEST_F(PatchesDownloadTest, StartFailuresReachThePageAsTheirOwnEvents) {
    struct Case {
        const char* name;
        std::function<void(PatchesDownloadTest&)> setUp;
        bool timer; // a start event and a 10 ms tick
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"torrent refused by the engine",
         [](PatchesDownloadTest& t) {
             t.AddPatch("1.0.1");
             // The refusal is registered after AddPatch, which itself asks the session for a
             // torrent of this name. This way it is the functor's own request that meets it.
             t.session->refused.insert(PatchesDownloadFunctor::TorrentNameAt(0).c_str());
         },
         false,
         {"Patching.OnTorrentError"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        infos = Strong<PatchInfos>(new PatchInfos);
        session = Strong<FakeSession>(new FakeSession);
        dialog.events.clear();
        c.setUp(*this);
        Create();
        EXPECT_FALSE(functor->StartTorrents(true));
        // A refused torrent is reported from within StartTorrents: no timer is left running, and
        // the error event is there without a tick.
        EXPECT_EQ(timers.IsScheduled(kTimerId), c.timer);
        if (c.timer)
            Tick(10);
        EXPECT_EQ(dialog.Names(), c.events);
        EXPECT_FALSE(timers.IsScheduled(kTimerId));
        functor = nullptr;
    }
}

// The set is built from a real publisher's patch folders: the appliers are signed with the build's key.
class PatchSetTest : public PatchesDownloadTest {
public:
    // The publisher's patches are copied to where a finished download would leave them, since the
    // fake session transfers nothing. Without a signing key the test is skipped here, before the
    // publisher is made.
    void SetUp() override {
        if (!testing_support::HasDevelopmentKey())
            GTEST_SKIP() << "no development key to sign the version files with";
        PublisherOptions options;
        // Optional parts are the files ending in _1.patch. They are what sets the two download
        // modes apart.
        options.optionalParts = true;
        publisher = std::make_unique<PublisherFixture>(dir / "publisher", options);
        for (const PublisherFixture::Patch& patch : publisher->patches()) {
            fs::copy(patch.content, Patches() / patch.to, fs::copy_options::recursive);
            std::vector<std::string> files;
            for (const std::string& file : patch.files)
                files.push_back(patch.to + "/" + file);
            torrents.push_back(AddPatch(patch.to, files));
        }
    }

    // Every torrent finishes; one tick builds the set.
    void FinishAll() {
        for (FakeTorrent* torrent : torrents) {
            // The selection is applied before the finish event, so that the wanted list is already
            // narrowed when the tick checks the files and builds the set.
            ApplySelection(torrent);
            Finish(torrent);
        }
        Tick();
    }

    std::string In(const std::string& path) const { return (Patches() / path).string(); }

    // Held by pointer because it is built in SetUp, after the check for the signing key. The
    // torrents below are raw pointers that belong to the session.
    std::unique_ptr<PublisherFixture> publisher;
    std::vector<FakeTorrent*> torrents;
};

TEST_F(PatchSetTest, AllOrProgressiveDecidesWhatIsFetchedListedAndDeleted) {
    // The full mode has to come first. The progressive round narrows each torrent's wanted list,
    // and nothing in this loop widens it again.
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "all" : "progressive");
        for (FakeTorrent* torrent : torrents) {
            torrent->selected.clear();
            // Finish left the torrents seeding in the previous round, so that state is cleared
            // before a new functor looks at them.
            torrent->state = -1;
        }
        for (const PublisherFixture::Patch& patch : publisher->patches())
            fs::copy(patch.content, Patches() / patch.to,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // With this flag off the functor has to stay in its removing phase, which lets the checks
        // below look at the moment between the flush and completion.
        session->allRemoved = false;
        session->flushes = 0;
        dialog.events.clear();
        Start(all);
        if (!all) {
            // Fetched are the main patch, the applier and the version file, while the part ending
            // in _1.patch is left out. The unwanted list then names one such part for each of the
            // two patches.
            EXPECT_EQ(Strings(torrents[0]->selected),
                      (std::vector<std::string>{"1.0.1/talvor_1.0.0_1.0.1.patch", "1.0.1/Upkeeper.exe",
                                                "1.0.1/game.version"}));
            EXPECT_EQ(Strings(functor->GetUnwantedFiles()),
                      (std::vector<std::string>{"1.0.1/talvor_1.0.0_1.0.1_1.patch",
                                                "1.0.2/talvor_1.0.1_1.0.2_1.patch"}));
        } else {
            EXPECT_TRUE(torrents[0]->selected.empty()); // every file stays wanted
            EXPECT_TRUE(functor->GetUnwantedFiles().empty());
        }
        FinishAll();
        // Two torrents finished, yet the session is flushed once, for the set as a whole.
        EXPECT_EQ(session->flushes.load(), 1);
        EXPECT_EQ(functor->GetKind(), TorrentsBased::TickKind::kRemoving);
        EXPECT_EQ(functor->GetResult(), nullptr); // not before the engine let the torrents go
        // Completion takes a second tick: the first flushed and began the removal, and this one
        // finds the torrents gone and hands over the result.
        session->allRemoved = true;
        Tick();
        EXPECT_EQ(dialog.Names().back(), "Patching.OnDownloadComplete");
        EXPECT_FALSE(timers.IsScheduled(kTimerId));
        CumulativePatch* set = functor->GetResult();
        ASSERT_NE(set, nullptr);
        PatchesDownloadState state(functor.Get());
        EXPECT_EQ(PatchesDownloadResultOf(&state).Get(), set); // what command 3000 takes
        ASSERT_EQ(set->patches.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string to = publisher->patches()[i].to;
            const std::string from = publisher->patches()[i].from;
            const PatchDescription& d = set->patches[i];
            EXPECT_EQ(Narrow(d.version), to);
            EXPECT_EQ(Narrow(d.gameVersionFile), In(to + "/game.version"));
            std::vector<std::string> files;
            for (const nstl::wstring& file : d.patchFiles)
                files.push_back(Narrow(file));
            // For the first patch, with from 1.0.0 and to 1.0.1, this gives
            // talvor_1.0.0_1.0.1.patch. The optional part has the same name with _1 before the
            // extension.
            std::vector<std::string> expected{In(to + "/talvor_" + from + "_" + to + ".patch")};
            if (all)
                expected.push_back(In(to + "/talvor_" + from + "_" + to + "_1.patch"));
            EXPECT_EQ(files, expected);
            // The optional part was copied to disk in both rounds, so its absence in the
            // progressive round shows that the step deleted it.
            EXPECT_EQ(fs::exists(Patches() / (to + "/talvor_" + from + "_" + to + "_1.patch")), all);
        }
        // Both patches carry an applier, and the set takes the one from the last patch together
        // with that patch's version file.
        EXPECT_EQ(Narrow(set->upkeeperPath), In("1.0.2/Upkeeper.exe"));
        EXPECT_EQ(Narrow(set->upkeeperVersionFile), In("1.0.2/game.version"));
        EXPECT_EQ(Narrow(set->upkeeperVersion), "1.0.2");
        functor = nullptr;
    }
}

TEST_F(PatchSetTest, ATorrentFinishingTwiceDoesNotCompleteTheSet) {
    Start();
    ApplySelection(torrents[0]);
    Finish(torrents[0]);
    // The set has two torrents, so counting finish events rather than torrents would take this
    // second event for the other patch and flush too early.
    Finish(torrents[0]); // a recheck finishes it again
    Tick();
    EXPECT_EQ(session->flushes.load(), 0);
    EXPECT_NE(functor->GetKind(), TorrentsBased::TickKind::kRemoving);
    Finish(torrents[1]);
    Tick();
    EXPECT_EQ(session->flushes.load(), 1);
}

TEST_F(PatchSetTest, AnApplierItsVersionFileDoesNotVouchForIsNeverTakenNorRun) {
    struct Case {
        const char* name;
        std::function<void(PatchSetTest&)> spoil;
    };
    const Case cases[] = {
        {"applier bytes changed",
         [](PatchSetTest& t) {
             std::string bytes = TempDir::read(t.Patches() / "1.0.2/Upkeeper.exe");
             // The size stays the same and one byte in the middle differs, so comparing lengths
             // alone would not notice it.
             bytes[bytes.size() / 2] ^= 0x5A;
             t.dir.write("game/Patches/1.0.2/Upkeeper.exe", bytes);
         }},
        {"applier grown",
         [](PatchSetTest& t) {
             // Here the original bytes are all still in place and the file is merely longer, so a
             // check that stopped at the recorded length would accept it.
             t.dir.write("game/Patches/1.0.2/Upkeeper.exe",
                         TempDir::read(t.Patches() / "1.0.2/Upkeeper.exe") + "#!/bin/sh\n");
         }},
        {"version file of the other patch",
         [](PatchSetTest& t) {
             // This file carries a good signature but describes 1.0.1, while the patch it now sits
             // in leads to 1.0.2.
             fs::copy_file(t.Patches() / "1.0.1/game.version", t.Patches() / "1.0.2/game.version",
                           fs::copy_options::overwrite_existing);
         }},
        {"version file not signed",
         [](PatchSetTest& t) {
             std::string bytes = TempDir::read(t.Patches() / "1.0.2/game.version");
             // A single bit near the end is flipped. The applier itself stays as published, so the
             // refusal has to come from the version file.
             bytes[bytes.size() - 3] ^= 0x01;
             t.dir.write("game/Patches/1.0.2/game.version", bytes);
         }},
        {"applier absent from the version file",
         [](PatchSetTest& t) {
             // The file is signed and names the right version, but the tree it describes holds
             // just Core.dat, so it says nothing about the applier.
             const fs::path tree = t.dir / "no-applier";
             t.dir.write("no-applier/Data/Core.dat", "core");
             testing_support::MakeSignedVersionFile(tree, t.Patches() / "1.0.2/game.version", "1.0.2");
         }},
        {"a wanted file missing",
         [](PatchSetTest& t) { fs::remove(t.Patches() / "1.0.1/talvor_1.0.0_1.0.1.patch"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from the published files again, which undoes whatever the previous
        // case changed or removed.
        for (const PublisherFixture::Patch& patch : publisher->patches())
            fs::copy(patch.content, Patches() / patch.to,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (FakeTorrent* torrent : torrents)
            torrent->state = -1;
        session->flushes = 0;
        dialog.events.clear();
        c.spoil(*this);
        Start();
        FinishAll();
        EXPECT_EQ(dialog.Names().back(), "Patching.OnTorrentError");
        EXPECT_EQ(Count("Patching.OnTorrentError"), 1);
        // No flush means that the check came first: a refused set does not get as far as letting
        // the torrents go.
        EXPECT_EQ(session->flushes.load(), 0);
        EXPECT_EQ(functor->GetResult(), nullptr);
        EXPECT_FALSE(timers.IsScheduled(kTimerId));
        // One more tick shows that the failure is final and is not reported a second time.
        Tick();
        EXPECT_EQ(Count("Patching.OnTorrentError"), 1);
        functor = nullptr;
    }
    // The stand-in logs every run beside itself: nothing ran, not even to ask its version.
    EXPECT_FALSE(fs::exists(Patches() / "1.0.2/upkeeper-runs.log"));
    EXPECT_FALSE(fs::exists(Patches() / "1.0.1/upkeeper-runs.log"));
}

// The applier installs every description's version file, the last one as the installation's own: each
// one is held to its own signature, the version its patch names, and a chain that rises from the
// installed version. The publisher's own older files verify, so the signature alone is not enough.
TEST_F(PatchSetTest, EveryVersionFileTheJobWouldHandOverIsCheckedBeforeTheSetIsMade) {
    struct Case {
        const char* name;
        std::function<void(PatchSetTest&)> spoil;
    };
    // Overwrites one file below the patches folder, leaving everything around it as published.
    const auto replace = [](PatchSetTest& t, const std::string& file, const std::string& bytes) {
        t.dir.write("game/Patches/" + file, bytes);
    };
    const Case cases[] = {
        {"the later patch without its applier, carrying the first release's signed file",
         [&](PatchSetTest& t) {
             // With no applier in the later patch, a check limited to the applier and its own
             // version file could pass on the first patch. The signed 1.0.0 file in the 1.0.2
             // folder has to be noticed by itself.
             replace(t, "1.0.2/game.version",
                     TempDir::read(t.publisher->release("1.0.0") / "Profiles/game.version"));
             fs::remove(t.Patches() / "1.0.2/Upkeeper.exe");
             // The applier is also taken off the wanted list, so that the refusal cannot come from
             // the check for missing files.
             auto& wanted = t.torrents[1]->wantedFiles;
             wanted.erase(std::remove(wanted.begin(), wanted.end(), nstl::string("1.0.2/Upkeeper.exe")),
                          wanted.end());
         }},
        {"the first patch carrying the first release's signed file",
         [&](PatchSetTest& t) {
             replace(t, "1.0.1/game.version",
                     TempDir::read(t.publisher->release("1.0.0") / "Profiles/game.version"));
         }},
        {"the first patch carrying the later patch's file",
         [&](PatchSetTest& t) {
             // The signature is good and the version is even newer than expected, but the patch
             // names 1.0.1 and the file says 1.0.2.
             replace(t, "1.0.1/game.version", TempDir::read(t.Patches() / "1.0.2/game.version"));
         }},
        {"the first patch's file no version file at all",
         [&](PatchSetTest& t) { replace(t, "1.0.1/game.version", std::string(300, 'x')); }},
        {"the first patch without a version file",
         [](PatchSetTest& t) {
             fs::remove(t.Patches() / "1.0.1/game.version");
             // The file is removed from the wanted list too. Otherwise this would repeat the case
             // of a wanted file that is missing on disk.
             auto& wanted = t.torrents[0]->wantedFiles;
             wanted.erase(std::remove(wanted.begin(), wanted.end(), nstl::string("1.0.1/game.version")),
                          wanted.end());
         }},
        {"a chain that does not rise: the later patch named as leading to 1.0.1 again",
         [&](PatchSetTest& t) {
             // The name and the version file are changed together, so that they agree with each
             // other. What remains is a chain from 1.0.0 to 1.0.1 and then to 1.0.1 again, which
             // does not rise.
             t.infos->patches[1]->patchedTo = u"1.0.1";
             replace(t, "1.0.2/game.version", TempDir::read(t.Patches() / "1.0.1/game.version"));
         }},
        {"a chain that does not start above the installed version",
         [](PatchSetTest& t) { t.installed = u"1.0.1"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < publisher->patches().size(); ++i) {
            const PublisherFixture::Patch& patch = publisher->patches()[i];
            // The folder is removed first, so that the round holds exactly what was published and
            // nothing a case has added.
            fs::remove_all(Patches() / patch.to);
            fs::copy(patch.content, Patches() / patch.to, fs::copy_options::recursive);
            // Cases also change the patch's version, the wanted lists and the installed version,
            // so all of these are put back along with the files.
            infos->patches[i]->patchedTo = Wide(patch.to);
            torrents[i]->wantedFiles.clear();
            for (const std::string& file : patch.files)
                torrents[i]->wantedFiles.push_back(nstl::string((patch.to + "/" + file).c_str()));
            torrents[i]->state = -1;
        }
        installed = u"1.0.0";
        session->flushes = 0;
        dialog.events.clear();
        // The spoiling comes before Start because one case changes the installed version, which is
        // read when the functor is created.
        c.spoil(*this);
        Start();
        FinishAll();
        EXPECT_EQ(dialog.Names().back(), "Patching.OnTorrentError");
        EXPECT_EQ(Count("Patching.OnTorrentError"), 1);
        EXPECT_EQ(session->flushes.load(), 0);
        EXPECT_EQ(functor->GetResult(), nullptr);
        functor = nullptr;
    }
    EXPECT_FALSE(fs::exists(Patches() / "1.0.2/upkeeper-runs.log"));
    EXPECT_FALSE(fs::exists(Patches() / "1.0.1/upkeeper-runs.log"));
}

// One download under the reserve channel the page asks for: each tick's request, the peers' speed,
// and the limit in force after it with the session paused or running.
struct ChannelTick {
    // The request is in the same unit as the speed and the limit: 1000 measured less 200 reserved
    // gives a limit of 800.
    float reserve;
    int peerKiB; // -1: no news this tick
    // A value of -1 means that no limit is in force, as before the first request and after the
    // request goes back to 0.
    int limit;
    bool paused;
};
struct ChannelCase {
    const char* name;
    std::vector<ChannelTick> ticks;
};

class ReserveChannelTest : public PatchesDownloadTest, public testing::WithParamInterface<ChannelCase> {};

TEST_P(ReserveChannelTest, TheLimitFollowsTheRequestAgainstTheMeasuredSpeed) {
    AddPatch("1.0.1");
    Start();
    Downloading();
    std::uint64_t done = 0;
    int step = 0;
    for (const ChannelTick& tick : GetParam().ticks) {
        SCOPED_TRACE(step++);
        ReserveChannelSpeed() = tick.reserve;
        // A negative speed leaves the peers and the byte count as they were, so the step sees a
        // tick without news from the engine.
        if (tick.peerKiB >= 0) {
            // The table is in KiB and a peer reports bytes, hence the factor. The byte count rises
            // along with it, so that the tick has progress to show.
            session->peers = {torrent_test::Peer(u"127.0.0.1 : 1", 0, 0, tick.peerKiB * 1024)};
            SetDone(done += 1000);
        }
        Tick();
        EXPECT_EQ(session->rateLimit, tick.limit);
        EXPECT_EQ(session->paused, tick.paused);
    }
}

// In switchedOn, 1000 measured less 200 gives 800; the session is paused on that tick and runs
// again on the next. With nothing measured the limit is 100 and there is no pause. In
// tooCloseToTheRequest, 210 less 200 would leave 10, and the expected limit is 20 instead.
INSTANTIATE_TEST_SUITE_P(
    Requests, ReserveChannelTest,
    testing::Values(
        // Measured first, then the request: the speed less the request; paused for one tick only.
        ChannelCase{"switchedOn", {{0, 1000, -1, false}, {200, -1, 800, true}, {200, -1, 800, false}}},
        ChannelCase{"lowered", {{0, 1000, -1, false}, {200, -1, 800, true}, {100, 900, 800, false}}},
        ChannelCase{"raised", {{0, 1000, -1, false}, {200, -1, 800, true}, {300, 800, 900, true}}},
        ChannelCase{"switchedOff", {{0, 1000, -1, false}, {200, -1, 800, true}, {0, -1, -1, false}}},
        ChannelCase{"nothingMeasured", {{200, -1, 100, false}, {200, -1, 100, false}}},
        ChannelCase{"tooCloseToTheRequest", {{0, 210, -1, false}, {200, -1, 20, true}}}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

TEST_F(PatchesDownloadTest, WithTheLogOnEachLimitIsWrittenToTheDownloaderLog) {
    // The log has to be on before Start, because starting writes the first of the three lines.
    Global::Bool("logEnabled").SetBool(true);
    AddPatch("1.0.1");
    Start();
    Downloading();
    session->peers = {torrent_test::Peer(u"127.0.0.1 : 1", 0, 0, 1000 * 1024)};
    SetDone(1000);
    Tick();
    ReserveChannelSpeed() = 200;
    Tick();
    Global::Bool("logEnabled").SetBool(false);
    Tick();
    // The log is written relative to the working folder, which the fixture has moved to game/bin.
    const std::string log = TempDir::read(dir / "game/bin/launcher-downloader.log");
    std::vector<std::string> lines;
    // Splits at each line feed. Text after the last one would be dropped, so a line counts only
    // once it is complete.
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u); // the start and two ticks; none once the log is off
    for (const std::string& line : lines) {
        // The prefix is a time in brackets and a space, as in "[12:34:56] ", which makes 11
        // characters. The colons are at 3 and 6, the bracket and the space at 9 and 10. The length
        // is asserted first because substr throws when it starts past the end.
        ASSERT_GE(line.size(), 11u);
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line.substr(3, 1) + line.substr(6, 1) + line.substr(9, 2), "::] ");
    }
    // The first tick's line still shows a speed of 0, although the peer was set before it. The
    // second shows the measured 1000, the request of 200 and the resulting limit of 800.
    EXPECT_EQ(lines[1].substr(11),
              "curDownSpeed = 0.000000 curDownLimit = 0.000000 requestedChannel = 0.000000");
    EXPECT_EQ(lines[2].substr(11),
              "curDownSpeed = 1000.000000 curDownLimit = 800.000000 requestedChannel = 200.000000");
}

TEST_F(PatchesDownloadTest, FutureUpdatesAreHeldBackWhileTheGamePlays) {
    // A real process plays the part of the game, since the step looks at whether that process is
    // still alive and not just at an id.
    testing_support::StandIn game = testing_support::StandIn::Start(
        testing_support::StandInPath("process_probe"), {"sleep", "60000"}, false);
    std::error_code error;
    GameProcessHandle() = platform::Process::Open(game.id(), error);
    ASSERT_FALSE(error);
    GameProcessId() = game.id();
    pid_t foreground = game.id();
    // The query refers to the local variable, so the test can move the foreground to another
    // process by assigning to it.
    SetForegroundProcessQuery([&foreground]() -> std::optional<pid_t> { return foreground; });
    Global::Double("prepatch_limit_active").SetFloat(20);
    Global::Double("prepatch_limit_run").SetFloat(100);
    FutureUpdateMode() = true;
    ReserveChannelSpeed() = 50; // the reserve channel has no say over a future update

    AddPatch("1.0.1");
    Start();
    Downloading();
    // The limit for a game in the foreground is already in force before the first tick.
    EXPECT_EQ(session->rateLimit, 20);
    // The game still runs but another process is in front, so the limit rises from 20 to 100 on
    // the next tick. Once the game has stopped, it is lifted altogether.
    foreground = 1;
    Tick();
    EXPECT_EQ(session->rateLimit, 100);
    game.Stop();
    Tick();
    EXPECT_EQ(session->rateLimit, -1);
}

TEST_F(PatchesDownloadTest, AFutureUpdateIsRememberedAsReadyAndNeverTimesOut) {
    FutureUpdateMode() = true;
    // This is the version that the step stores in prepatch_ready when the download completes.
    PrepatchVersion() = "1.0.3";
    FakeTorrent* torrent = AddPatch("1.0.3", {"1.0.3/game.version"});
    dir.write("game/Patches/1.0.3/game.version", SignedVersionFile("1.0.3"));
    // The version file above is signed with the tests' own key, so the built-in key would refuse
    // it.
    publicKey = TestKey();
    Start();
    Downloading();
    SetDone(1000); // every wanted byte in
    // 200 ticks of 2 s make 400 s, well past the 300 s after which an ordinary download reports
    // the time-out.
    for (int i = 0; i < 200; ++i)
        Tick();
    EXPECT_EQ(Count("Patching.OnDownloadCompleteTimeout"), 0);
    Finish(torrent);
    Tick();
    session->allRemoved = true;
    Tick();
    EXPECT_EQ(dialog.Names().back(), "Patching.OnDownloadComplete");
    EXPECT_EQ(Narrow(Global::WString("prepatch_ready").GetWString()), "1.0.3");
}

TEST_F(PatchesDownloadTest, AllBytesInWithoutCompletionTimesOutOnceAfterFiveMinutes) {
    AddPatch("1.0.1");
    Start();
    Downloading();
    SetDone(500);
    Tick(); // some bytes: no watch yet
    SetDone(1000);
    std::uint64_t waited = 0;
    // The loop makes 150 ticks of 2 s, which is 300 s in all. The single tick after it reaches 302
    // s and sets off the report.
    while (waited < 300000) {
        Tick();
        waited += 2000;
    }
    EXPECT_EQ(Count("Patching.OnDownloadCompleteTimeout"), 0); // at 300 s exactly, not above
    Tick();
    EXPECT_EQ(Count("Patching.OnDownloadCompleteTimeout"), 1);
    // Another 400 s would be enough for a second report if the wait started over.
    for (int i = 0; i < 200; ++i)
        Tick();
    EXPECT_EQ(Count("Patching.OnDownloadCompleteTimeout"), 1);
    EXPECT_TRUE(timers.IsScheduled(kTimerId)); // the download goes on
}

TEST_F(PatchesDownloadTest, TwentyOneQuietSecondsLoseThePeersOnce) {
    AddPatch("1.0.1");
    Start();
    Downloading();
    session->peers = {torrent_test::Peer(u"127.0.0.1 : 1", 0, 0, 4096)};
    session->status.downloadRate = 4096;
    session->status.peers = 1;
    SetDone(100);
    // This tick takes in the peer and the new bytes, so the quiet time counted below starts from
    // here.
    Tick();
    TakeNames();
    // Nothing changes in the session during these ticks. At 20 s the peers still count as present,
    // and one more second tips it.
    for (int i = 0; i < 10; ++i)
        Tick(); // 20 s
    EXPECT_EQ(Count("Downloader.OnPeersLost"), 0);
    Tick(1000); // 21 s
    ASSERT_EQ(dialog.Names(), (std::vector<std::string>{"Downloader.OnPeersLost", "Downloader.OnProgress"}));
    // The second event is the progress report. Its rate is 0 although the session's status still
    // says 4096, so the step cleared the value itself.
    EXPECT_EQ(dialog.events[1].data[3], "0"); // the current rate cleared
    dialog.events.clear();
    // Nine more ticks add 18 s of silence, in which the loss must not be reported again.
    for (int i = 0; i < 9; ++i)
        Tick();
    EXPECT_EQ(Count("Downloader.OnPeersLost"), 0);
}

TEST_F(PatchesDownloadTest, PauseAndResumeKeepTheReportsGoing) {
    AddPatch("1.0.1");
    Start();
    Downloading();
    FakeTorrent* torrent = session->Torrent(PatchesDownloadFunctor::TorrentNameAt(0).c_str());
    OnEngine([torrent] { torrent->pausedEvent.Invoke(); });
    EXPECT_EQ(functor->GetKind(), TorrentsBased::TickKind::kPausedWithSpace);
    // The byte count changes before each tick, so that there is progress to report both while
    // paused and after resuming.
    SetDone(10);
    Tick();
    EXPECT_EQ(Count("Downloader.OnProgress"), 1);
    OnEngine([torrent] { torrent->resumedEvent.Invoke(); });
    EXPECT_EQ(functor->GetKind(), TorrentsBased::TickKind::kDownloading);
    SetDone(20);
    Tick();
    EXPECT_EQ(Count("Downloader.OnProgress"), 2);
}

TEST_F(PatchesDownloadTest, TheStepIsFoundByItsIdAndNeedsTheRequestsAnswer) {
    AddPatch("1.0.1");
    Create();
    PatchesDownloadState state(functor.Get());
    EXPECT_EQ(state.GetId(), StateId::kPatchesDownload);
    StepContext context;
    context.dialog = &dialog;
    // Without the patch infos there is nothing to download, and the step comes back without a
    // state.
    EXPECT_FALSE(MakePatchesDownloadStep(context, nullptr, true).state);
    EXPECT_FALSE(PatchesDownloadResultOf(&state)); // not before the download completed
    EXPECT_FALSE(PatchesDownloadResultOf(nullptr));
}

// The whole download against the publisher's seeders and web seed on this machine.
class SeededDownloadTest : public testing::TestWithParam<bool> {
public:
    // The working folder lies inside the publisher's tree and is created before the publisher
    // fixture itself, which the test body makes.
    SeededDownloadTest() : folder(dir / "publisher/game/bin") {}

    ProcessValues values;
    TempDir dir;
    InOwnFolder folder;
    ManualTimers timers;
    RecordingDialog dialog;
};

TEST_P(SeededDownloadTest, EveryPatchArrivesAndOptionalPartsOnlyWhenAllAreWanted) {
    if (!testing_support::HasDevelopmentKey())
        GTEST_SKIP() << "no development key to sign the version files with";
    const bool all = GetParam();
    PublisherOptions options;
    options.optionalParts = true;
    PublisherFixture publisher(dir / "publisher", options);
    publisher.StartServer();
    publisher.StartSeeders();

    Strong<PatchInfos> infos(new PatchInfos);
    for (const PublisherFixture::Patch& patch : publisher.patches()) {
        Strong<PatchInfo> info(new PatchInfo);
        info->patchedTo = Wide(patch.to);
        info->torrentFile = Wide(patch.torrentFile);
        // The torrent's bytes are read straight from the server's folder, so this test covers the
        // transfer and not the request that normally delivers them.
        const std::string bytes = TempDir::read(publisher.patchServerFolder() / patch.torrentFile);
        info->torrentBytes.assign(bytes.begin(), bytes.end());
        infos->patches.push_back(info);
    }
    const nstl::wstring patches = Wide(publisher.patchesFolder().string());
    Strong<TorrentSession> session = TorrentSession::Create(torrent_test::LoopbackConfig(), patches, 0);
    ASSERT_TRUE(session);
    Strong<PatchesDownloadView> view(new PatchesDownloadView(&dialog));
    // No key is passed, so the default one applies; the publisher's files are signed to match the
    // build's key.
    Strong<PatchesDownloadFunctor> functor =
        PatchesDownloadFunctor::Create(view.Get(), session.Get(), infos.Get(), patches, u"1.0.0");
    ASSERT_TRUE(functor->StartTorrents(all));

    // The engine works in real time: the step's clock follows it.
    auto last = std::chrono::steady_clock::now();
    // The limit keeps a stalled transfer from hanging the test run. If it is reached, the check on
    // the last event below fails.
    const auto deadline = last + std::chrono::seconds(120);
    // An error ends the wait as well as a completion, so a failed download shows at once and not
    // after two minutes.
    auto ended = [&] {
        const std::vector<std::string> names = dialog.Names();
        return std::count(names.begin(), names.end(), "Patching.OnDownloadComplete") +
                   std::count(names.begin(), names.end(), "Patching.OnTorrentError") >
               0;
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = std::chrono::steady_clock::now();
        // The step is given the time that really passed since the last call, about 50 ms or more,
        // so its own time-outs run at their true length.
        timers.Fire(kTimerId, static_cast<std::uint64_t>(
                                  std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
        last = now;
    }
    ASSERT_EQ(dialog.Names().back(), "Patching.OnDownloadComplete");
    CumulativePatch* set = functor->GetResult();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->patches.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const PublisherFixture::Patch& patch = publisher.patches()[i];
        SCOPED_TRACE(patch.to);
        EXPECT_EQ(set->patches[i].patchFiles.size(), all ? 2u : 1u);
        for (const std::string& file : patch.files) {
            const fs::path path = publisher.patchesFolder() / patch.to / file;
            // The underscore matters: talvor_1.0.0_1.0.1.patch ends in .1.patch and is not
            // optional, while talvor_1.0.0_1.0.1_1.patch is.
            const bool optional = file.find("_1.patch") != std::string::npos;
            ASSERT_EQ(fs::exists(path), all || !optional) << file;
            if (fs::exists(path)) {
                // Each file that arrived is compared byte for byte with what the publisher made,
                // so a file of the right name with wrong content fails too.
                EXPECT_EQ(TempDir::read(path), TempDir::read(patch.content / file)) << file;
            }
        }
    }
    // The paths and the version come from the finished set, so this also shows that its three
    // applier fields belong together.
    EXPECT_TRUE(IsUpkeeperSigned(set->upkeeperPath, set->upkeeperVersionFile, set->upkeeperVersion));
}

INSTANTIATE_TEST_SUITE_P(Modes, SeededDownloadTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "DownloadAll" : "Progressive";
                         });

} // namespace
