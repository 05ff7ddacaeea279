/*
 * Tests how commands travel through a tree of steps, and how a functor polls and starts a process.
 * MultiState offers a command to its children in key order until one takes it, while SingleState
 * forwards to its current child. ProbeState logs the offers and can change the tree in the middle
 * of one, and weak pointers show when a step is released. Runner drives RunFunctorBase with a
 * timer fired by hand and with real child processes.
 */
#include "StepFakes.h"
#include "launcher/step/IState.h"
#include "launcher/step/RunFunctorBase.h"
#include "launcher/step/StepIds.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using step_test::ManualTimers;

// A child that records the commands it was offered and takes those it is told to take.
class ProbeState : public IState {
public:
    ProbeState(std::string name, std::vector<std::string>& log, int id = -1)
        : name(std::move(name)), log(log), id(id) {}
    bool HandleMessage(int command, const nstl::wstring&) override {
        // The probes of a test share one log, so it shows the order across children and not just
        // the calls of one. It must outlive them.
        log.push_back(name);
        if (onMessage)
            onMessage();
        // Read after onMessage, which may have released the tree that owns this child. Whoever
        // dispatches has to hold the child until the call returns.
        return takes.count(command) != 0;
    }
    int GetId() override { return id; }

    std::string name;
    std::vector<std::string>& log;
    int id;
    std::set<int> takes;
    std::function<void()> onMessage;
};

// Hands the command straight to MultiState, so the order the tests see is that of the base class.
class Tree : public MultiState {
public:
    bool HandleMessage(int id, const nstl::wstring& text) override {
        return MultiState::HandleMessage(id, text);
    }
};

struct OrderCase {
    const char* title;
    std::vector<int> keysThatTake; // of children under keys 1, 2, 3
    bool answer;
    std::vector<std::string> asked;
};

class MultiStateOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MultiStateOrder, OffersTheCommandInKeyOrderUntilOneTakesIt) {
    const OrderCase& c = GetParam();
    std::vector<std::string> log;
    Strong<Tree> tree(new Tree);
    // Inserted out of order: the key, not the insertion, decides.
    for (int key : {3, 1, 2}) {
        Strong<ProbeState> child(new ProbeState("key" + std::to_string(key), log));
        for (int taker : c.keysThatTake)
            if (taker == key)
                child->takes.insert(42);
        tree->AddState(key, child);
    }
    EXPECT_EQ(tree->HandleMessage(42, u" "), c.answer);
    EXPECT_EQ(log, c.asked);
}

// The log ends with the child that took the command. In "lowest" keys 1 and 3 would both take it,
// but key 1 answers first and key 3 is never asked; with no taker all three are asked and the
// answer is false.
INSTANTIATE_TEST_SUITE_P(Cases, MultiStateOrder,
                         ::testing::Values(OrderCase{"none", {}, false, {"key1", "key2", "key3"}},
                                           OrderCase{"lowest", {1, 3}, true, {"key1"}},
                                           OrderCase{"middle", {2}, true, {"key1", "key2"}},
                                           OrderCase{"last", {3}, true, {"key1", "key2", "key3"}}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(MultiState, AChildRemovedByALowerKeyIsNotAsked) {
    std::vector<std::string> log;
    Strong<Tree> tree(new Tree);
    Strong<ProbeState> first(new ProbeState("first", log));
    Weak<ProbeState> third;
    {
        // The inner scope drops the test's own reference, leaving the tree as the owner, so
        // erasing the child is what releases it.
        Strong<ProbeState> child(new ProbeState("third", log));
        third = child;
        tree->AddState(3, child);
    }
    // Runs while the tree is walking its children, so the walk has to cope with an entry that
    // vanishes ahead of it.
    first->onMessage = [&] { tree->EraseState(3); };
    tree->AddState(1, first);
    // The first child doesn't take command 5, so the walk goes on past it and must find key 3
    // gone.
    EXPECT_FALSE(tree->HandleMessage(5, u" "));
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_FALSE(third.IsValid()); // released when erased
}

TEST(MultiState, AChildMayReleaseTheWholeTreeWhileItHandles) {
    std::vector<std::string> log;
    Strong<Tree> tree(new Tree);
    Weak<Tree> watch(tree);
    Strong<ProbeState> child(new ProbeState("child", log));
    child->takes.insert(1002);
    // Drops the test's reference to the tree from inside the tree's own dispatch, which therefore
    // has to hold the tree and the child itself until it is done.
    child->onMessage = [&] { tree = nullptr; };
    // tree is null by the time the call returns, so the calls go through a plain pointer, which
    // must not be used after that.
    Tree* raw = tree.Get();
    raw->AddState(1, child);
    child = nullptr;
    EXPECT_TRUE(raw->HandleMessage(1002, u" "));
    // The hold taken for the dispatch ends with it, so nothing keeps the tree afterwards.
    EXPECT_FALSE(watch.IsValid());
}

TEST(MultiState, ReplacingAKeyReleasesTheOldStepBeforeTheNewOneIsIn) {
    std::vector<std::string> log;
    Strong<Tree> tree(new Tree);
    Weak<ProbeState> old;
    {
        Strong<ProbeState> child(new ProbeState("old", log));
        old = child;
        tree->AddState(3, child);
    }
    Strong<ProbeState> replacement(new ProbeState("new", log));
    tree->AddState(3, replacement);
    EXPECT_FALSE(old.IsValid());
    EXPECT_EQ(tree->GetState(3), replacement.Get());
    // A null child empties the key: the count falls to 0, and no null entry stays behind for a
    // later dispatch to meet.
    tree->AddState(3, nullptr);
    EXPECT_EQ(tree->ChildCount(), 0u);
}

TEST(MultiState, FindStateAsksTheChildrenInKeyOrder) {
    std::vector<std::string> log;
    Strong<Tree> tree(new Tree);
    Strong<ProbeState> lower(new ProbeState("lower", log, StateId::kFullCheck));
    // Both children carry the same id and the higher key is added first, so the answer shows that
    // the key decides and not the insertion.
    Strong<ProbeState> higher(new ProbeState("higher", log, StateId::kFullCheck));
    tree->AddState(3, higher);
    tree->AddState(1, lower);
    EXPECT_EQ(tree->FindState(StateId::kFullCheck), lower.Get());
    EXPECT_EQ(tree->FindState(StateId::kRipRequest), nullptr);
}

class Container : public SingleState {};

TEST(SingleState, ForwardsToItsCurrentChildOnly) {
    std::vector<std::string> log;
    Strong<Container> container(new Container);
    // An empty container takes no command and reports the id -1. That -1 stands for no step, so
    // looking it up finds nothing.
    EXPECT_FALSE(container->HandleMessage(80, u" "));
    EXPECT_EQ(container->GetId(), -1);
    EXPECT_EQ(container->FindState(-1), nullptr);

    Strong<ProbeState> step(new ProbeState("request", log, StateId::kPatchesRequest));
    step->takes.insert(80);
    Weak<ProbeState> watch(step);
    container->SetCurrent(step);
    // Leaves the container as the sole owner; from here the step is seen through the weak pointer,
    // which shows its release at the end.
    step = nullptr;
    EXPECT_TRUE(container->HandleMessage(80, u" "));
    // The container has no id of its own and answers with that of its current child.
    EXPECT_EQ(container->GetId(), StateId::kPatchesRequest);
    EXPECT_EQ(container->FindState(StateId::kPatchesRequest), watch.Get());
    EXPECT_EQ(container->FindState(StateId::kPatchesDownload), nullptr);

    container->SetCurrent(nullptr);
    EXPECT_FALSE(watch.IsValid());
}

// A process-starting functor as the portal-client steps derive it.
class Runner : public Running::RunFunctorBase {
public:
    using RunFunctorBase::GetTimer;
    using RunFunctorBase::ReleaseTimer;
    using RunFunctorBase::RunFunctorBase;
    // The view's timer, connected and started.
    bool Poll(unsigned periodMs) { return MakeTimer(view) && StartTimer(periodMs); }
    void Tick(std::uint64_t elapsed) override { ticks.push_back(elapsed); }
    std::vector<std::uint64_t> ticks;
};

class TimedView : public IView {
public:
    // The timer starts without a receiver; MakeTimer connects the functor to it. The tests must
    // fire this same id to reach it.
    Strong<Timer> CreateTimer() override { return Timer::Create(TimerId::kSysPZRun, nullptr); }
};

TEST(RunFunctorBase, ReleaseTimerStopsAndDisconnects) {
    // Must be installed before Poll starts the timer, and being declared first it is removed last,
    // after the runner and its timer.
    ManualTimers timers;
    Strong<Runner> runner(new Runner(Strong<IView>(new TimedView)));
    ASSERT_TRUE(runner->Poll(100));
    // A reference of the test's own, so the timer can still be asked whether it stopped after the
    // runner has let it go.
    Strong<ITimer> timer(runner->GetTimer());
    // The clock moves on by 100 before the message is delivered, so Tick receives an elapsed time
    // of 100.
    timers.Fire(TimerId::kSysPZRun, 100);
    EXPECT_EQ(runner->ticks, std::vector<std::uint64_t>{100});
    runner->ReleaseTimer();
    EXPECT_EQ(runner->GetTimer(), nullptr);
    EXPECT_TRUE(timer->IsStopped());
    // Acts as a message that was already on its way when the timer stopped: it must not reach the
    // functor, so the count stays at 1.
    timers.Fire(TimerId::kSysPZRun, 100);
    EXPECT_EQ(runner->ticks.size(), 1u);
}

TEST(RunFunctorBase, AViewWithoutPollingGivesNoTimer) {
    // The plain IView offers no timer, so MakeTimer fails and Poll ends before StartTimer. That is
    // why no scheduler is installed here.
    Strong<Runner> runner(new Runner(Strong<IView>(new IView)));
    EXPECT_FALSE(runner->Poll(100));
}

TEST(RunFunctorBase, RunRecordsTheOutcomeOfTheStart) {
    testing_support::TempDir dir;
    struct Case {
        std::string program;
        std::vector<nstl::wstring> arguments;
        bool started;
        int runState;
    };
    // The state tells whether the program started, not how it ended: "exit 3" still counts as
    // started. In the last case one argument alone has kMaxCommandLine letters, so with the
    // program's name the line is over the limit and the start is refused although /bin/true
    // exists.
    const Case cases[] = {
        {"/bin/true", {}, true, Running::RunFunctorBase::kStarted},
        {"/bin/sh", {u"-c", u"exit 3"}, true, Running::RunFunctorBase::kStarted},
        {(dir / "missing.exe").string(), {}, false, Running::RunFunctorBase::kStartFailed},
        {"/bin/true",
         {StrProc::ToWide(nstl::string(std::string(Running::RunFunctorBase::kMaxCommandLine, 'x').c_str()))},
         false,
         Running::RunFunctorBase::kStartFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Strong<Runner> runner(new Runner(nullptr));
        EXPECT_EQ(runner->GetRunState(), Running::RunFunctorBase::kCreated);
        platform::Process process;
        EXPECT_EQ(runner->Run(StrProc::ToWide(nstl::string(c.program.c_str())), c.arguments, u"", process),
                  c.started);
        EXPECT_EQ(runner->GetRunState(), c.runState);
        EXPECT_EQ(process.valid(), c.started);
        // Waits for the child, so that none is left running when its handle goes away.
        if (process.valid()) {
            EXPECT_TRUE(process.Wait(std::chrono::seconds(30)));
        }
    }
}

TEST(RunFunctorBase, RunStartsInTheGivenFolder) {
    testing_support::TempDir dir;
    Strong<Runner> runner(new Runner(nullptr));
    platform::Process process;
    // The output file has a relative name, so both its place and the folder written in it depend
    // on where the shell was started.
    ASSERT_TRUE(runner->Run(u"/bin/sh", {u"-c", u"pwd > where.txt"},
                            StrProc::ToWide(nstl::string(dir.path().c_str())), process));
    // The shell may still be writing until it ends, so the file is read after the wait.
    ASSERT_TRUE(process.Wait(std::chrono::seconds(30)));
    EXPECT_EQ(testing_support::TempDir::read(dir / "where.txt"), dir.path().string() + "\n");
}

} // namespace
