#include "launcher/update/patch/InitialCheck.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionFloor.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "support/PlayerRights.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::ManualTimers;
using step_test::RecordingDialog;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

// An installation reduced to its version string: the other answers are fixed, so the results in
// these tests cannot hang on folders, content or file checks.
class InstalledVersion final : public Game::IGameVersion {
public:
    explicit InstalledVersion(const char16_t* version) : version_(version) {}
    const nstl::wstring& GetVersion() const override { return version_; }
    const nstl::vector<Strong<Game::GameFolder>>& GetFolders() const override { return folders_; }
    int GetContentCount() const override { return 0; }
    void SetMask(int) override {}
    int CheckFiles(nstl::string&, bool, std::stop_token) override { return Game::kCheckMatch; }
    const nstl::string& GetRoot() const override { return root_; }

private:
    nstl::wstring version_;
    // Kept as members, though they stay empty, because the getters return references and need
    // something that lives as long as the object.
    nstl::vector<Strong<Game::GameFolder>> folders_;
    nstl::string root_;
};

// The loader is a plain function and carries no state of its own, so the switch sits outside the
// fixture. SetUp and TearDown both put it back to true, which keeps one test's choice from
// reaching the next.
bool gHasVersion = true;

Strong<Game::IGameVersion> LoadInstalled(int, const nstl::wstring&, const nstl::wstring&) {
    // A null result is how the step learns that nothing is installed.
    if (!gHasVersion)
        return nullptr;
    return Strong<Game::IGameVersion>(new InstalledVersion(u"1.0.0"));
}

std::string Doc(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base>" + inner + "</Base>\r\n";
}

// From 1.0.0 there are two ways to 1.0.2: through 1.0.1 with weight 1, or directly with weight 5.
// The tests expect the lighter way, so the chain is 1.0.1, then 1.0.2, and a job with 1.0.2 alone
// is off it. Marking the first update as beaten takes the way through 1.0.1 out of the
// recommendation.
std::string History(bool firstBeaten) {
    const std::string beaten = firstBeaten ? "true" : "false";
    return Doc("<ripTorrentFile>r</ripTorrentFile><versionFile>v</versionFile><repairInstallerFile>i</"
               "repairInstallerFile>"
               "<versions><Item><versionNumber>1.0.0</versionNumber><updates>"
               "<Item><beaten>" +
               beaten +
               "</beaten><weight>1</weight><patchedTo>1.0.1</patchedTo></Item>"
               "<Item><weight>5</weight><patchedTo>1.0.2</patchedTo></Item></updates></Item>"
               "<Item><versionNumber>1.0.1</versionNumber><updates><Item><patchedTo>1.0.2</patchedTo></Item>"
               "</updates></Item><Item><versionNumber>1.0.2</versionNumber></Item></versions>");
}

class InitialCheckTest : public testing::Test {
protected:
    void SetUp() override {
        gHasVersion = true;
        SetGameVersionLoader(&LoadInstalled);
        // The log has to be there from the start, since Run measures its size before the first
        // request is made.
        root.write("log", "");
        // The two histories differ only in the beaten mark, so a test picks one by its base path:
        // /h/ keeps the way through 1.0.1 open and /b/ withdraws it.
        root.write("site/h/PatchesHistory.xdb", History(false));
        root.write("site/b/PatchesHistory.xdb", History(true));
        server = StandIn::Start(StandInPath("update_server"),
                                {"--root", (root / "site").string(), "--log", (root / "log").string()});
        params->patchesPath = StrProc::ToWide((root.path().string() + "/Patches/").c_str());
        params->rootPath = StrProc::ToWide((root.path().string() + "/").c_str());
        // Run passes this folder to the step as the one holding the program, so it must exist.
        // Patches is not created here: it comes with the first job or from the test itself.
        fs::create_directories(root / "bin");
        params->server.host = "127.0.0.1";
        // The port is known only once the server runs, so the server is started before these
        // parameters are filled in.
        params->server.port = server.port();
        params->server.basePath = "/h/";
        params->server.timeout = 30000;
    }
    void TearDown() override {
        SetGameVersionLoader(nullptr);
        gHasVersion = true;
    }

    fs::path Job() const { return root / "Patches/patching.cmd"; }
    // Builds a new object on each call, so a record written through one and read through another
    // must have been kept on disk rather than in the object.
    Game::VersionFloor Floor() const { return Game::VersionFloor(StrProc::ToAnsi(params->rootPath)); }
    static nstl::wstring Wide(const fs::path& path) { return StrProc::ToWide(path.string().c_str()); }

    // A job whose descriptions lead to the given versions, each with its files in place.
    void WriteJob(const std::vector<std::string>& versions) {
        std::string items;
        for (const std::string& v : versions) {
            // Both files are really created, so a job is complete unless a test spoils it. An
            // empty version still gets its files, directly under Patches, which leaves the missing
            // version as the only defect.
            const fs::path patch = root.write("Patches/" + v + "/x.patch", "p");
            const fs::path version = root.write("Patches/" + v + "/game.version", "v");
            items += "<Item><version>" + v + "</version><gameVersionFile>" + version.string() +
                     "</gameVersionFile><patchFile>" + patch.string() + "</patchFile></Item>";
        }
        root.write("Patches/patching.cmd", Doc("<format>multi</format><patches>" + items + "</patches>"));
    }

    // Starts the step and polls it until it has told the page something; answers the requests made.
    std::vector<std::string> Run() {
        // The log grows over the whole test, and a test may call this several times. Remembering
        // the size here lets the end of the method cut off requests made by earlier runs.
        const std::size_t logged = TempDir::read(root / "log").size();
        Strong<InitialCheckView> view(new InitialCheckView(&dialog));
        // Create may return null after it has already told the page the outcome. There is then
        // nothing to start or poll, and the request list is still built below.
        Strong<InitialCheckFunctor> functor =
            InitialCheckFunctor::Create(view.Get(), params.Get(), Wide(root / "bin/"));
        if (functor) {
            EXPECT_TRUE(functor->Start());
            // The step's clock follows the real one: the server answers in real time, and a clock run
            // ahead of it would end the request by its idle limit.
            using Clock = std::chrono::steady_clock;
            // A step that never reaches an outcome ends the loop after a minute and fails the
            // test's expectations instead of hanging the run.
            const auto limit = Clock::now() + std::chrono::seconds(60);
            auto last = Clock::now();
            // A hand-over ends the wait, and so does an event other than OnCheckRequest. That one
            // only says that the server is being asked, so the result is still to come.
            while (dialog.handOver.empty() &&
                   (dialog.events.empty() || dialog.events.back().name == "InitialCheck.OnCheckRequest") &&
                   Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto now = Clock::now();
                // The cast drops the fraction and last still moves on to now, so 1.9 ms count as
                // 1. The step's clock can therefore fall behind the real one but not run ahead of
                // it.
                timers.Fire(TimerId::kInitialCheck,
                            static_cast<std::uint64_t>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
                last = now;
            }
            // Once the outcome is out, the step must have taken itself off the timer, or it would
            // go on being called after its work is done.
            EXPECT_FALSE(timers.IsScheduled(TimerId::kInitialCheck));
        }
        std::vector<std::string> requests;
        const std::string log = TempDir::read(root / "log").substr(logged);
        // For "GET /h/PatchesHistory.xdb HTTP/1.1" the path starts four characters after the match
        // and runs to the next space, giving "/h/PatchesHistory.xdb".
        for (std::size_t at = log.find("GET "); at != std::string::npos; at = log.find("GET ", at + 1))
            requests.push_back(log.substr(at + 4, log.find(' ', at + 4) - at - 4));
        return requests;
    }

    // Members are destroyed in reverse order, so the server object goes before the folder it
    // serves from and logs into. Keep root first.
    TempDir root;
    StandIn server;
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<AppParams> params{new AppParams};
};

// A job need not cover the whole chain: 1.0.1 alone is its beginning and is accepted just like
// 1.0.1 followed by 1.0.2.
TEST_F(InitialCheckTest, AJobOnTheRecommendedChainIsHandedOverAgain) {
    for (const std::vector<std::string>& versions :
         {std::vector<std::string>{"1.0.1", "1.0.2"}, std::vector<std::string>{"1.0.1"}}) {
        SCOPED_TRACE(versions.size());
        // The dialog collects events and would still hold the last pass's hand-over, which would
        // end Run's loop at once.
        dialog = RecordingDialog();
        WriteJob(versions);
        EXPECT_EQ(Run(), std::vector<std::string>{"/h/PatchesHistory.xdb"});
        EXPECT_EQ(dialog.Names(), std::vector<std::string>{"InitialCheck.OnCheckRequest"});
        EXPECT_EQ(dialog.handOver, Job().string());
        // The job file must outlive the hand-over, because its path is all that is handed over.
        EXPECT_TRUE(fs::exists(Job()));
    }
}

TEST_F(InitialCheckTest, AJobOffTheChainIsDeleted) {
    struct Case {
        const char* name;
        const char* basePath;
        std::vector<std::string> versions;
    };
    // The first job matches the chain of /h/ but is asked about under /b/, where its first step is
    // beaten. The second takes the direct way of weight 5. For the third there is no history at
    // all, and a job that cannot be confirmed is treated like a wrong one.
    const Case cases[] = {
        {"first patch withdrawn", "/b/", {"1.0.1", "1.0.2"}},
        {"another way than the chosen one", "/h/", {"1.0.2"}},
        {"server answers 404", "/missing/", {"1.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = RecordingDialog();
        params->server.basePath = c.basePath;
        WriteJob(c.versions);
        // The path differs from case to case, so only the number is checked. It also shows that a
        // 404 is not asked about a second time.
        EXPECT_EQ(Run().size(), 1u);
        EXPECT_EQ(dialog.Names(),
                  (std::vector<std::string>{"InitialCheck.OnCheckRequest", "InitialCheck.OnReadyToUpdate"}));
        EXPECT_TRUE(dialog.handOver.empty());
        EXPECT_FALSE(fs::exists(Job()));
    }
}

// The job is first judged by what lies on disk, and the server is asked only about one that
// passes. These cases all fail before that point, so the log must gain no request.
TEST_F(InitialCheckTest, AJobNotWorthAskingAboutIsDeletedWithoutARequest) {
    struct Case {
        const char* name;
        // The preparation runs inside the loop and not when the table is built, because all cases
        // share one folder and would otherwise overwrite each other's job.
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no job file", [] {}},
        {"a patch file missing",
         [&] {
             WriteJob({"1.0.1"});
             fs::remove(root / "Patches/1.0.1/x.patch");
         }},
        {"its version file missing",
         [&] {
             WriteJob({"1.0.1"});
             fs::remove(root / "Patches/1.0.1/game.version");
         }},
        {"a description without a version", [&] { WriteJob({""}); }},
        {"larger than 1 MiB",
         [&] {
             WriteJob({"1.0.1"});
             // 1,048,577 bytes, the smallest size above the limit.
             fs::resize_file(Job(), 1024 * 1024 + 1);
         }},
        {"unreadable", [&] { root.write("Patches/patching.cmd", "garbage"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = RecordingDialog();
        c.prepare();
        EXPECT_TRUE(Run().empty());
        // OnCheckRequest must be absent too, as no question was put to the server.
        EXPECT_EQ(dialog.Names(), std::vector<std::string>{"InitialCheck.OnReadyToUpdate"});
        EXPECT_FALSE(fs::exists(Job()));
    }
}

TEST_F(InitialCheckTest, NoInstalledVersionAsksForARepair) {
    gHasVersion = false;
    WriteJob({"1.0.1"});
    ASSERT_TRUE(Floor().RecordHandOver(Game::HandOverRecord{"1.0.0", "1.0.2"}));
    Strong<InitialCheckView> view(new InitialCheckView(&dialog));
    // The repair is asked for during Create itself, which then returns null, so there is no step
    // to start and Run is not needed here.
    EXPECT_FALSE(InitialCheckFunctor::Create(view.Get(), params.Get()));
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"InitialCheck.OnNeedRepair"});
    EXPECT_TRUE(fs::exists(Job()));
    // Nothing to hold the hand-over to yet: it waits for a start that finds a version.
    EXPECT_TRUE(Floor().LastHandOver());
}

// The free space the step sees, as the test sets it.
class SetFreeSpace final : public IFreeSpaceSource {
public:
    // Registers its own address for the length of a scope and clears it at the end. Only one
    // should live at a time, since the first to go would unset the source for the other.
    explicit SetFreeSpace(std::uint64_t bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~SetFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::uint64_t bytes;
};

// The last hand-over did not lead the installation (1.0.0) to the job's version: the applier stopped
// midway, and this start is the first to see it. The page hears that the update could not be applied,
// with the full disk as the likely cause when the room the job needed is not free, instead of the
// update going on as if nothing had happened. Told once; the floor stays. A start that finds the job's
// version, or a later one, clears the record without a word.
TEST_F(InitialCheckTest, AHandOverThatDidNotLeadToItsVersionIsToldOnce) {
    struct Case {
        const char* name;
        Game::HandOverRecord handOver;
        std::uint64_t free;
        std::vector<std::string> told; // the event's data; none: "InitialCheck.OnReadyToUpdate"
    };
    // Free space has to exceed the need: with 5000 needed, 5001 free names no cause while 5000
    // free already reports "space". A need of 0 means it is unknown, so even an empty disk is not
    // blamed. In the last two cases the installed 1.0.0 equals or passes the target, and nothing
    // is told.
    const Case cases[] = {
        {"no cause seen", {"1.0.0", "1.0.2", 5000}, 5001, {"1.0.2", ""}},
        {"the room the job needed is not free", {"1.0.0", "1.0.2", 5000}, 5000, {"1.0.2", "space", "5000"}},
        {"a full disk", {"1.0.0", "1.0.1", 5000}, 0, {"1.0.1", "space", "5000"}},
        {"the room is not known", {"1.0.0", "1.0.2", 0}, 0, {"1.0.2", ""}},
        {"the job's version was reached", {"0.9.0", "1.0.0", 5000}, 0, {}},
        {"a version beyond it was reached", {"0.9.0", "0.9.5", 5000}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case recorded, so that its floor cannot affect this one.
        fs::remove_all(root / "Personal");
        ASSERT_TRUE(Floor().RecordHandOver(c.handOver));
        SetFreeSpace space(c.free);
        // The second start sees the same installation and the same disk. Only the cleared record
        // makes it differ, and that is what keeps the message from being repeated.
        for (int start = 0; start < 2; ++start) {
            dialog = RecordingDialog();
            // No job file exists in this test, so there is nothing to ask the server about.
            EXPECT_TRUE(Run().empty());
            ASSERT_EQ(dialog.events.size(), 1u);
            if (start == 0 && !c.told.empty()) {
                EXPECT_EQ(dialog.events[0].name, "InitialCheck.OnUpdateNotApplied");
                EXPECT_EQ(dialog.events[0].data, c.told);
            } else {
                EXPECT_EQ(dialog.events[0].name, "InitialCheck.OnReadyToUpdate");
            }
            EXPECT_FALSE(Floor().LastHandOver());
            // Recording a hand-over also sets the floor to the version installed at that time.
            // Clearing the record leaves it there: it stays 0.9.0 even when the start finds 1.0.0.
            EXPECT_EQ(std::string(Floor().Recorded().c_str()), c.handOver.installed.c_str());
        }
    }
}

// A folder the applier writes that this account cannot write is the likely cause, and is named.
TEST_F(InitialCheckTest, AFolderClosedToThePlayerIsNamedAsTheLikelyCause) {
    ASSERT_TRUE(Floor().RecordHandOver(Game::HandOverRecord{"1.0.0", "1.0.2", 5000}));
    fs::create_directories(root / "Patches");
    // The other account has to pass through the root folder to reach anything below it.
    fs::permissions(root.path(), fs::perms(0755));
    // With no space free either, both causes apply, and the expected "rights" shows that a closed
    // folder is named ahead of a full disk.
    SetFreeSpace space(0);
    {
        testing_support::PlayerRights player;
        if (!player.active())
            GTEST_SKIP() << "playing a player's account needs root";
        // Comes after the skip, so a run that cannot play the player leaves the folder's owner
        // unchanged.
        ASSERT_TRUE(testing_support::GiveToOtherUser(root / "bin"));
        Run();
    }
    // Runs after the scope has closed, because giving the folder back to root takes the rights
    // that the player does not have.
    ASSERT_EQ(::lchown((root / "bin").c_str(), 0, 0), 0);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"InitialCheck.OnUpdateNotApplied"});
    ASSERT_FALSE(dialog.events.empty());
    // The folder is reported without the closing slash that Run put on the path it passed in.
    EXPECT_EQ(dialog.events[0].data, (std::vector<std::string>{"1.0.2", "rights", (root / "bin").string()}));
    EXPECT_FALSE(Floor().LastHandOver());
}

// A job that is handed over again keeps the hand-over on record: its start is still to be held to it.
TEST_F(InitialCheckTest, AJobHandedOverAgainKeepsTheHandOverOnRecord) {
    ASSERT_TRUE(Floor().RecordHandOver(Game::HandOverRecord{"1.0.0", "1.0.2"}));
    WriteJob({"1.0.1", "1.0.2"});
    Run();
    EXPECT_EQ(dialog.handOver, Job().string());
    // OnUpdateNotApplied must not appear: 1.0.2 has not been reached, but a job that is still good
    // gets another go before the last one is called failed.
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"InitialCheck.OnCheckRequest"});
    EXPECT_TRUE(Floor().LastHandOver());
}

} // namespace
