/*
 * Drives the patches request with hand-fired timers, a scripted patch server and a dialog that
 * records page events, so neither a network nor real waiting is involved. The functor polls the
 * client on timer ticks, the client raises an event, and the view turns that event into a call on
 * the page. The request is announced at once, while the answer is held until 1500 ms after the
 * start. The view also reads global prepatch values, which outlive a single test and must be
 * cleared after it.
 */
#include "launcher/update/patch/PatchesRequest.h"

#include "basic/GlobalVar.h"
#include "gamebase/VersionCompare.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/PolledServerFake.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;

using FakePatchServer = update_test::PolledServerFake<IPatchServer>;

// Fills in patchedTo alone, the field the page's answer lists. No targets give a valid object with
// an empty list, not null.
Strong<PatchInfos> Patches(std::vector<const char16_t*> targets) {
    Strong<PatchInfos> infos(new PatchInfos);
    for (const char16_t* t : targets) {
        Strong<PatchInfo> info(new PatchInfo);
        info->patchedTo = t;
        infos->patches.push_back(info);
    }
    return infos;
}

class PatchesRequestTest : public testing::Test {
protected:
    // These values are global to the process; left set, they would change the OnResponse argument
    // in whichever test runs next.
    void TearDown() override {
        PrepatchVersionReceived() = false;
        PrepatchVersion().clear();
        Global::WString("prepatch_ready").SetWString(u"");
    }

    // Takes the client held at the time of the call, so a test that replaces the client must do so
    // first. A script set on the same client later still takes effect.
    Strong<PatchesRequestFunctor> Make() {
        view = new PatchesRequestView(&dialog);
        return PatchesRequestFunctor::Create(view.Get(), u"1.0.0", client.Get());
    }

    // Ticks every 100 ms until the page has heard two events or the limit passes; answers the time of
    // the second event after the start.
    std::uint64_t TickUntilAnswer(std::uint64_t limitMs = 5000) {
        std::uint64_t passed = 0;
        // Two events, because the first is the OnRequest sent by Start. A timer that is no longer
        // scheduled also ends the loop, so a request that stops without an answer gives a short
        // time instead of running to the limit.
        while (dialog.events.size() < 2 && passed < limitMs && timers.IsScheduled(TimerId::kPatchesRequest)) {
            passed += 100;
            timers.Fire(TimerId::kPatchesRequest, 100);
        }
        return passed;
    }

    // Members are destroyed in reverse order, so the timers and the dialog outlive the view that
    // points to the dialog.
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<PatchesRequestView> view;
    Strong<FakePatchServer> client{new FakePatchServer};
};

TEST_F(PatchesRequestTest, EachOutcomeReachesThePageAfterThePacing) {
    struct Case {
        const char* name;
        std::function<void(FakePatchServer&)> raise;
        PageEvent shown;
    };
    // The cases capture these lists by reference and pass raw pointers, so both must live as long
    // as the loop below.
    const Strong<PatchInfos> two = Patches({u"1.0.1", u"1.0.2"});
    const Strong<PatchInfos> none = Patches({});
    // A result lists the old flag first and then the target versions in order. An empty result
    // does not reach OnAnswer: it is shown as logic error -3, whatever the flag.
    const Case cases[] = {
        {"result",
         [&](FakePatchServer& s) { s.resultEvent.Invoke(two.Get(), true); },
         {"Patching.OnAnswer", {"true", "1.0.1", "1.0.2"}}},
        {"result without patches",
         [&](FakePatchServer& s) { s.resultEvent.Invoke(none.Get(), false); },
         {"Patching.OnLogicError", {"-3"}}},
        {"done", [](FakePatchServer& s) { s.doneEvent.Invoke(); }, {"Patching.OnResponse", {"false"}}},
        {"launcher outdated",
         [](FakePatchServer& s) { s.launcherOutdatedEvent.Invoke(); },
         {"Patching.OnUpdateLauncher", {}}},
        {"server error",
         [](FakePatchServer& s) { s.serverErrorEvent.Invoke(9); },
         {"Patching.OnServerError", {"9"}}},
        {"logic error",
         [](FakePatchServer& s) { s.logicErrorEvent.Invoke(-2); },
         {"Patching.OnLogicError", {"-2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the dialog's address stays the same while its event list starts
        // empty for this case.
        dialog = RecordingDialog();
        client = new FakePatchServer;
        client->onUpdate = c.raise;
        Strong<PatchesRequestFunctor> functor = Make();
        ASSERT_TRUE(functor);
        ASSERT_TRUE(functor->Start());
        // The timer asks for 10 ms, yet the helper reports 100 ms per tick: 15 such ticks make the
        // 1500 ms, so the hold follows elapsed time and not the number of ticks.
        EXPECT_EQ(timers.periods[TimerId::kPatchesRequest], 10u);
        ASSERT_EQ(dialog.events.size(), 1u);
        EXPECT_EQ(dialog.events[0], (PageEvent{"Patching.OnRequest", {"1.0.0"}}));
        // The answer arrived on the first tick; it is held until 1500 ms have passed.
        EXPECT_EQ(TickUntilAnswer(), 1500u);
        ASSERT_EQ(dialog.events.size(), 2u);
        EXPECT_EQ(dialog.events[1], c.shown);
        EXPECT_FALSE(timers.IsScheduled(TimerId::kPatchesRequest));
        // One event per run: the client is let go.
        client->resultEvent.Invoke(two.Get(), false);
        timers.Fire(TimerId::kPatchesRequest, 5000);
        EXPECT_EQ(dialog.events.size(), 2u);
    }
}

TEST_F(PatchesRequestTest, AnswerAfterALongQuietSpellIsShownAtTheNextTick) {
    Strong<PatchesRequestFunctor> functor = Make();
    ASSERT_TRUE(functor->Start());
    // 30 ticks of 100 ms make 3000 ms, twice the hold, with no answer from the client; the page
    // has still heard only the request.
    for (int i = 0; i < 30; ++i)
        timers.Fire(TimerId::kPatchesRequest, 100);
    EXPECT_EQ(dialog.events.size(), 1u);
    client->onUpdate = [](FakePatchServer& s) { s.doneEvent.Invoke(); };
    // The hold counts from the start, not from the answer, so one 10 ms tick is enough here.
    timers.Fire(TimerId::kPatchesRequest, 10);
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Patching.OnRequest", "Patching.OnResponse"}));
}

TEST_F(PatchesRequestTest, AnEarlyGiveUpStillReachesThePage) {
    client->onUpdate = [](FakePatchServer& s) { s.serverErrorEvent.Invoke(11); };
    // The poll that raises the event also reports the end of the client. The event must survive
    // that and still wait for its 1500 ms.
    client->updateResult = false;
    Strong<PatchesRequestFunctor> functor = Make();
    ASSERT_TRUE(functor->Start());
    EXPECT_EQ(TickUntilAnswer(), 1500u);
    EXPECT_EQ(dialog.events.back(), (PageEvent{"Patching.OnServerError", {"11"}}));
    // The client that gave up is not polled again while the event waits.
    EXPECT_EQ(client->polls, 1);
}

TEST_F(PatchesRequestTest, ResponseTellsOfANewerFutureUpdate) {
    struct Case {
        bool received;
        const char* server;
        const char16_t* ready;
        const char* shown;
    };
    // The argument is true only if a server version was received and it is newer than the ready
    // one: 1.0.3 against 1.0.2 gives true, 1.0.3 against itself false. Without the received flag,
    // the version text is ignored.
    const Case cases[] = {
        {false, "1.0.3", u"", "false"},
        {true, "1.0.3", u"1.0.2", "true"},
        {true, "1.0.3", u"1.0.3", "false"},
    };
    for (const Case& c : cases) {
        dialog = RecordingDialog();
        PrepatchVersionReceived() = c.received;
        PrepatchVersion() = c.server;
        Global::WString("prepatch_ready").SetWString(c.ready);
        PatchesRequestView page(&dialog);
        page.OnResponse();
        EXPECT_EQ(dialog.events.at(0), (PageEvent{"Patching.OnResponse", {c.shown}}));
    }
}

TEST_F(PatchesRequestTest, AFailedStartSendsNothingAndKeepsNoTimer) {
    client->startResult = false;
    Strong<PatchesRequestFunctor> functor = Make();
    EXPECT_FALSE(functor->Start());
    EXPECT_TRUE(dialog.events.empty());
    EXPECT_FALSE(timers.IsScheduled(TimerId::kPatchesRequest));
    // Without a view, Create gives null instead of a functor that could not report.
    EXPECT_FALSE(PatchesRequestFunctor::Create(nullptr, u"1.0.0", client.Get()));
}

} // namespace
