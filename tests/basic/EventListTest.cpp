/*
 * Exercises EventList, a list of weakly held receivers with one member function each, by
 * connecting Listener objects that write to a shared log and comparing that log with the calls
 * expected. The whenCalled hook lets a test disconnect, connect, release or invoke again from
 * inside a running handler. Removal has two stages: a disconnection clears an entry in place, and
 * an invocation that meets a cleared or dead entry erases it. The tests therefore check the list's
 * size and the receivers' weak counts separately.
 */
#include "basic/EventList.h"

#include "FreeWatch.h"
#include "basic/Strong.h"
#include "basic/Weak.h"
#include "support/ReportCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ReportCapture;

// A subscriber that records its calls and can run a test's code inside its handler.
struct Listener : RefCounter {
    Listener(std::vector<std::string>* log, std::string name, bool answer = false)
        : log(log), name(std::move(name)), answer(answer) {}
    bool OnEvent(int value) {
        // Logged before whenCalled runs, so the lines of a nested invocation follow the line of
        // the call that started it.
        log->push_back(name + ":" + std::to_string(value));
        if (whenCalled)
            whenCalled(value);
        return answer;
    }
    void OnNotice() { log->push_back(name); }
    // Const and with a reference parameter, so connecting it covers those two handler shapes as
    // well.
    bool OnPair(int a, const std::string& b) const {
        log->push_back(name + ":" + std::to_string(a) + b);
        return true;
    }

    std::vector<std::string>* log;
    std::string name;
    bool answer;
    std::function<void(int)> whenCalled;
};

// A receiver whose interface sits on the counter through a virtual base.
struct ISink : virtual RefCounter {
    virtual bool Take(int value) = 0;
};
struct Sink : ISink {
    bool Take(int value) override {
        taken.push_back(value);
        // Answers by sign, so one sink gives both results: -1 is false and 2 is true.
        return value > 0;
    }
    std::vector<int> taken;
};

struct EventListTest : testing::Test {
    // The fixture outlives the test body's locals, so listeners can keep a plain pointer to this
    // log.
    std::vector<std::string> log;
    EventList<int> list;

    // The listener stores its own copy of the name, so the c_str() of a temporary may be passed.
    Strong<Listener> Make(const char* name, bool answer = false) { return new Listener(&log, name, answer); }
};

TEST_F(EventListTest, CallsEveryLiveReceiverInOrderAndAnswersTheirOr) {
    struct Case {
        std::vector<bool> answers;
        bool expected;
    };
    // The fourth case answers true first and still expects r0:5, r1:5 and r2:5; a short-circuiting
    // || would stop after r0:5.
    const Case cases[] = {{{}, false},
                          {{false}, false},
                          {{false, true}, true},
                          {{true, false, false}, true},
                          {{false, false, false}, false}};
    for (const Case& c : cases) {
        log.clear();
        EventList<int> event;
        std::vector<Strong<Listener>> receivers;
        std::vector<std::string> expectedLog;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            receivers.push_back(Make(("r" + std::to_string(i)).c_str(), c.answers[i]));
            event.Connect<&Listener::OnEvent>(receivers.back().Get());
            expectedLog.push_back("r" + std::to_string(i) + ":5");
        }
        EXPECT_EQ(event.Invoke(5), c.expected);
        EXPECT_EQ(log, expectedLog) << "every receiver is called, whatever the earlier ones answered";
    }
}

TEST_F(EventListTest, DeadSubscriberIsDroppedAndItsBlockFreed) {
    ReportCapture reports;
    auto* dying = new Listener(&log, "dying", true);
    // Must come before the release, as Watch also sets the count of frees back to zero.
    free_watch::Watch(dying);
    Strong<Listener> holder(dying);
    list.Connect<&Listener::OnEvent>(dying);
    holder.Reset();
    EXPECT_EQ(free_watch::Frees(), 0) << "the list's weak reference keeps the block";

    // The listener would answer true, so false together with an empty log shows that its handler
    // was not run.
    EXPECT_FALSE(list.Invoke(1));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(free_watch::Frees(), 1);
    EXPECT_TRUE(reports.entries().empty());
}

TEST_F(EventListTest, ConnectingADeadReceiverAddsAStaleEntry) {
    auto keep = Make("kept");
    auto* dead = new Listener(&log, "dead");
    // Keeps the block allocated after the object dies, so its counter can still be read below.
    Weak<Listener> keeper(dead);
    Strong<Listener>(dead).Reset();

    list.Connect<&Listener::OnEvent>(dead);
    list.Connect<&Listener::OnEvent>(keep.Get());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].receiver.GetCounter(), nullptr);
    // The 1 is keeper's own reference; the stale entry adds none.
    EXPECT_EQ(keeper.GetCounter()->GetWeakCount(), 1) << "a dead receiver is not counted";

    list.Invoke(3);
    EXPECT_EQ(log, (std::vector<std::string>{"kept:3"}));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(EventListTest, HandlerDisconnectingTheNextSubscriber) {
    auto first = Make("first");
    auto second = Make("second");
    auto third = Make("third");
    for (Listener* l : {first.Get(), second.Get(), third.Get()})
        list.Connect<&Listener::OnEvent>(l);
    // second comes after first in the list, so its entry is cleared before the running invocation
    // gets to it.
    first->whenCalled = [&](int) { list.Disconnect(second.Get()); };

    list.Invoke(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "third:1"}));
    EXPECT_EQ(list.size(), 2u) << "the cleared entry is erased by the invocation that meets it";
    EXPECT_EQ(second->GetWeakCount(), 0);
}

TEST_F(EventListTest, HandlerDisconnectingItself) {
    auto self = Make("self");
    auto other = Make("other");
    list.Connect<&Listener::OnEvent>(self.Get());
    list.Connect<&Listener::OnEvent>(other.Get());
    self->whenCalled = [&](int) { list.Disconnect(self.Get()); };

    list.Invoke(1);
    list.Invoke(2);
    // other:1 shows that clearing the entry being called does not cost the next one its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"self:1", "other:1", "other:2"}));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(EventListTest, SubscriberConnectedDuringAnInvocationWaitsForTheNext) {
    auto first = Make("first");
    // The list holds its receivers weakly, so without these strong references the new listeners
    // would be dead before the second invocation.
    std::vector<Strong<Listener>> added;
    first->whenCalled = [&](int) {
        // Several connections make the storage grow under the running invocation.
        for (int i = 0; i < 5; ++i) {
            added.push_back(Make("late"));
            list.Connect<&Listener::OnEvent>(added.back().Get());
        }
    };
    list.Connect<&Listener::OnEvent>(first.Get());

    list.Invoke(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1"}));
    // Without this the second invocation would connect five more listeners.
    first->whenCalled = nullptr;
    log.clear();
    list.Invoke(2);
    // One line from first and five from the late listeners.
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back(), "late:2");
}

TEST_F(EventListTest, DisconnectClearsOnlyTheFirstEntryAndDeadEntriesOnTheWay) {
    auto twice = Make("twice");
    auto* dead = new Listener(&log, "dead");
    Strong<Listener> deadHolder(dead);
    list.Connect<&Listener::OnEvent>(dead);
    list.Connect<&Listener::OnEvent>(twice.Get());
    list.Connect<&Listener::OnEvent>(twice.Get());
    Weak<Listener> deadWatch(dead);
    deadHolder.Reset();
    // One reference from the list's entry and one from deadWatch.
    EXPECT_EQ(deadWatch.GetCounter()->GetWeakCount(), 2);

    list.Disconnect(twice.Get());
    EXPECT_EQ(list.size(), 3u) << "nothing is erased by a disconnection";
    EXPECT_EQ(list[0].receiver.GetCounter(), nullptr) << "a dead entry met on the way is cleared";
    EXPECT_EQ(list[1].receiver.GetCounter(), nullptr);
    // The search stops at the first match, so the second entry for the same receiver stays
    // connected.
    EXPECT_NE(list[2].receiver.GetCounter(), nullptr);
    EXPECT_EQ(deadWatch.GetCounter()->GetWeakCount(), 1);
    EXPECT_EQ(twice->GetWeakCount(), 1);

    list.Invoke(4);
    EXPECT_EQ(log, (std::vector<std::string>{"twice:4"}));
    EXPECT_EQ(list.size(), 1u);

    auto stranger = Make("stranger");
    list.Disconnect(stranger.Get());
    EXPECT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].receiver.GetCounter(), nullptr);
}

TEST_F(EventListTest, HandlerEndingTheListsOwnerStopsTheInvocation) {
    struct Owner : RefCounter {
        EventList<int> changed;
    };
    Strong<Owner> owner(new Owner);
    auto first = Make("first", true);
    auto second = Make("second");
    owner->changed.Connect<&Listener::OnEvent>(first.Get());
    owner->changed.Connect<&Listener::OnEvent>(second.Get());
    // Drops the only strong reference to the owner, which destroys the list while its Invoke is
    // still running.
    first->whenCalled = [&](int) { owner.Reset(); };

    // The true that first answered must survive the list, so the result cannot be kept inside it.
    EXPECT_TRUE(owner->changed.Invoke(9));
    EXPECT_EQ(owner.Get(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first:9"}));
    EXPECT_EQ(first->GetWeakCount(), 0) << "the destroyed list released its references";
}

TEST_F(EventListTest, NestedInvocationOfTheSameList) {
    auto outer = Make("outer");
    auto* dying = new Listener(&log, "dying");
    Strong<Listener> dyingHolder(dying);
    auto last = Make("last");
    list.Connect<&Listener::OnEvent>(outer.Get());
    list.Connect<&Listener::OnEvent>(dying);
    list.Connect<&Listener::OnEvent>(last.Get());
    outer->whenCalled = [&](int value) {
        // Only the outer call nests; without the check each inner call would invoke again without
        // end.
        if (value == 1) {
            dyingHolder.Reset();
            list.Invoke(2);
        }
    };

    list.Invoke(1);
    // The inner run finds dying dead and goes on to last; the outer run then resumes and must
    // still find last once, although the list has changed beneath it.
    EXPECT_EQ(log, (std::vector<std::string>{"outer:1", "outer:2", "last:2", "last:1"}));
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(EventListTest, ArgumentListsAndReceiverKinds) {
    EventList<> notice;
    EventList<int, const std::string&> pair;
    EventList<int> sinkList;
    auto listener = Make("l");
    Strong<ISink> sink(new Sink);

    notice.Connect<&Listener::OnNotice>(listener.Get());
    pair.Connect<&Listener::OnPair>(listener.Get());
    sinkList.Connect<&ISink::Take>(sink.Get());

    EXPECT_FALSE(notice.Invoke()) << "a handler without an answer counts as false";
    EXPECT_TRUE(pair.Invoke(3, "x"));
    EXPECT_FALSE(sinkList.Invoke(-1));
    EXPECT_TRUE(sinkList.Invoke(2));
    EXPECT_EQ(log, (std::vector<std::string>{"l", "l:3x"}));
    // ISink is an ordinary base of Sink, so static_cast can go down to it; from the virtual base
    // RefCounter it could not.
    EXPECT_EQ(static_cast<Sink*>(sink.Get())->taken, (std::vector<int>{-1, 2}));

    sinkList.Disconnect(sink.Get());
    EXPECT_FALSE(sinkList.Invoke(5));
    // Empty because the invocation just above erased the cleared entry.
    EXPECT_TRUE(sinkList.empty());
}

TEST_F(EventListTest, DestroyedListReleasesItsWeakReferences) {
    auto listener = Make("l");
    {
        EventList<int> local;
        local.Connect<&Listener::OnEvent>(listener.Get());
        local.Connect<&Listener::OnEvent>(listener.Get());
        // Connecting the same receiver twice makes two entries, each with a weak reference.
        EXPECT_EQ(listener->GetWeakCount(), 2);
    }
    EXPECT_EQ(listener->GetWeakCount(), 0);
}

} // namespace
