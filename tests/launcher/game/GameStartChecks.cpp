// The game's start and its watch with real processes: the game stand-in ("RAdizo.exe") records what it
// received and behaves as its mode file says; the shop updater stand-in records its start.

#include "launcher/game/GameCommandLine.h"
#include "launcher/game/GameFunctor.h"
#include "launcher/game/GameView.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/UiThread.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/RuntimeFolder.h"
#include "platform/SharedMemory.h"
#include "support/PrivateTmp.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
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
using step_test::PageEvent;
using step_test::RecordingDialog;
using testing_support::TempDir;

// Waits for a stand-in to reach a point it marks with a file; never how long it takes.
bool WaitForFile(const fs::path& path) {
    // At most 2000 looks 10 ms apart, so about 20 seconds pass before the answer is false and the
    // caller's assertion fails.
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// An object can exist before it has a size, and until then there is no status to read, so the name
// alone is not enough.
bool WaitForStatusObject() {
    for (int i = 0; i < 2000; ++i) {
        std::error_code error;
        platform::SharedMemory map = platform::SharedMemory::Open(
            GameFunctor::kStartStatusName, platform::SharedMemory::Access::ReadOnly, error);
        if (map && map.size() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Searching from position 0 matches the start of a line only. The prefix stays on the lines found,
// so a caller that wants the value cuts it off.
std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

struct GameStart : ::testing::Test {
    GameStart() : before(fs::current_path()) {
        fs::create_directories(dir / "bin");
        fs::copy_file(GAME_STANDIN, dir / "bin/RAdizo.exe");
        // The start status lives in the runtime folder: each case has its own, for the game too.
        fs::create_directories(dir / "run");
        // Replaces whatever the umask gave with 0700, the mode the XDG rules ask of a runtime
        // folder.
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        // The launcher keeps an environment of its own beside the process's. The folder is set in
        // both, so that launcher, game and test look for the status in one place.
        platform::LauncherEnvironment::Set("XDG_RUNTIME_DIR", (dir / "run").string());
        fs::current_path(dir / "bin");
        platform::SharedMemory::Remove(GameFunctor::kStartStatusName);
        GameCommandLine::ForgetLogin();
        ProgressiveDownloadMode() = false;
        view = GameView::Create(&dialog);
        functor = GameFunctor::Create(view, GameVersionFacts{});
    }
    // The game is ended before its folder goes. The working folder is put back in the body because
    // dir, a member, is destroyed only afterwards, and the process should not still stand inside
    // it.
    ~GameStart() override {
        GameProcessHandle().Terminate(1);
        GameProcessHandle() = platform::Process();
        functor = nullptr;
        platform::SharedMemory::Remove(GameFunctor::kStartStatusName);
        GameCommandLine::ForgetLogin();
        fs::current_path(before);
    }

    void Mode(const std::string& mode) { dir.write("bin/RAdizo.mode", mode + "\n"); }
    fs::path Record() const { return dir / "bin/RAdizo.record"; }
    // After this the next tick is certain to find a finished game, not one still on its way out.
    void AwaitEnd() { ASSERT_TRUE(GameProcessHandle().Wait(std::chrono::seconds(20))); }
    // One watch tick and the events it sent.
    std::vector<PageEvent> Tick() {
        const std::size_t before = dialog.events.size();
        timers.Fire(GameView::kWatchTimerId, GameFunctor::kWatchPeriodMs);
        return std::vector<PageEvent>(dialog.events.begin() + static_cast<long>(before), dialog.events.end());
    }
    // Starts with a login, waits for the end of a game that exits at once, and answers its record.
    std::vector<std::string> StartAndRecord(const char16_t* login, const char16_t* password,
                                            const char16_t* key = u"") {
        // The old record is removed so that the lines answered come from this start. The closing
        // tick matters too: it ends the watch, and Run refuses a start while a watch is on.
        Mode("exit 0");
        fs::remove(Record());
        EXPECT_TRUE(functor->Run(login, password, key));
        AwaitEnd();
        EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnRun", {}}}));
        return Lines(Record());
    }

    fs::path before;
    TempDir dir;
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<GameView> view;
    Strong<GameFunctor> functor;
};

TEST_F(GameStart, TheGameReceivesItsCommandLineLoginAndPassword) {
    Mode("exit 0");
    // A key of blanks, quotes, backslashes and non-ASCII letters reaches the game as one argument.
    ASSERT_TRUE(functor->Run(u"player", u"s3cret", u"key \"with\" blank\\ \\\"Ключ\\"));
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Game.OnPreRun"}));
    AwaitEnd();
    const std::vector<std::string> record = Lines(Record());
    // The third argument is taken from the record itself, so the comparison fixes its place and
    // not its value.
    EXPECT_EQ(WithPrefix(record, "arg="),
              (std::vector<std::string>{"arg=RAdizo.exe", "arg=-launch", WithPrefix(record, "arg=")[2],
                                        "arg=-authkey", "arg=key \"with\" blank\\ \\\"Ключ\\"}));
    EXPECT_TRUE(Has(record, "token=ok"));
    EXPECT_TRUE(Has(record, "env=a_login=player"));
    EXPECT_TRUE(Has(record, "password=s3cret"));
    EXPECT_TRUE(Has(record, "cwd=" + fs::canonical(dir / "bin").string()));
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnRun", {}}}));
    EXPECT_FALSE(functor->IsWatching());
}

TEST_F(GameStart, PasswordLengthsAndTheirDecoding) {
    const struct {
        const char16_t* password;
        const char* typed;
        std::size_t length;
    } cases[] = {
        {u"", "", 16}, {u"a", "a", 16}, {u"ab", "ab", 16}, {u"abc", "abc", 16}, {u"abcde", "abcde", 24}};
    for (const auto& c : cases) {
        const std::vector<std::string> record = StartAndRecord(u"player", c.password);
        EXPECT_TRUE(Has(record, std::string("password=") + c.typed)) << c.typed;
        const std::vector<std::string> scrambled = WithPrefix(record, "env=a_password=");
        ASSERT_EQ(scrambled.size(), 1u);
        EXPECT_EQ(scrambled[0].size() - std::strlen("env=a_password="), c.length) << c.typed;
    }
}

// The pair is remembered between starts until ForgetLogin and is put into the game's environment
// alone.
TEST_F(GameStart, TheLoginPairReachesLaterGameStartsButNoOtherChild) {
    StartAndRecord(u"player", u"pw");
    // A later start without a login still gives the game the pair.
    const std::vector<std::string> again = StartAndRecord(u"", u"");
    EXPECT_TRUE(Has(again, "env=a_login=player"));
    EXPECT_TRUE(Has(again, "password=pw"));

    // Any other program the launcher starts inherits the launcher's environment, which never held it.
    EXPECT_FALSE(platform::LauncherEnvironment::Get("a_login"));
    EXPECT_FALSE(platform::LauncherEnvironment::Get("a_password"));
    EXPECT_EQ(std::getenv("a_password"), nullptr);
    Mode("exit 0");
    fs::remove(Record());
    std::error_code error;
    platform::ProcessStartInfo info;
    info.program = (dir / "bin/RAdizo.exe").string();
    platform::Process other = platform::Process::Start(info, error);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other.Wait(std::chrono::seconds(20)));
    EXPECT_TRUE(WithPrefix(Lines(Record()), "env=").empty());
}

TEST_F(GameStart, NoSecretReachesTheReports) {
    testing_support::ReportCapture capture;
    const std::vector<std::string> record = StartAndRecord(u"player", u"Pa55word", u"Auth-Key-77");
    // 15 is the length of env=a_password=, so the scrambled value remains. That form must stay out
    // of the reports as well as the typed password.
    const std::string scrambled = WithPrefix(record, "env=a_password=").at(0).substr(15);
    for (const std::string& text : capture.texts()) {
        EXPECT_EQ(text.find("Pa55word"), std::string::npos) << text;
        EXPECT_EQ(text.find("Auth-Key-77"), std::string::npos) << text;
        EXPECT_EQ(text.find(scrambled), std::string::npos) << text;
    }
    for (const PageEvent& event : dialog.events) {
        for (const std::string& data : event.data) {
            EXPECT_EQ(data.find("Pa55word"), std::string::npos);
            EXPECT_EQ(data.find("Auth-Key-77"), std::string::npos);
        }
    }
}

// A published status decides, or else the exit code: 0 means the game runs, another number goes to
// the page as text with its sign, and a crash gives -1. One tick is enough for each case and also
// ends the watch and its timer.
TEST_F(GameStart, WatchOutcomes) {
    const struct {
        const char* mode;
        bool publishes; // else the game ends by itself
        PageEvent expected;
    } cases[] = {
        {"status 0", true, {"Game.OnRun", {}}},
        {"status 259", true, {"Game.OnStartError", {"259"}}},
        {"status -5", true, {"Game.OnStartError", {"-5"}}},
        {"exit 0", false, {"Game.OnRun", {}}},
        {"exit 5", false, {"Game.OnStartError", {"5"}}},
        {"crash", false, {"Game.OnStartError", {"-1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        dialog.events.clear();
        ASSERT_TRUE(functor->Run(u"", u"", u""));
        // Waiting for the object or for the end gives the single tick below a verdict to read.
        if (c.publishes)
            ASSERT_TRUE(WaitForStatusObject());
        else
            AwaitEnd();
        EXPECT_EQ(Tick(), std::vector<PageEvent>{c.expected});
        EXPECT_FALSE(functor->IsWatching());
        EXPECT_FALSE(timers.IsScheduled(GameView::kWatchTimerId));
        // A game that published its status may still be running; it is ended so that it does not
        // meet the next case.
        GameProcessHandle().Terminate(1);
    }
}

TEST_F(GameStart, AStatusObjectWithoutASizeKeepsTheWatchGoing) {
    Mode("sized 0");
    ASSERT_TRUE(functor->Run(u"", u"", u""));
    ASSERT_TRUE(WaitForFile(dir / "bin/RAdizo.stage1"));
    EXPECT_TRUE(Tick().empty());
    EXPECT_TRUE(functor->IsWatching());
    dir.write("bin/RAdizo.go", "");
    ASSERT_TRUE(WaitForFile(dir / "bin/RAdizo.stage2"));
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnRun", {}}}));
}

// Run must discard the old object: its 0 would read as a successful start and the first tick would
// send Game.OnRun. The hanging game publishes nothing, so the verdict is the exit code 7 given to
// Terminate.
TEST_F(GameStart, AStatusLeftByAnEarlierGameIsNotTakenForThisStart) {
    {
        std::error_code error;
        platform::SharedMemory stale =
            platform::SharedMemory::Create(GameFunctor::kStartStatusName, sizeof(std::int32_t), error);
        ASSERT_TRUE(stale);
        const std::int32_t zero = 0;
        std::memcpy(stale.data(), &zero, sizeof zero);
    }
    Mode("hang");
    ASSERT_TRUE(functor->Run(u"", u"", u""));
    EXPECT_TRUE(Tick().empty());
    EXPECT_TRUE(functor->IsWatching());
    GameProcessHandle().Terminate(7);
    AwaitEnd();
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnStartError", {"7"}}}));
}

TEST_F(GameStart, AStatusObjectOfAnotherUserIsWaitedForLikeAMissingOne) {
    Mode("hang");
    ASSERT_TRUE(functor->Run(u"", u"", u""));
    // Root may put an object of someone else under the name: it is not the game's, and not yet its verdict.
    const fs::path object = dir / "run" / GameFunctor::kStartStatusName;
    // Written after Run, which discards an earlier object. Four zero bytes are a status of 0, so a
    // watch that ignored the owner would report a successful start.
    dir.write(object.lexically_relative(dir.path()), std::string(4, '\0'));
    // Giving a file to another user takes root, so without it the test stops here.
    ASSERT_EQ(::chown(object.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(Tick().empty());
    EXPECT_TRUE(functor->IsWatching());
    GameProcessHandle().Terminate(7);
    AwaitEnd();
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnStartError", {"7"}}}));
}

// Refused means false, no further event and the first process left in place. The tick that reports
// exit code 3 ends the watch, and then Run starts a new game.
TEST_F(GameStart, ASecondPlayDuringTheWatchIsRefusedSilently) {
    Mode("hang");
    ASSERT_TRUE(functor->Run(u"", u"", u""));
    const pid_t first = GameProcessId();
    EXPECT_FALSE(functor->Run(u"", u"", u""));
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Game.OnPreRun"}));
    EXPECT_EQ(GameProcessId(), first);
    GameProcessHandle().Terminate(3);
    AwaitEnd();
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnStartError", {"3"}}}));
    Mode("exit 0");
    EXPECT_TRUE(functor->Run(u"", u"", u""));
    EXPECT_NE(GameProcessId(), first);
}

// The failure is known inside Run, so the page hears -2 at once, with no Game.OnPreRun before it
// and no watch timer.
TEST_F(GameStart, AGameThatCannotStartIsReportedAndNotWatched) {
    fs::remove(dir / "bin/RAdizo.exe");
    EXPECT_FALSE(functor->Run(u"player", u"pw", u""));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Game.OnStartError", {"-2"}}}));
    EXPECT_FALSE(functor->IsWatching());
    EXPECT_FALSE(timers.IsScheduled(GameView::kWatchTimerId));
}

// Copying fills gaps only: data.txt is in both folders and keeps the text from ePay, while
// added.txt is brought over. The updater has to arrive executable and run inside ePay.
TEST_F(GameStart, TheShopUpdaterGetsTheMissingFilesAndRuns) {
    dir.write("bin/ePay_original/data.txt", "new");
    dir.write("bin/ePay_original/added.txt", "added");
    fs::copy_file(SHOP_UPDATER_STANDIN, dir / "bin/ePay_original/autoupdate.exe");
    dir.write("bin/ePay/data.txt", "kept");
    EXPECT_TRUE(functor->RunEPayUpdate());
    // Ready has been reported by the time the call returns, while the updater may still be
    // starting, so its record is waited for below.
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Game.OnReady", {"0"}}}));
    EXPECT_EQ(TempDir::read(dir / "bin/ePay/data.txt"), "kept");
    EXPECT_EQ(TempDir::read(dir / "bin/ePay/added.txt"), "added");
    EXPECT_NE(fs::status(dir / "bin/ePay/autoupdate.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    ASSERT_TRUE(WaitForFile(dir / "bin/ePay/autoupdate.record"));
    const std::vector<std::string> record = Lines(dir / "bin/ePay/autoupdate.record");
    EXPECT_EQ(WithPrefix(record, "arg=").size(), 4u);
    EXPECT_TRUE(Has(record, "arg=autoupdate.xml"));
    EXPECT_TRUE(Has(record, "cwd=" + fs::canonical(dir / "bin/ePay").string()));
}

TEST_F(GameStart, TheShopUpdaterRoadReportsReadyWhateverFails) {
    // No source folder: nothing is copied or started, the page still hears "ready".
    EXPECT_TRUE(functor->RunEPayUpdate());
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Game.OnReady"}));
}

// Stands outside the fixture, which would set the XDG_RUNTIME_DIR that must be absent here. The -5
// reaching the page shows that launcher and game settled on the same folder.
TEST(GameStartBesideAnotherUser, TheGameMeetsTheLauncherInTheFolderTheLauncherMadeForItself) {
    // No XDG_RUNTIME_DIR, and "/tmp/launcher-<uid>" taken first by another user.
    // The build folder may itself lie below /tmp, which the body no longer sees: the program is read first.
    const std::string gameProgram = TempDir::read(GAME_STANDIN);
    ASSERT_FALSE(gameProgram.empty());
    const bool ran = testing_support::RunBesideAnotherUsersRuntimeFolder([&](const std::string& taken) {
        // The step lives on this thread, the only one that sees the private /tmp: the UI thread meanwhile.
        UiThread::Detach();
        TempDir dir;
        fs::create_directories(dir / "bin");
        dir.write("bin/RAdizo.exe", gameProgram);
        fs::permissions(dir / "bin/RAdizo.exe", fs::perms::owner_all);
        dir.write("bin/RAdizo.mode", "status -5\n");
        fs::current_path(dir / "bin"); // this thread's own
        GameCommandLine::ForgetLogin();
        ProgressiveDownloadMode() = false;
        ManualTimers timers;
        RecordingDialog dialog;
        Strong<GameView> view = GameView::Create(&dialog);
        Strong<GameFunctor> functor = GameFunctor::Create(view, GameVersionFacts{});
        ASSERT_TRUE(functor->Run(u"", u"", u""));
        EXPECT_TRUE(WaitForStatusObject());
        timers.Fire(GameView::kWatchTimerId, GameFunctor::kWatchPeriodMs);
        EXPECT_EQ(dialog.events,
                  (std::vector<PageEvent>{{"Game.OnPreRun", {}}, {"Game.OnStartError", {"-5"}}}));
        // The handle outlives the body, so the game is ended, awaited and dropped while the
        // private /tmp is still in view.
        GameProcessHandle().Terminate(1);
        GameProcessHandle().Wait(std::chrono::seconds(20));
        GameProcessHandle() = platform::Process();
        EXPECT_EQ(::access(taken.c_str(), F_OK), 0) << "the other user's folder is left alone";
    });
    // The thread the body ran on is done with, so its place as UI thread is given up before later
    // tests.
    UiThread::Detach();
    ASSERT_TRUE(ran) << "a /tmp of the test's own needs root";
}

} // namespace
