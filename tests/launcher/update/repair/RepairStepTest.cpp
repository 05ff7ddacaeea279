/*
 * Runs the repair step as its page sees it: a recording dialog collects the events, and timer
 * ticks fired by hand bring them there while the walk works on its own thread. Damaged files are
 * added first, because the version model is built from them when the step is made; then the step
 * is started, its thread joined and a tick given. Tests with a locked file tick until the question
 * shows and answer it by page commands. The last tests take the report alone, with one thread
 * asking and another answering.
 */
#include "launcher/update/repair/RepairStep.h"

#include "../CheckFakes.h"
#include "RepairFixture.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "platform/FileLock.h"
#include "support/PlayerRights.h"
#include "support/ReportCapture.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using repair_test::RepairFixture;
using repair_test::Wide;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;

// The longest wait for the walk's end or for a question to show, so that a hang there ends as a
// failed test.
constexpr auto kThreadEnd = std::chrono::seconds(30);

// The two modes, the version loader and the loaded model live outside the fixture, so its
// destructor puts them back for the next test. Steps are local to the tests and go before the
// dialog whose address they were given.
struct RepairStepTest : RepairFixture {
    RepairStepTest() {
        params = new AppParams;
        params->rootPath = Wide(root);
        params->patchesPath = Wide(patches);
        ProgressiveDownloadMode() = false;
        MinimumCheckMode() = false;
        // The qualified name is needed, as the fixture's own LoadModel would hide the function.
        SetGameVersionLoader(&check_test::LoadModel);
    }
    ~RepairStepTest() override {
        ProgressiveDownloadMode() = false;
        MinimumCheckMode() = false;
        SetGameVersionLoader(nullptr);
        check_test::LoadedModel() = nullptr;
    }

    // The installed version file: it records the fresh copy of every damaged file.
    void LoadModel() {
        // Tests that loop make a step per case, so each call builds a new model from `recorded`
        // and then resets the version in the params.
        Strong<check_test::FakeGameVersion> model(new check_test::FakeGameVersion);
        Game::GameFolder& folder = model->AddFolder("");
        for (const auto& [name, bytes] : recorded)
            model->AddRecord(folder, name, bytes);
        check_test::LoadedModel() = model.Get();
        params->ResetGameVersion();
    }

    // Damaged files must be added before this call: the version model is a copy of the list as it
    // stands now.
    NewStep Make() {
        MakePatch();
        LoadModel();
        return MakeRepairStep(StepContext{&dialog, params}, patch);
    }
    // Made and started as the repair container does; the state alone then holds the functor.
    NewStep Begin() {
        NewStep step = Make();
        // EXPECT with an `if`, since an ASSERT cannot be used in a function that returns a value.
        // A step without a state is handed back unstarted.
        EXPECT_TRUE(step.state);
        if (step.state) {
            EXPECT_TRUE(step.start());
            step.start = nullptr;
        }
        return step;
    }
    // The casts are unchecked, so the step must come from MakeRepairStep and have a state. The
    // pointer owns nothing and is good only while that state lives.
    static RepairFunctor* FunctorOf(const NewStep& step) {
        return static_cast<RepairFunctor*>(static_cast<RepairState*>(step.state.Get())->GetFunctor());
    }
    // Waits for the walk and gives the page one tick.
    void RunToEnd(const NewStep& step) {
        // Joined first, so that the result is there when the tick comes. The one tick then sends
        // the newest progress and the result, which makes the list of events predictable. A failed
        // ASSERT leaves this method, not the test.
        ASSERT_TRUE(FunctorOf(step)->JoinThread(kThreadEnd));
        timers.Fire(TimerId::kRepair, 500);
    }
    // Ticks until the page has been asked about a locked file.
    bool WaitForQuestion() {
        // The walk asks on its own thread, but the question gets to the dialog on a tick, so the
        // loop has to tick as well as look. It returns on the tick that brought the question, and
        // callers read it as the last event.
        const auto deadline = std::chrono::steady_clock::now() + kThreadEnd;
        while (std::chrono::steady_clock::now() < deadline) {
            timers.Fire(TimerId::kRepair, 500);
            for (const PageEvent& event : dialog.events) {
                if (event.name == "Repair.OnLockedFile")
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }
    // The lock lasts as long as the returned object, so the caller has to keep it. The test's own
    // process holds it, where HoldLock uses another program.
    platform::FileLock Lock(const std::string& relative) {
        std::error_code error;
        platform::FileLock held = platform::FileLock::Acquire((dir / "game" / relative).string(), error);
        EXPECT_TRUE(held) << error.message();
        return held;
    }

    ManualTimers timers;
    RecordingDialog dialog;
    Strong<AppParams> params;
};

// For three entries the walk reports 0, 33 and 66 (2 * 100 / 3), but it is over before the tick,
// so the page hears 66 alone. Success lists four fields per entry: name, fresh size, code and
// index. "fresh bb" of the second entry gives 8, 0 and 1.
TEST_F(RepairStepTest, ASuccessfulRepairSendsTheLastProgressAndTheEntriesReplaced) {
    AddDamaged("Data\\a.pak", "fresh a", "damaged a", 4);
    AddDamaged("Data\\b.pak", "fresh bb", std::nullopt, 3);
    AddDamaged("Data\\c.pak", "fresh ccc", "damaged c", 5);
    NewStep step = Begin();
    EXPECT_EQ(step.state->GetId(), StateId::kNone);
    EXPECT_TRUE(timers.IsScheduled(TimerId::kRepair));
    EXPECT_EQ(timers.periods[TimerId::kRepair], 500u);
    RunToEnd(step);
    EXPECT_EQ(
        dialog.events,
        (std::vector<PageEvent>{
            {"Repair.OnApply", {}},
            {"Repair.OnProgress", {"66"}},
            {"Repair.OnSuccess",
             {"Data\\a.pak", "7", "0", "0", "Data\\b.pak", "8", "0", "1", "Data\\c.pak", "9", "0", "2"}},
        }));
    // The result ends the timer, so a further tick adds no event, and the functor refuses a second
    // start.
    EXPECT_FALSE(timers.IsScheduled(TimerId::kRepair));
    timers.Fire(TimerId::kRepair, 500);
    EXPECT_EQ(dialog.events.size(), 3u);
    EXPECT_FALSE(FunctorOf(step)->Start());
}

// The installed version file decides what a fresh copy must be: a rip carrying other bytes for a data
// file and for a program gets no success, and the page sees the entries that were not replaced.
TEST_F(RepairStepTest, ARipWithOtherBytesFailsAndListsTheFile) {
    // The page is told 11, the length of "signed core" in the list, not the 12 bytes that were
    // downloaded. The walk ends at this first entry, so the progress stays at 0 and both entries
    // keep their codes.
    AddDamaged("Data/Core.dat", "signed core", "installed core", 4, std::string("hostile core"));
    AddDamaged("bin/Upkeeper.exe", "signed applier", "installed applier", 5, std::string("#!/bin/sh\nid\n"));
    NewStep step = Begin();
    RunToEnd(step);
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{
                                 {"Repair.OnApply", {}},
                                 {"Repair.OnProgress", {"0"}},
                                 {"Repair.OnFail",
                                  {"0", "Data/Core.dat", "11", "4", "0", "bin/Upkeeper.exe", "14", "5", "1"}},
                             }));
    EXPECT_EQ(Installed("Data/Core.dat"), "installed core");
    EXPECT_EQ(Installed("bin/Upkeeper.exe"), "installed applier");
    // The refused copies are deleted with the rest of the download, so a new repair cannot meet
    // them again.
    EXPECT_FALSE(fs::exists(dir / "game/Patches/Rip"));
}

TEST_F(RepairStepTest, FailuresReachThePageAsItsCodes) {
    struct Case {
        const char* what;
        std::function<void(RepairStepTest&)> arrange;
        // The first field expected in Repair.OnFail.
        std::string pageCode;
    };
    const Case cases[] = {
        {"too little space", [](RepairStepTest& t) { t.space.Set(10); }, "1"},
        {"unmeasurable space", [](RepairStepTest& t) { t.space.Set(std::nullopt); }, "1"},
        // An empty file where a folder stands cannot be made.
        {"empty target not made",
         [](RepairStepTest& t) { fs::create_directories(t.dir / "game/Data/b.pak"); }, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset gives back plenty of space, so `arrange` has to run after it. The dialog is no
        // part of Reset and is emptied by hand.
        Reset();
        dialog.events.clear();
        AddDamaged("Data/a.pak", "fresh a", "damaged a");
        AddDamaged("Data/b.pak", "", std::nullopt, 3);
        c.arrange(*this);
        // The space cases keep a.pak locked: 10 free bytes are too few for its 7, which need more
        // than 14, and the lack of space is reported without a question. The last case lets the
        // lock go, since the walk must get past a.pak to fail at b.pak.
        platform::FileLock held = Lock("Data/a.pak");
        if (c.pageCode == "0")
            held = platform::FileLock();
        NewStep step = Begin();
        RunToEnd(step);
        ASSERT_EQ(dialog.events.size(), 3u);
        EXPECT_EQ(dialog.events[2].name, "Repair.OnFail");
        // The code and two entries of four fields each: 1 + 2 * 4 = 9.
        ASSERT_EQ(dialog.events[2].data.size(), 9u);
        EXPECT_EQ(dialog.events[2].data[0], c.pageCode);
        EXPECT_EQ(dialog.events[2].data[1], "Data/a.pak");
    }
}

// No other program is to blame for a folder of another user: the page hears which file cannot be
// written, and is never asked to have programs closed.
TEST_F(RepairStepTest, AFileWhoseFolderIsAnotherUsersFailsWithThreeAndItsName) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    AddDamaged("Data/Packs/b.pak", "fresh b", "damaged b");
    // Taken after the files are written, and declared before the step so that it lasts until the
    // step is gone.
    testing_support::PlayerRights player;
    if (!player.active())
        GTEST_SKIP() << "playing a player's account needs root";
    ASSERT_TRUE(testing_support::GiveToOtherUser(dir / "game/Data/Packs"));
    NewStep step = Begin();
    RunToEnd(step);
    // With code 3 the full path of the file stands between the code and the entries, which keep
    // their names as listed. The progress of b.pak, 1 * 100 / 2 = 50, went out before writing it
    // failed.
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{
                                 {"Repair.OnApply", {}},
                                 {"Repair.OnProgress", {"50"}},
                                 {"Repair.OnFail",
                                  {"3", root + "Data/Packs/b.pak", "Data/a.pak", "7", "0", "0",
                                   "Data/Packs/b.pak", "7", "4", "1"}},
                             }));
    EXPECT_EQ(Installed("Data/a.pak"), "fresh a");
    EXPECT_EQ(Installed("Data/Packs/b.pak"), "damaged b");
}

TEST_F(RepairStepTest, ALockedFileIsPutToThePageAndGivingUpFailsWithTwo) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    AddDamaged("Data/locked.pak", "fresh locked", "held");
    testing_support::StandIn held = repair_test::HoldLock(dir / "game/Data/locked.pak");
    NewStep step = Begin();
    ASSERT_TRUE(WaitForQuestion());
    // A reference into the list of events: it has to be read before another tick adds to the list
    // and may move it.
    const PageEvent& question = dialog.events.back();
    EXPECT_EQ(question.data,
              (std::vector<std::string>{std::string(patch->SourceOf("Data/locked.pak").c_str()),
                                        root + "Data/locked.pak"}));
    // The walk is blocked in its question, so the answer must come before RunToEnd joins it. True
    // means that the step took the command.
    EXPECT_TRUE(step.state->HandleMessage(PageCommand::kRepairGiveUp, u""));
    RunToEnd(step);
    EXPECT_EQ(dialog.events.back().name, "Repair.OnFail");
    // a.pak was replaced before the question and shows 0; the locked file keeps its 4.
    EXPECT_EQ(dialog.events.back().data, (std::vector<std::string>{"2", "Data/a.pak", "7", "0", "0",
                                                                   "Data/locked.pak", "12", "4", "1"}));
    EXPECT_EQ(Installed("Data/locked.pak"), "held");
}

TEST_F(RepairStepTest, RetryAfterTheLockIsGoneReplacesTheFile) {
    AddDamaged("Data/locked.pak", "fresh locked", "held");
    AddDamaged("Data/b.pak", "fresh b", "damaged b");
    testing_support::StandIn held = repair_test::HoldLock(dir / "game/Data/locked.pak");
    NewStep step = Begin();
    ASSERT_TRUE(WaitForQuestion());
    // The holder must be gone before the retry is sent, or the walk could meet the lock again and
    // ask once more with nobody to answer. The locked file is the first entry, so b.pak shows that
    // the walk goes on after it.
    held.Stop();
    EXPECT_TRUE(step.state->HandleMessage(PageCommand::kRepairRetry, u""));
    RunToEnd(step);
    EXPECT_EQ(dialog.events.back().name, "Repair.OnSuccess");
    EXPECT_EQ(Installed("Data/locked.pak"), "fresh locked");
    EXPECT_EQ(Installed("Data/b.pak"), "fresh b");
}

TEST_F(RepairStepTest, AnswersWithoutAQuestionChangeNothing) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    NewStep step = Begin();
    // The step takes both commands even with nothing to answer. The numbers in the second loop are
    // none of its commands and come back false.
    for (int command : {PageCommand::kRepairGiveUp, PageCommand::kRepairRetry})
        EXPECT_TRUE(step.state->HandleMessage(command, u""));
    for (int command : {6000, 1002, 80})
        EXPECT_FALSE(step.state->HandleMessage(command, u""));
    RunToEnd(step);
    EXPECT_EQ(dialog.events.back().name, "Repair.OnSuccess");
}

TEST_F(RepairStepTest, LeavingDuringTheQuestionStopsTheWalkAndKeepsTheDownloads) {
    testing_support::ReportCapture reports;
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    AddDamaged("Data/locked.pak", "fresh locked", "held");
    AddDamaged("Data/c.pak", "fresh c", "damaged c");
    // Never let go in this test, so only the end of the step can free the walk from its question.
    platform::FileLock held = Lock("Data/locked.pak");
    {
        NewStep step = Begin();
        ASSERT_TRUE(WaitForQuestion());
        const std::size_t sent = dialog.events.size();
        // The page moves on: the step goes with its functor.
        step = NewStep{};
        timers.Fire(TimerId::kRepair, 500);
        EXPECT_EQ(dialog.events.size(), sent);
    }
    // The walk has ended, not been left running: only the test holds the patch.
    EXPECT_EQ(patch->GetStrongCount(), 1);
    EXPECT_FALSE(reports.contains("worker thread did not stop in time and was left running"));
    EXPECT_EQ(Installed("Data/locked.pak"), "held");
    EXPECT_EQ(Installed("Data/c.pak"), "damaged c");
    // Giving up would have deleted this download. A repair that is left keeps it, though the walk
    // never came to this entry.
    EXPECT_EQ(repair_test::TempDir::read(dir / "game/Patches/Rip/Data/c.pak"), "fresh c");
}

// The two files go when three things hold together: progressive mode is on, the minimum check is
// off and the repair succeeds. Each of the other cases changes just one of them.
TEST_F(RepairStepTest, ASuccessInTheProgressiveInstallationDeletesItsTwoFiles) {
    struct Case {
        const char* what;
        bool progressive;
        bool minimum;
        bool fails;
        bool deleted;
    };
    const Case cases[] = {
        {"progressive", true, false, false, true},
        {"progressive, minimum check", true, true, false, false},
        {"full installation", false, false, false, false},
        {"progressive, failed", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        dialog.events.clear();
        dir.write("game/data/Packs/main.xml", "packs");
        dir.write("game/bin/PlayhallLight/PlayhallKorvel.ini", "client");
        AddDamaged("Data/a.pak", "fresh a", "damaged a");
        if (c.fails)
            space.Set(0);
        // With no space free, the locked file fails the walk without a question, so this case too
        // runs to its end unanswered.
        platform::FileLock held = c.fails ? Lock("Data/a.pak") : platform::FileLock();
        ProgressiveDownloadMode() = c.progressive;
        MinimumCheckMode() = c.minimum;
        NewStep step = Begin();
        RunToEnd(step);
        EXPECT_EQ(dialog.events.back().name, c.fails ? "Repair.OnFail" : "Repair.OnSuccess");
        EXPECT_EQ(fs::exists(dir / "game/data/Packs/main.xml"), !c.deleted);
        EXPECT_EQ(fs::exists(dir / "game/bin/PlayhallLight/PlayhallKorvel.ini"), !c.deleted);
    }
}

// Counts the page's calls without telling them apart. It overrides nothing that schedules, so a
// functor with this view gets no timer.
class NoTimerView final : public IRepairView {
public:
    void OnApply() override { ++events; }
    void OnProgress(int) override { ++events; }
    void OnSuccess(const Rip&) override { ++events; }
    void OnFail(int, const Rip&, const nstl::wstring&) override { ++events; }
    void OnLockedFile(const nstl::wstring&, const nstl::wstring&) override { ++events; }
    int events = 0;
};

// A null patch gives a step without a state, and a null view or null params give no functor. With
// all three the functor exists, but its start is refused before the page hears anything or a file
// is touched.
TEST_F(RepairStepTest, NoStepWithoutAPatchAndNoStartWithoutATimer) {
    AddDamaged("Data/a.pak", "fresh a", "damaged a");
    MakePatch();
    EXPECT_FALSE(MakeRepairStep(StepContext{&dialog, params}, nullptr).state);
    EXPECT_FALSE(RepairFunctor::Create(nullptr, params, patch));
    Strong<NoTimerView> view(new NoTimerView);
    EXPECT_FALSE(RepairFunctor::Create(view, nullptr, patch));
    Strong<RepairFunctor> functor = RepairFunctor::Create(view, params, patch);
    ASSERT_TRUE(functor);
    EXPECT_FALSE(functor->Start());
    EXPECT_EQ(view->events, 0);
    EXPECT_EQ(Installed("Data/a.pak"), "damaged a");
}

} // namespace

namespace {

// Asks on a thread of its own, as the walk does, and waits until the report shows the question.
struct Question {
    // The asking thread uses the report by reference, so the report must outlive the question. The
    // tests declare it first for that.
    Question(RepairReport& report, const char16_t* name) : report(report) {
        // Without std::launch::async the call could be put off until get(), and the question would
        // never show in the loop below.
        answer = std::async(std::launch::async, [&report, name] { return report.AskLockedFile(name, name); });
        const auto deadline = std::chrono::steady_clock::now() + kThreadEnd;
        RepairReport::Snapshot seen;
        while (std::chrono::steady_clock::now() < deadline) {
            if (report.Take(seen) && seen.state == RepairReport::kAsking)
                return;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no question";
    }
    RepairReport& report;
    // The future of std::async waits for its thread when destroyed, so the question has to be
    // answered, or its report closed, before it leaves its scope.
    std::future<int> answer;
};

TEST(RepairReportTest, OnlyAPendingQuestionTakesAnAnswer) {
    RepairReport report(u"../", false);
    // Answers before the question are not kept for it.
    report.Answer(RepairReport::kRetry);
    Question question(report, u"a");
    // The first answer settles the question. The retry after it finds nothing pending and is
    // dropped, so get() gives kGiveUp.
    report.Answer(RepairReport::kGiveUp);
    report.Answer(RepairReport::kRetry);
    EXPECT_EQ(question.answer.get(), RepairReport::kGiveUp);
    Question again(report, u"b");
    report.Answer(RepairReport::kRetry);
    EXPECT_EQ(again.answer.get(), RepairReport::kRetry);
    RepairReport::Snapshot seen;
    // Back at work once answered.
    report.OnProgress(50);
    // Take hands out a change once: the progress is news to the first call, and the second finds
    // nothing new.
    ASSERT_TRUE(report.Take(seen));
    EXPECT_EQ(seen.state, RepairReport::kWorking);
    EXPECT_FALSE(report.Take(seen));
}

TEST(RepairReportTest, ASecondQuestionAtOnceIsALogicErrorAndGivenUp) {
    testing_support::ReportCapture reports;
    RepairReport report(u"../", false);
    Question first(report, u"a");
    // Asked on the test's own thread, so it has to return at once; waiting here would block the
    // line that answers the first question. That question stays pending and still takes its retry.
    EXPECT_EQ(report.AskLockedFile(u"b", u"b"), RepairReport::kGiveUp);
    EXPECT_TRUE(reports.contains("internal logic error"));
    report.Answer(RepairReport::kRetry);
    EXPECT_EQ(first.answer.get(), RepairReport::kRetry);
}

TEST(RepairReportTest, AClosedReportGivesUpThePendingQuestionAndEveryLaterOne) {
    RepairReport report(u"../", false);
    Question pending(report, u"a");
    // Closing wakes the waiting thread with kGiveUp. The later question is asked on this thread
    // and must come back without waiting.
    report.Close();
    EXPECT_EQ(pending.answer.get(), RepairReport::kGiveUp);
    EXPECT_EQ(report.AskLockedFile(u"b", u"b"), RepairReport::kGiveUp);
}

} // namespace
