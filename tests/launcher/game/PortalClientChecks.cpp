// The portal client's location and start with the client stand-in ("PlayhallKorvel.exe"), and the
// progressive download against it. Each case has its own registry folder, runtime folder and game folder.

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "launcher/game/GameFunctor.h"
#include "launcher/game/GameView.h"
#include "launcher/game/InterCom.h"
#include "launcher/game/PlayhallClient.h"
#include "launcher/game/SysPZRun.h"
#include "launcher/game/SysPZState.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/UiThread.h"
#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/RuntimeFolder.h"
#include "support/PrivateTmp.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::ManualTimers;
using step_test::Narrow;
using step_test::PageEvent;
using step_test::RecordingDialog;
using testing_support::TempDir;

// Register writes its DisplayIcon value under this key of the current user's hive, and
// FindPlayhallClient has to find the client from that value alone.
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp";

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

// A file that does not exist gives an empty list, because the stream fails to open and getline
// ends the loop at once. Cases rely on this when they read a record that the client process may
// not have written yet.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits in real time for something another process does: 3000 checks with 10 ms between them, so
// about 30 seconds before it gives up. The predicate runs before the first sleep, so a condition
// that already holds costs no time.
template <class Predicate>
bool WaitUntil(Predicate predicate) {
    for (int i = 0; i < 3000; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The members are built in the order they are declared, so `before` holds the old working folder
// ahead of any change and `registry` can use a path below `dir`. They are destroyed in reverse, so
// the functors in `started` go before the registry and the temporary folder.
struct PortalFixture : ::testing::Test {
    // The working folder becomes game/bin, so the root "../" that the cases pass resolves to the
    // game folder. XDG_RUNTIME_DIR points at the case's "run", the folder in which the cases take
    // and look up lock files.
    PortalFixture() : before(fs::current_path()), registry(dir / "registry") {
        fs::create_directories(dir / "game/bin");
        fs::create_directories(dir / "run");
        // The permissions are replaced, not added to, so group and others lose whatever the umask
        // had left them. A runtime folder is expected to belong to its user alone.
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir / "Playhall");
        fs::current_path(dir / "game/bin");
        platform::LauncherEnvironment::Set("XDG_RUNTIME_DIR", (dir / "run").string());
    }
    ~PortalFixture() override {
        // Only functors made through Functor() are listed here. One that never started a client
        // has an empty process and is passed over. The process is taken by reference, so the
        // functor's own handle is the one terminated and waited for.
        for (const Strong<SysPZRun::SysPZRunFunctor>& functor : started) {
            platform::Process& process = functor->GetClientProcess();
            if (process) {
                process.Terminate(1);
                process.Wait(std::chrono::seconds(10));
            }
        }
        // The process has to leave the temporary folder before `dir` is destroyed, and the next
        // case must find the working folder it expects.
        fs::current_path(before);
    }
    fs::path InstallClient(const std::string& name = "PlayhallKorvel.exe") {
        const fs::path program = dir / "Playhall" / name;
        fs::copy_file(PORTAL_CLIENT_STANDIN, program, fs::copy_options::overwrite_existing);
        return program;
    }
    // A failed assertion here returns from this helper only. The case is marked as failed but goes
    // on with its next line.
    void Register(const std::string& displayIcon) {
        ASSERT_TRUE(registry.SetString(platform::RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon",
                                       displayIcon));
    }
    void Mode(const std::string& text) { dir.write("Playhall/PlayhallKorvel.mode", text); }
    // The pause function only notes the requested milliseconds, so a case can check the exact
    // waiting pattern without spending the time. It writes to this fixture's `sleeps`, so the
    // functor must not pause after the fixture is gone.
    SysPZRun::Environment Env() {
        SysPZRun::Environment environment{registry, (dir / "run").string(), u"../",
                                          [this](unsigned ms) { sleeps.push_back(ms); }};
        return environment;
    }
    // RunAndWait is exercised without a view, hence the null default; the step cases pass one to
    // see the page's events. Keeping the functor in `started` also covers callers that use it as a
    // temporary, as in Functor()->RunAndWait().
    Strong<SysPZRun::SysPZRunFunctor> Functor(Running::IRunView* view = nullptr) {
        Strong<SysPZRun::SysPZRunFunctor> functor = SysPZRun::SysPZRunFunctor::Create(view, Env());
        started.push_back(functor);
        return functor;
    }

    fs::path before;
    TempDir dir;
    platform::RegistryStore registry;
    std::vector<unsigned> sleeps;
    // Every functor made, kept so that the clients they started are ended with the case.
    std::vector<Strong<SysPZRun::SysPZRunFunctor>> started;
};

// The icon text is cut at a comma, semicolon or bar, so "<client>,0" gives "<client>". What
// remains must name an existing, executable, regular file called PlayhallKorvel.exe in any letter
// case. A folder of that name, a plain text file and another program are each turned down.
TEST_F(PortalFixture, TheRegisteredClientIsFoundOnlyWhenItIsTheClientProgram) {
    const fs::path client = InstallClient();
    const fs::path other = InstallClient("Other.exe");
    dir.write("Playhall/NotRunnable/PlayhallKorvel.exe", "text");
    fs::create_directories(dir / "Playhall/Folder/PlayhallKorvel.exe");
    // This copy lies beside PlayhallKorvel.exe and differs from it only in letter case, so the
    // case needs a file system that tells the two apart. Without an overwrite option, copy_file
    // throws where they are the same file.
    fs::copy_file(PORTAL_CLIENT_STANDIN, dir / "Playhall/playhallkorvel.EXE");
    const struct {
        std::string icon;
        bool found;
        std::string path;
    } cases[] = {
        {client.string() + ",0", true, client.string()},
        {client.string() + ";tail", true, client.string()},
        {client.string(), true, client.string()},
        {(dir / "Playhall/playhallkorvel.EXE").string() + "|x", true,
         (dir / "Playhall/playhallkorvel.EXE").string()},
        {(dir / "Playhall/Folder/PlayhallKorvel.exe").string(), false, ""},
        {(dir / "Playhall/NotRunnable/PlayhallKorvel.exe").string(), false, ""},
        {other.string(), false, ""},
        {(dir / "Playhall/Missing/PlayhallKorvel.exe").string(), false, ""},
    };
    for (const auto& c : cases) {
        Register(c.icon);
        // The result starts with text in it, so the rows that expect an empty path show that a
        // failed search clears the output and does not leave the old value.
        nstl::wstring path = u"stale";
        EXPECT_EQ(Playhall::FindPlayhallClient(registry, path), c.found) << c.icon;
        EXPECT_EQ(Narrow(path), c.path) << c.icon;
    }
    // With the value gone altogether the search must also fail, which differs from the rows above,
    // where a value is present but unusable.
    ASSERT_TRUE(registry.DeleteValue(platform::RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon"));
    nstl::wstring path;
    EXPECT_FALSE(Playhall::FindPlayhallClient(registry, path));
}

// The files add up as the case goes on. Without any, the id is 0.359; PlayhallLight.ini then gives
// 7.1; PlayhallKorvel.ini takes precedence over it with 3.9. The last one also shows that section
// and key match in any letter case and that quotes around the value are removed.
TEST_F(PortalFixture, GameIdAndClientPathParameter) {
    EXPECT_EQ(Narrow(Playhall::ReadPlayhallGameId(u"../")), "0.359");
    dir.write("game/bin/PlayhallLight/PlayhallLight.ini", "[WS]\nGameId=7.1\n");
    EXPECT_EQ(Narrow(Playhall::ReadPlayhallGameId(u"../")), "7.1");
    dir.write("game/bin/PlayhallLight/PlayhallKorvel.ini", "[ws]\ngameid = \"3.9\"\n");
    EXPECT_EQ(Narrow(Playhall::ReadPlayhallGameId(u"../")), "3.9");
    // The expected text is the game folder's canonical path with a closing slash, each slash
    // turned into an escaped backslash: "/tmp/x/game/" becomes "%5ctmp%5cx%5cgame%5c".
    std::string expected;
    for (char c : fs::canonical(dir / "game").string() + "/")
        expected += c == '/' ? std::string("%5c") : std::string(1, c);
    const std::string parameter = Narrow(Playhall::BuildClientPathParameter(u"../"));
    // Both sides are lowered before they are compared, so the case does not fix whether the escape
    // is written %5c or %5C. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    std::string lowered = parameter;
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string expectedLowered = expected;
    for (char& c : expectedLowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lowered, expectedLowered);
}

// ReadClientConfig gets the path of the program and reads the .ini of the same name beside it; the
// program itself need not exist, and here it does not. "Second" is appended to the base as
// "-Second", "Korvel" leaves the base alone, and DebugMode=1 changes only the suffix, to "Dbg1".
TEST_F(PortalFixture, LockNamesFromTheClientConfiguration) {
    const struct {
        const char* ini;
        const char* base;
        const char* suffix;
    } cases[] = {
        {"", "PlayhallKorvelApp", ""},
        {"[ExtCfg]\nExtInstanceName=Second\n", "PlayhallKorvelApp-Second", ""},
        {"[ExtCfg]\nExtInstanceName=Korvel\n", "PlayhallKorvelApp", ""},
        {"[ExtCfg]\nDebugMode=1\n", "PlayhallKorvelApp", "Dbg1"},
    };
    for (const auto& c : cases) {
        dir.write("Playhall/PlayhallKorvel.ini", c.ini);
        // The names start from the defaults in each pass, because the function only changes what
        // the configuration asks for. A reused object would carry "-Second" into the next row.
        Playhall::LockNames names{u"PlayhallKorvelApp", u""};
        Playhall::ReadClientConfig(Wide((dir / "Playhall/PlayhallKorvel.exe").string()), names);
        EXPECT_EQ(Narrow(names.base), c.base) << c.ini;
        EXPECT_EQ(Narrow(names.suffix), c.suffix) << c.ini;
    }
}

// No client is started: the case itself holds a lock file, and that is enough for the functor to
// report a running client. "../run/PlayhallKorvelAppDbg0" would lead back to the very lock held
// here, so a false answer shows that the name is refused, not that the file is absent.
TEST_F(PortalFixture, AClientInstanceIsSeenByItsLockAlone) {
    Strong<SysPZRun::SysPZRunFunctor> functor = Functor();
    EXPECT_FALSE(functor->IsClientRunning());
    std::error_code error;
    // The lock has to stay in scope to the end of the case, since it is given up when this object
    // is destroyed. Its name is the usual base followed by "Dbg0", so the functor must look beyond
    // the plain name.
    platform::FileLock debug =
        platform::FileLock::Acquire((dir / "run/PlayhallKorvelAppDbg0.lock").string(), error);
    ASSERT_TRUE(debug);
    EXPECT_TRUE(functor->IsClientRunning());
    // Names that are no file name in the runtime folder are held by no one.
    EXPECT_FALSE(Playhall::IsLockHeld((dir / "run").string(), u"../run/PlayhallKorvelAppDbg0"));
    EXPECT_FALSE(Playhall::IsLockHeld((dir / "run").string(), u".."));
}

// RunAndWait starts the registered client and returns true once it is seen running. The request
// carries the id 0.359, because this game folder has no PlayhallLight configuration, and the
// escaped game path.
TEST_F(PortalFixture, HandOverStartsTheClientWithTheShowRequest) {
    Register(InstallClient().string() + ",0");
    Strong<SysPZRun::SysPZRunFunctor> functor = Functor();
    EXPECT_TRUE(functor->RunAndWait());
    // The record is written by the client process in its own time, so the case waits for the file
    // instead of reading it right after the hand-over.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir / "Playhall/PlayhallKorvel.record"); }));
    const std::vector<std::string> record = Lines(dir / "Playhall/PlayhallKorvel.record");
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(record[1], "arg=zudadedodov://show/0.359/clientpath=" +
                             Narrow(Playhall::BuildClientPathParameter(u"../")));
    // The client must run in its own program folder, not in the launcher's game/bin. The path is
    // made canonical because a process reports its working folder with symbolic links resolved.
    EXPECT_EQ(record[2], "cwd=" + fs::canonical(dir / "Playhall").string());
}

// The file has the right name but no right to execute, so the search for the client already turns
// it down. The empty list of pauses shows that the hand-over ends before the first wait for a
// running client.
TEST_F(PortalFixture, HandOverIsRefusedForAClientThatCannotRun) {
    dir.write("Playhall/PlayhallKorvel.exe", "not a program");
    Register((dir / "Playhall/PlayhallKorvel.exe").string());
    EXPECT_FALSE(Functor()->RunAndWait());
    EXPECT_TRUE(sleeps.empty());
}

// Unlike a file without the execute right, this one passes the search and fails only when it is
// started. Ten checks have nine pauses between them, so `sleeps` holds nine entries of 200 ms,
// 1800 ms in all, none of it spent for real.
TEST_F(PortalFixture, HandOverGivesUpAfterTenChecksWhenTheClientDoesNotStart) {
    // A registered program the system cannot start: its interpreter does not exist.
    const fs::path client = dir.write("Playhall/PlayhallKorvel.exe", "#!/nonexistent/interpreter\n");
    fs::permissions(client, fs::perms::owner_all);
    Register(client.string());
    Strong<SysPZRun::SysPZRunFunctor> functor = Functor();
    EXPECT_FALSE(functor->RunAndWait());
    EXPECT_EQ(functor->GetRunState(), Running::RunFunctorBase::kStartFailed);
    EXPECT_EQ(sleeps, std::vector<unsigned>(9, 200));
}

// The held lock plays the part of a client that was running before. The client started here ends
// at once because of its mode, and the hand-over still succeeds, since success depends on some
// instance holding the lock and not on the new process living on.
TEST_F(PortalFixture, AnInstanceAlreadyRunningTakesOverEvenWhenOursEnds) {
    Register(InstallClient().string());
    Mode("exit\n");
    std::error_code error;
    platform::FileLock held =
        platform::FileLock::Acquire((dir / "run/PlayhallKorvelApp.lock").string(), error);
    ASSERT_TRUE(held);
    EXPECT_TRUE(Functor()->RunAndWait());
}

// Drives the step through its view with a timer fired by hand, so the step's deadlines pass in
// simulated time while the client remains a real process.
struct RunStep : PortalFixture {
    ManualTimers timers;
    RecordingDialog dialog;
    // Returns only the events this tick added. The old count is kept as a number and not as an
    // iterator, because the list may reallocate while the timer's handler appends to it.
    std::vector<PageEvent> Tick(std::uint64_t ms = 100) {
        const std::size_t count = dialog.events.size();
        timers.Fire(SysPZRun::SysPZRunView::kTimerId, ms);
        return std::vector<PageEvent>(dialog.events.begin() + static_cast<long>(count), dialog.events.end());
    }
};

// Start succeeds even though nothing is registered: the page first hears OnStart, and the failure
// comes with the next tick. The timer must be gone afterwards, or the error could be reported
// again.
TEST_F(RunStep, AMissingClientIsStateTwoAtTheFirstTick) {
    Strong<SysPZRun::SysPZRunView> view = SysPZRun::SysPZRunView::Create(&dialog);
    Strong<SysPZRun::SysPZRunFunctor> functor = Functor(view);
    EXPECT_TRUE(functor->Start());
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"SysPZRun.OnStart"}));
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"SysPZRun.OnStartStateError", {"2"}}}));
    EXPECT_FALSE(timers.IsScheduled(SysPZRun::SysPZRunView::kTimerId));
}

TEST_F(RunStep, ARunningClientIsReadyAfterASecondAndTheHandOverIsRemembered) {
    Register(InstallClient().string());
    // This flag is global and outlives the case, so it is set to false both before the run, to
    // show that the step sets it, and at the end, so that later cases do not see it.
    Global::Bool usePlayhallStart("use_playhall_start");
    usePlayhallStart.SetBool(false);
    Strong<SysPZRun::SysPZRunView> view = SysPZRun::SysPZRunView::Create(&dialog);
    Strong<SysPZRun::SysPZRunFunctor> functor = Functor(view);
    EXPECT_TRUE(functor->Start());
    // The real client needs time to take its lock. Waiting for it first makes the ticks below
    // predictable: nine ticks of 100 ms stay silent and the tenth completes the second.
    ASSERT_TRUE(WaitUntil([&] { return functor->IsClientRunning(); }));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"SysPZRun.OnReady", {}}}));
    EXPECT_TRUE(usePlayhallStart.GetBool());
    usePlayhallStart.SetBool(false);
}

// The client ends at once and never takes its lock, so no tick can find it running. The limit is
// exact in simulated time: 19999 ms bring nothing, and one more makes 20000 and state 3.
TEST_F(RunStep, AClientNeverSeenRunningGivesUpAfterTwentySeconds) {
    Register(InstallClient().string());
    Mode("exit\nnolock\n");
    Strong<SysPZRun::SysPZRunView> view = SysPZRun::SysPZRunView::Create(&dialog);
    Strong<SysPZRun::SysPZRunFunctor> functor = Functor(view);
    functor->Start();
    // This waits in real time for the process to end and has nothing to do with the simulated
    // twenty seconds, which have not begun to pass at this point.
    ASSERT_TRUE(functor->GetClientProcess().Wait(std::chrono::seconds(20)));
    EXPECT_TRUE(Tick(19999).empty());
    EXPECT_EQ(Tick(1), (std::vector<PageEvent>{{"SysPZRun.OnStartStateError", {"3"}}}));
}

TEST_F(RunStep, TheContainerMakesANewRunStepForEachCommand) {
    Strong<SysPZState> state(new SysPZState(&dialog));
    EXPECT_TRUE(state->HandleMessage(PageCommand::kSysPZRun, u""));
    // The pointer is kept only to be compared and is never followed, since the step behind it may
    // be released when the second command replaces it.
    IState* first = state->GetCurrent();
    EXPECT_TRUE(state->HandleMessage(PageCommand::kSysPZRun, u""));
    EXPECT_NE(state->GetCurrent(), first);
    // No loader was downloaded in this container; other commands are not its own.
    EXPECT_FALSE(state->HandleMessage(PageCommand::kSysPZInstall, u""));
    EXPECT_FALSE(state->HandleMessage(3703, u""));
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"SysPZRun.OnStart", "SysPZRun.OnStart"}));
}

} // namespace

namespace {

// Joins the game step to a real client process through the launcher's own link. Only the link's
// runtime folder and clock are replaced. The progress state, the two download switches and the
// link factory are global, so the constructor sets the state it needs and the destructor clears
// the factory and the progressive mode.
struct ProgressiveWithClient : PortalFixture {
    ProgressiveWithClient() {
        fs::create_directories(dir / "game/bin/PlayhallLight");
        fs::copy_file(PORTAL_CLIENT_STANDIN, dir / "game/bin/PlayhallLight/PlayhallKorvel.exe");
        ResetPortalProgressState();
        DownloadOnlyRequestedPacks() = false;
        // The folder is copied into the factory, because the factory is called long after this
        // constructor has returned. The fixture pointer is captured as well, for the clock, which
        // is why the destructor has to remove the factory.
        const std::string runtime = (dir / "run").string();
        // The link's clock jumps a second per reading, so the client is started at the first try.
        SetInterComFactory([runtime, this](const std::array<std::uint32_t, 5>& hello,
                                           const nstl::wstring& client, const nstl::wstring& root,
                                           const PZInterCom::IntercomCallbacks& callbacks) {
            PZInterCom::LinkSeams seams = PZInterCom::LinkSeams::Default();
            // The addition returns the new value, so successive readings are 1000, 2000, 3000 and
            // so on, and any wait the link measures is over after a few readings.
            seams.nowMs = [this] { return clock += 1000; };
            return std::unique_ptr<PZInterCom::IInterCom>(
                std::make_unique<PZInterCom::CInterCom>(hello, client, root, callbacks, runtime, seams));
        });
        view = GameView::Create(&dialog);
        functor = GameFunctor::Create(view, GameVersionFacts{"2.0.1", 300});
    }
    // The functor is released first, while the factory, the view and the clock it may still use
    // exist. Cases that have already released it lose nothing by the second assignment.
    ~ProgressiveWithClient() override {
        functor = nullptr;
        SetInterComFactory({});
        ProgressiveDownloadMode() = false;
    }
    // Ticks until the last event is the one wanted (messages arrive from the client's process).
    bool TickUntil(const PageEvent& wanted, int limit = 3000) {
        // At 100 ms a tick the default limit covers 300 seconds of simulated time, while the 2 ms
        // sleeps give the client's process about six real seconds to answer.
        for (int i = 0; i < limit; ++i) {
            timers.Fire(GameView::kProgressTimerId, 100);
            // Only the newest event is compared, so a wanted event that is followed by another
            // within the same tick is not noticed.
            if (!dialog.events.empty() && dialog.events.back() == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Lists the root element of each document the client noted. Lines without a "<", such as
    // "accepted", are left out. For "<TerminatePZIn/>" the start is 0 and the end 14, so 13
    // characters from position 1 give "TerminatePZIn". Without an end mark the rest of the line is
    // taken.
    std::vector<std::string> Roots() {
        std::vector<std::string> roots;
        for (const std::string& line : Lines(dir / "game/bin/PlayhallLight/PlayhallKorvel.messages")) {
            const std::size_t start = line.find('<');
            if (start == std::string::npos)
                continue;
            const std::size_t end = line.find_first_of(" />", start + 1);
            roots.push_back(line.substr(start + 1, end - start - 1));
        }
        return roots;
    }

    // Atomic, so that the link may read the time from any thread. It is declared ahead of the
    // functor and so outlives it when the members are destroyed.
    std::atomic<std::uint64_t> clock{0};
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<GameView> view;
    Strong<GameFunctor> functor;
};

TEST_F(ProgressiveWithClient, TheClientIsStartedReportsItsPacksAndEndsWithTheLauncher) {
    // "base" is ready in the first answer and "extra" only in the second. The 300 minimum records
    // count as ready, so the first answer gives 301 of 302, or 99.669 percent, and the second
    // completes the download.
    dir.write("game/bin/PlayhallLight/PlayhallKorvel.mode", "version 2.0.1\npack base 0\npack extra 1\n");
    ProgressiveDownloadMode() = true;
    ASSERT_TRUE(functor->StartPortalDownload(true));
    // 300 minimum records, one of two packs ready.
    ASSERT_TRUE(TickUntil({"Game.OnDownloading", {"99.669", "0"}}));
    // The next answer, a minute of ticks later, has both ready.
    ASSERT_TRUE(TickUntil({"Game.OnDownloadingFinished", {}}, 4000));
    functor->SetExitFlag(); // the launcher goes on to its own download: the client is told to end
    functor = nullptr;
    // The request to end is noted by the client's process after the functor is gone, so the case
    // waits for it to become the last document in the file.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> roots = Roots();
        return !roots.empty() && roots.back() == "TerminatePZIn";
    })) << TempDir::read(dir / "game/bin/PlayhallLight/PlayhallKorvel.messages");
    const std::vector<std::string> roots = Roots();
    // Exactly two questions match the two answers above. A higher count would mean that the
    // launcher asks more often than its minute between questions allows.
    EXPECT_EQ(std::count(roots.begin(), roots.end(), "GetPackInfosIn"), 2);
    EXPECT_EQ(roots.front(), "GetPackInfosIn");
}

// Each pass gives the client one fault on top of an otherwise valid setup. The page may hear of
// progress, a lost connection or the end of the download, or nothing at all, but an event of
// another name fails the case.
TEST_F(ProgressiveWithClient, FaultyClientsNeverReachThePage) {
    const char* faults[] = {"badsize\n", "badxml\n", "unknownroot\n", "drop\n", "endless\n"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        dir.write("game/bin/PlayhallLight/PlayhallKorvel.mode",
                  std::string("version 2.0.1\npack base 0\n") + fault);
        // The client writes this file when it starts. Removing the one from the pass before makes
        // the wait below prove that this pass's client was started.
        fs::remove(dir / "game/bin/PlayhallLight/PlayhallKorvel.record");
        functor = GameFunctor::Create(view, GameVersionFacts{"2.0.1", 300});
        dialog.events.clear();
        ASSERT_TRUE(functor->StartPortalDownload(true));
        ASSERT_TRUE(
            WaitUntil([&] { return fs::exists(dir / "game/bin/PlayhallLight/PlayhallKorvel.record"); }));
        // A hundred ticks are ten seconds of simulated time, with at least 200 ms of real time for
        // the faulty bytes to arrive and be handled.
        for (int i = 0; i < 100; ++i) {
            timers.Fire(GameView::kProgressTimerId, 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const PageEvent& event : dialog.events) {
            EXPECT_TRUE(event.name == "Game.OnDownloading" || event.name == "Game.OnPzConnectionLost" ||
                        event.name == "Game.OnDownloadingFinished")
                << event.name;
        }
        // The client is told to end and the functor let go before the next pass writes a new mode
        // file and starts its own client.
        functor->SetExitFlag();
        functor = nullptr;
    }
}

TEST_F(ProgressiveWithClient, AClientOfAnotherApiIsDroppedAndItsAnswersGoUnheard) {
    dir.write("game/bin/PlayhallLight/PlayhallKorvel.mode", "version 2.0.1\npack base 0\napi 2\n");
    ASSERT_TRUE(functor->StartPortalDownload(true));
    const fs::path messages = dir / "game/bin/PlayhallLight/PlayhallKorvel.messages";
    // The link is made, dropped at the client's parameters and made again after the other name failed.
    bool reconnected = false;
    // The client notes "accepted" for each connection, so a second such line shows that the
    // launcher dropped the first link and made another. The ticks must go on during the wait,
    // because they drive the reconnecting.
    for (int i = 0; i < 3000 && !reconnected; ++i) {
        timers.Fire(GameView::kProgressTimerId, 100);
        const std::vector<std::string> lines = Lines(messages);
        reconnected = std::count(lines.begin(), lines.end(), "accepted") >= 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(reconnected) << TempDir::read(messages);
    // Without this check an empty list would pass the loop below without testing anything.
    ASSERT_FALSE(dialog.events.empty());
    // The first question may leave before the client's parameters are read; its answer is dropped with
    // the link, and the page hears of no progress.
    for (const PageEvent& event : dialog.events) {
        if (event.name != "Game.OnPzConnectionLost") {
            EXPECT_EQ(event, (PageEvent{"Game.OnDownloading", {"0.000", "-1"}}));
        }
    }
}

// The finished event alone would not rule out a dropped and renewed link, so the number of
// "accepted" lines is checked too: exactly one means that the first connection was kept
// throughout.
TEST_F(ProgressiveWithClient, ADocumentOfAnUnknownRootIsPassedOver) {
    dir.write("game/bin/PlayhallLight/PlayhallKorvel.mode", "version 2.0.1\npack base 0\nunknownroot\n");
    ASSERT_TRUE(functor->StartPortalDownload(true));
    ASSERT_TRUE(TickUntil({"Game.OnDownloadingFinished", {}}));
    EXPECT_EQ(Roots().front(), "GetPackInfosIn");
    const std::vector<std::string> lines = Lines(dir / "game/bin/PlayhallLight/PlayhallKorvel.messages");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "accepted"), 1) << "the link stayed";
    functor->SetExitFlag();
}

// The body builds its own folders, because it runs where /tmp is a private one and a fixture's
// temporary folder might not be visible. A failed assertion inside returns from the body only; the
// lines after it still run.
TEST(PortalClientBesideAnotherUser, TheLinkMeetsTheClientInTheFolderTheLauncherMadeForItself) {
    // No XDG_RUNTIME_DIR, and "/tmp/launcher-<uid>" taken first by another user: the link and the
    // client it starts still meet, in the folder the launcher made and handed to the client.
    // The build folder may itself lie below /tmp, which the body no longer sees: the program is read first.
    const std::string clientProgram = TempDir::read(PORTAL_CLIENT_STANDIN);
    ASSERT_FALSE(clientProgram.empty());
    const bool ran = testing_support::RunBesideAnotherUsersRuntimeFolder([&](const std::string&) {
        // The step lives on this thread, the only one that sees the private /tmp: the UI thread meanwhile.
        UiThread::Detach();
        TempDir dir;
        fs::create_directories(dir / "game/bin/PlayhallLight");
        dir.write("game/bin/PlayhallLight/PlayhallKorvel.exe", clientProgram);
        // The program was written from bytes and not copied as a file, so the right to execute has
        // to be given to it here.
        fs::permissions(dir / "game/bin/PlayhallLight/PlayhallKorvel.exe", fs::perms::owner_all);
        dir.write("game/bin/PlayhallLight/PlayhallKorvel.mode", "version 2.0.1\npack base 0\npack extra 1\n");
        fs::current_path(dir / "game/bin"); // this thread's own
        ResetPortalProgressState();
        DownloadOnlyRequestedPacks() = false;
        // The factory holds a reference to this local, so the factory has to be cleared before the
        // body ends.
        std::atomic<std::uint64_t> clock{0};
        // The launcher's own link, on the launcher's own runtime folder; its clock jumps a second per
        // reading so that the client is started at the first try.
        SetInterComFactory([&clock](const std::array<std::uint32_t, 5>& hello, const nstl::wstring& client,
                                    const nstl::wstring& root,
                                    const PZInterCom::IntercomCallbacks& callbacks) {
            PZInterCom::LinkSeams seams = PZInterCom::LinkSeams::Default();
            seams.nowMs = [&clock] { return clock += 1000; };
            // The folder is asked for when the link is made, inside the private /tmp, so it is the
            // one the launcher falls back to there and not one worked out beforehand.
            return std::unique_ptr<PZInterCom::IInterCom>(std::make_unique<PZInterCom::CInterCom>(
                hello, client, root, callbacks, platform::UserRuntimeFolder(), seams));
        });
        ManualTimers timers;
        RecordingDialog dialog;
        Strong<GameView> view = GameView::Create(&dialog);
        Strong<GameFunctor> functor = GameFunctor::Create(view, GameVersionFacts{"2.0.1", 300});
        ProgressiveDownloadMode() = true;
        ASSERT_TRUE(functor->StartPortalDownload(true));
        // The same figure as with the runtime folder in place: 300 minimum records and one ready
        // pack out of 302 give 99.669.
        const PageEvent wanted{"Game.OnDownloading", {"99.669", "0"}};
        bool reached = false;
        for (int i = 0; i < 3000 && !reached; ++i) {
            timers.Fire(GameView::kProgressTimerId, 100);
            reached = !dialog.events.empty() && dialog.events.back() == wanted;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(reached);
        functor->SetExitFlag();
        functor = nullptr;
        SetInterComFactory({});
        ProgressiveDownloadMode() = false;
        // The client ends when told to; at the latest when its minute is up.
        for (const std::string& line : Lines(dir / "game/bin/PlayhallLight/PlayhallKorvel.record")) {
            // The comparison with 0 makes this a test for the start of the line, so for "pid=1234"
            // the text after the fourth character, "1234", is the process number.
            if (line.rfind("pid=", 0) == 0) {
                std::error_code error;
                platform::Process client = platform::Process::Open(std::stoi(line.substr(4)), error);
                // Opening fails when the process has already ended, and then there is nothing to
                // do. Otherwise it gets ten seconds to end by itself before it is terminated.
                if (client && !client.Wait(std::chrono::seconds(10)))
                    client.Terminate(1);
            }
        }
    });
    // The body had tied the UI thread to the thread it ran on. That tie is undone here so that
    // later cases can use a thread of their own.
    UiThread::Detach();
    ASSERT_TRUE(ran) << "a /tmp of the test's own needs root";
}

} // namespace
