/*
 * Checks that a CurrentStep slot gives a typed step just while that step is its container's
 * current child, and does not keep it alive. WorkState owns a Work, which reports its own lifetime
 * through a bool in the test, and Container puts two slots over one SingleState, so filling either
 * slot displaces the child of the other. The tests leave the container as the step's last owner,
 * then change or release something and read the bool.
 */
#include "launcher/step/CurrentStep.h"

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A step's functor that tells when it is gone, as a torrent or a thread would stop with it.
class Work final : public RefCounter {
public:
    // The destructor writes through this reference, so the bool must be declared before whatever
    // ends up owning the work.
    explicit Work(bool& alive) : alive(alive) { alive = true; }
    ~Work() override { alive = false; }
    bool& alive;
};

// A step's state that lets its functor go on command 1, while it stays current (as a stopped check does).
class WorkState final : public IState {
public:
    explicit WorkState(Work* work) : work(work) {}
    bool HandleMessage(int id, const nstl::wstring&) override {
        if (id == 1)
            work = nullptr;
        return id == 1;
    }
    Work* GetFunctor() const { return work.Get(); }

private:
    Strong<Work> work;
};

class Container final : public SingleState {
public:
    // As members of the derived class, the slots are built after the SingleState base they refer
    // to and destroyed before it.
    CurrentStep<WorkState> first{*this};
    CurrentStep<WorkState> second{*this};
};

struct Replacement {
    const char* name;
    std::function<void(Container&)> replace;
};

TEST(CurrentStepTest, AStepThatIsNoLongerCurrentGivesNoResultAndIsNotKeptAlive) {
    bool otherAlive = false;
    const Replacement cases[] = {
        {"an empty child", [](Container& c) { c.SetCurrent(nullptr); }},
        {"a child made without a slot", [](Container& c) { c.SetCurrent(new HolderState<Work>(nullptr)); }},
        {"a child of the other slot",
         [&](Container& c) { c.second.SetCurrent(new WorkState(Strong<Work>(new Work(otherAlive)).Get())); }},
        {"another child of the same slot",
         [&](Container& c) { c.first.SetCurrent(new WorkState(Strong<Work>(new Work(otherAlive)).Get())); }},
        {"a stand-in of a maker, of another kind",
         [](Container& c) {
             // The HolderState becomes the current child while the typed pointer beside it is
             // null, so the slot has no WorkState to give.
             c.first.SetCurrent(TypedStep<WorkState>{{new HolderState<Work>(nullptr), {}}, nullptr});
         }},
    };
    for (const Replacement& c : cases) {
        SCOPED_TRACE(c.name);
        bool alive = false;
        Strong<Container> container(new Container);
        // The temporary Strong holds the work until the expression ends; by then the state has its
        // own reference and is the sole owner.
        Strong<WorkState> state(new WorkState(Strong<Work>(new Work(alive)).Get()));
        container->first.SetCurrent(TypedStep<WorkState>{{state, {}}, state});
        ASSERT_EQ(container->first.Get(), state.Get());
        EXPECT_EQ(container->second.Get(), nullptr);
        // Without this the test's own reference would keep the work alive, and the check after the
        // replacement would fail.
        state = nullptr;
        EXPECT_TRUE(alive);

        c.replace(*container);
        EXPECT_FALSE(alive) << "the step outlived its place";
        // Null is a valid answer from a slot, but a step it does give must be the one current now,
        // with its functor still alive.
        for (const CurrentStep<WorkState>* slot : {&container->first, &container->second}) {
            if (WorkState* now = slot->Get()) {
                EXPECT_EQ(now, container->GetCurrent()) << "the slot gave a released step";
                EXPECT_TRUE(now->GetFunctor()->alive);
            }
        }
    }
}

TEST(CurrentStepTest, AFunctorItsStateLetGoIsNotKeptByTheSlot) {
    bool alive = false;
    Strong<Container> container(new Container);
    container->first.SetCurrent(new WorkState(Strong<Work>(new Work(alive)).Get()));
    // The container forwards command 1 to the state, which drops its work yet stays current: the
    // slot still gives the state, now with a null functor.
    EXPECT_TRUE(container->HandleMessage(1, u""));
    EXPECT_FALSE(alive);
    ASSERT_NE(container->first.Get(), nullptr);
    EXPECT_EQ(container->first.Get()->GetFunctor(), nullptr);
}

TEST(CurrentStepTest, TheStepGoesWithTheContainer) {
    bool alive = false;
    Strong<Container> container(new Container);
    container->first.SetCurrent(new WorkState(Strong<Work>(new Work(alive)).Get()));
    EXPECT_TRUE(alive);
    container = nullptr;
    EXPECT_FALSE(alive);
}

TEST(CurrentStepTest, ASlotThatWentBeforeItsContainerIsNoLongerEmptied) {
    bool alive = false;
    Strong<SingleState> container(new Container);
    // The optional lets the slot be destroyed while the container lives on. The step survives
    // that, because the container owns it.
    std::optional<CurrentStep<WorkState>> slot(std::in_place, *container);
    slot->SetCurrent(new WorkState(Strong<Work>(new Work(alive)).Get()));
    slot.reset();
    EXPECT_TRUE(alive);
    // Under the sanitizers this would write to the slot's freed memory.
    container->SetCurrent(nullptr);
    EXPECT_EQ(container->GetCurrent(), nullptr);
    EXPECT_FALSE(alive);
}

} // namespace
