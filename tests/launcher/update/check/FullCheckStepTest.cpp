/*
 * Tests the full check step from the page's side: which events it gets, with which strings, and
 * what is kept for the repair. A thread checks the files and reports to the functor, and a 500 ms
 * tick turns the state reached so far into events, so several reports can end up as one. A
 * finished check sends success, a list of damaged files or a system error, while the exit command
 * ends it with no final event. Most tests use RunToEnd, which joins the thread before its single
 * tick; the exit test steers the running check through the model's onFolders hook.
 */
#include "launcher/update/check/FullCheckStep.h"

#include "../CheckFakes.h"
#include "launcher/step/StepIds.h"

#include <dlfcn.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <new>
#include <thread>

namespace {

using check_test::Begin;
using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;
namespace fs = std::filesystem;

constexpr auto kThreadEnd = std::chrono::seconds(30);

struct FullCheckStepFixture : ::testing::Test, CheckEnvironment {
    FullCheckStepFixture() : model(UseModel()) {}

    NewStep Make() { return MakeFullCheckStep(StepContext{&dialog, params}, u" "); }
    // Gives null once the exit command has let the functor go, so callers past that point must not
    // follow the pointer.
    static IFullCheckFunctor* FunctorOf(const NewStep& step) {
        return static_cast<FullCheckState*>(step.state.Get())->GetFunctor();
    }
    // Starts the step, waits for its check and gives the page one tick.
    NewStep RunToEnd() {
        NewStep step = Make();
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // step, so a missing state is noted here and handed back for the caller to deal with.
        EXPECT_TRUE(step.state);
        if (!step.state)
            return step;
        EXPECT_TRUE(Begin(step));
        EXPECT_TRUE(FunctorOf(step)->JoinThread(kThreadEnd));
        timers.Fire(TimerId::kFullCheck, 500);
        return step;
    }

    ManualTimers timers;
    RecordingDialog dialog;
    Strong<FakeGameVersion> model;
};

TEST_F(FullCheckStepFixture, AnIntactInstallationEndsWithOneHundredAndSuccessInOneTick) {
    Game::GameFolder& data = model->AddFolder("Data\\");
    for (int i = 0; i < 12; ++i)
        Install(*model, data, "Data/f" + std::to_string(i), "f" + std::to_string(i), std::string(i + 1, 'z'));
    NewStep step = RunToEnd();
    EXPECT_EQ(step.state->GetId(), StateId::kFullCheck);
    // The tick that sent the final event has also removed the timer.
    EXPECT_EQ(timers.periods.count(TimerId::kFullCheck), 0u);
    // Twelve records were checked before the tick, but the page gets one progress event with the
    // largest share, followed by the outcome in the same tick.
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"FullCheck.OnStart", {}},
                                                     {"FullCheck.OnProgress", {"100"}},
                                                     {"FullCheck.OnSuccess", {}}}));
    EXPECT_EQ(FunctorOf(step)->GetRip(), nullptr);
    timers.Fire(TimerId::kFullCheck, 500);
    EXPECT_EQ(dialog.events.size(), 3u);
    // Started once.
    EXPECT_FALSE(FunctorOf(step)->Start());
}

TEST_F(FullCheckStepFixture, TwoDamagedFilesGiveEightStrings) {
    Game::GameFolder& data = model->AddFolder("Data\\");
    // The record has 10 bytes and the file 9, which gives code 4; c.dat below has a record but no
    // file, which gives code 3.
    InstallDamaged(*model, data, "Data/a.dat", "a.dat", "recorded a", "changed a");
    Install(*model, data, "Data/b.dat", "b.dat", "intact");
    model->AddRecord(data, "c.dat", "recorded c");
    NewStep step = RunToEnd();
    ASSERT_EQ(dialog.events.size(), 3u);
    EXPECT_EQ(dialog.events[1], (PageEvent{"FullCheck.OnProgress", {"100"}}));
    const PageEvent& complete = dialog.events[2];
    EXPECT_EQ(complete.name, "FullCheck.OnComplete");
    // Each file takes four strings: name, recorded size, code and index. Two damaged files make 2
    // x 4 = 8, and the intact b.dat adds nothing.
    ASSERT_EQ(complete.data.size(), 8u);
    // The order is the order the checks ended in; the indexes count from 0 in that order.
    EXPECT_EQ(complete.data[3], "0");
    EXPECT_EQ(complete.data[7], "1");
    std::vector<std::vector<std::string>> entries{{complete.data[0], complete.data[1], complete.data[2]},
                                                  {complete.data[4], complete.data[5], complete.data[6]}};
    // The workers may finish in either order, so the entries are sorted before the comparison; the
    // indexes were compared above because they follow the list and not the file.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::vector<std::string>>{{"Data\\a.dat", "10", "4"},
                                                              {"Data\\c.dat", "10", "3"}}));
    Strong<Rip> rip = FunctorOf(step)->GetRip();
    ASSERT_TRUE(rip);
    EXPECT_EQ(rip->files.size(), 2u);
}

TEST_F(FullCheckStepFixture, ProgressNeverGoesBack) {
    // The workers' reports may arrive out of order; the page is shown the largest share seen.
    NewStep step = Make();
    ASSERT_TRUE(Begin(step));
    ASSERT_TRUE(FunctorOf(step)->JoinThread(kThreadEnd));
    // The model has no folders, so the check itself reports no share. The 70 and 40 given here are
    // the only ones, and the later, smaller one must not replace the first.
    FunctorOf(step)->OnProgress(70);
    FunctorOf(step)->OnProgress(40);
    timers.Fire(TimerId::kFullCheck, 500);
    EXPECT_EQ(dialog.events,
              (std::vector<PageEvent>{
                  {"FullCheck.OnStart", {}}, {"FullCheck.OnProgress", {"70"}}, {"FullCheck.OnSuccess", {}}}));
}

TEST_F(FullCheckStepFixture, WithoutAModelThePageIsToldAndThereIsNoStep) {
    check_test::LoadedModel() = nullptr;
    params->ResetGameVersion();
    EXPECT_FALSE(Make().state);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FullCheck.OnFailGameVersion"});
    EXPECT_FALSE(CreateFullCheckFunctor(nullptr, params));
}

TEST_F(FullCheckStepFixture, TheExitCommandStopsTheCheckWithoutAFinalEvent) {
    Game::GameFolder& data = model->AddFolder("Data\\");
    for (int i = 0; i < 20; ++i)
        Install(*model, data, "Data/f" + std::to_string(i), "f" + std::to_string(i), "content");
    confirmed = true;
    // The check holds at its first look at the folders until the exit command has set the stop flag.
    std::promise<void> inCheck;
    // The promise can be set only once, so this hook serves a single look at the folders. It spins
    // on the stop flag, which keeps the check from finishing before the command arrives.
    model->onFolders = [&] {
        inCheck.set_value();
        while (!FullCheckStopFlag().load())
            std::this_thread::yield();
    };
    NewStep step = Make();
    ASSERT_TRUE(Begin(step));
    // Sending the command only after this wait makes sure that it meets a check already under way.
    inCheck.get_future().wait();
    // The answer is false although the command takes effect: the flag is set and the functor is
    // gone when the call returns.
    EXPECT_FALSE(step.state->HandleMessage(1002, u" "));
    EXPECT_TRUE(FullCheckStopFlag().load());
    EXPECT_EQ(FunctorOf(step), nullptr);
    // Letting the functor go has ended the check.
    EXPECT_FALSE(confirmed.GetBool());
    // A tick that comes after the exit finds nothing to report.
    timers.Fire(TimerId::kFullCheck, 500);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"FullCheck.OnStart"});
    // With the functor already gone, a second exit command and command 60 also just return false.
    EXPECT_FALSE(step.state->HandleMessage(1002, u" "));
    EXPECT_FALSE(step.state->HandleMessage(60, u" "));
}

TEST_F(FullCheckStepFixture, ADamagedLoadedModuleIsListedAndHandedOnToTheRepair) {
    fs::create_directories(dir / "bin");
    const fs::path module = dir / "bin/CheckModule.so";
    fs::copy_file(CHECK_MODULE, module);
    // Loading the copy keeps it mapped while the check reads the same file, as with a module the
    // running program uses.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    model->AddRecord(model->AddFolder("bin\\"), "CheckModule.so", "another build");
    NewStep step = RunToEnd();
    ASSERT_EQ(dialog.events.size(), 3u);
    // 13 is the length of the recorded "another build", not the size of the module on disk; 4 is
    // the code and 0 the index of the only entry.
    EXPECT_EQ(dialog.events[2], (PageEvent{"FullCheck.OnComplete", {"bin\\CheckModule.so", "13", "4", "0"}}));
    Strong<Rip> rip = FunctorOf(step)->GetRip();
    ASSERT_TRUE(rip);
    EXPECT_EQ(rip->files.size(), 1u);
    dlclose(handle);
}

TEST_F(FullCheckStepFixture, ACheckThatBreaksDownIsASystemErrorAndNotHandedOn) {
    Game::GameFolder& data = model->AddFolder("Data\\");
    for (int i = 0; i < 10; ++i)
        InstallDamaged(*model, data, "Data/d" + std::to_string(i), "d" + std::to_string(i), "recorded",
                       "disk");
    // Throws at the look at the folders, so none of the ten damaged files gets listed. The page is
    // told of a system error with share 0, and GetRip stays null so that the repair does not start
    // from an incomplete list.
    model->onFolders = [] { throw std::bad_alloc(); };
    NewStep step = RunToEnd();
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"FullCheck.OnStart", {}},
                                                     {"FullCheck.OnProgress", {"0"}},
                                                     {"FullCheck.OnSystemCrash", {}}}));
    EXPECT_EQ(FunctorOf(step)->GetRip(), nullptr);
}

} // namespace
