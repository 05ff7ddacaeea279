/*
 * Drives the pack download of GameFunctor tick by tick, with a scripted fake in place of the
 * client link. The fixture installs a factory that hands the functor a FakeInterCom; a test queues
 * messages in its inbox, fires the progress timer by hand, then compares the texts sent and the
 * events the page received. The download modes, the texture setting and the progress state live
 * outside the fixture, so it sets them before a functor exists. The functor owns the fake, so the
 * fixture's pointer to it is good only while that functor lives.
 */
#include "basic/GlobalVar.h"
#include "launcher/game/GameFunctor.h"
#include "launcher/game/GameView.h"
#include "launcher/game/InterCom.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace PZInterCom;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;

// The facade as the pack logic sees it: what was sent, and scripted messages that call the callbacks.
class FakeInterCom final : public IInterCom {
public:
    explicit FakeInterCom(const IntercomCallbacks& callbacks) : callbacks(callbacks) {}
    bool IsConnected() override { return connected; }
    void Disconnect() override { sent.push_back("disconnect"); }
    // Also ends the link, so IsConnected answers false afterwards, whereas Disconnect only
    // records. The mirror gets the text because a test reads it after the fake is destroyed.
    bool SendTerminate() override {
        sent.push_back("TerminatePZIn");
        if (mirror != nullptr)
            mirror->push_back("TerminatePZIn");
        connected = false;
        return true;
    }
    bool SendGetPackInfos() override {
        sent.push_back("GetPackInfosIn");
        return connected;
    }
    // Writes all states of one call into one text as name:enable/priority, so a test sees their
    // order and grouping; a disabled pack0 reads pack0:0/0.
    bool SendSetPackStateEx(const std::vector<PackState>& states) override {
        std::string text = "SetPackStateExIn";
        for (const PackState& state : states)
            text +=
                " " + state.name + ":" + std::to_string(state.enable) + "/" + std::to_string(state.priority);
        sent.push_back(text);
        return connected;
    }
    bool SendSetClientAcceptedBuild(int build) override {
        sent.push_back("SetClientAcceptedBuildIn " + std::to_string(build));
        return connected;
    }
    // A reconnection notice is raised ahead of the inbox and is no message itself: with an empty
    // inbox the answer after it is still false.
    bool ReceiveOne() override {
        if (reconnectNotice) {
            reconnectNotice = false;
            callbacks.reconnected(callbacks.userData);
        }
        if (inbox.empty())
            return false;
        // The message leaves the queue before it runs, so a callback that adds to the inbox cannot
        // disturb it.
        std::function<void(const IntercomCallbacks&)> message = std::move(inbox.front());
        inbox.pop_front();
        message(callbacks);
        return true;
    }

    IntercomCallbacks callbacks;
    bool connected = true;
    bool reconnectNotice = false;
    std::vector<std::string> sent;
    // Outlives the facade, which goes with its functor.
    std::vector<std::string>* mirror = nullptr;
    std::deque<std::function<void(const IntercomCallbacks&)>> inbox;
};

// The first ready packs are at the server build, the rest one behind: Packs(41, v, 10, 4) gives
// pack0 to pack3 a ReadyBuild of 41 and the others 40.
GameBuildInfo Packs(int build, const std::string& version, int count, int ready, bool full = true) {
    GameBuildInfo info;
    info.ServerBuild = build;
    info.BuildInfo = version;
    info.FullPackSet = full;
    for (int i = 0; i < count; ++i) {
        PackInfo pack;
        pack.Name = "pack" + std::to_string(i);
        pack.ServerBuild = build;
        pack.ReadyBuild = i < ready ? build : build - 1;
        info.Packs.push_back(pack);
    }
    return info;
}

struct Progressive : ::testing::Test {
    Progressive() {
        ResetPortalProgressState();
        DownloadOnlyRequestedPacks() = false;
        ProgressiveDownloadMode() = false;
        mip.SetInt(0);
        // The factory captures this fixture. It keeps the hello words and a plain pointer, while
        // ownership of the fake goes to the functor.
        SetInterComFactory([this](const std::array<std::uint32_t, 5>& hello, const nstl::wstring&,
                                  const nstl::wstring&, const IntercomCallbacks& callbacks) {
            helloSeen = hello;
            auto made = std::make_unique<FakeInterCom>(callbacks);
            fake = made.get();
            return std::unique_ptr<IInterCom>(std::move(made));
        });
        view = GameView::Create(&dialog);
        functor = GameFunctor::Create(view, GameVersionFacts{"2.0.1", 300});
    }
    // The functor goes first, while the dialog it reports to still exists; then the factory, which
    // must not outlive the fixture it captured.
    ~Progressive() override {
        functor = nullptr;
        SetInterComFactory({});
        DownloadOnlyRequestedPacks() = false;
        mip.SetInt(0);
    }
    std::vector<PageEvent> Tick() {
        const std::size_t before = dialog.events.size();
        timers.Fire(GameView::kProgressTimerId, 100);
        return std::vector<PageEvent>(dialog.events.begin() + static_cast<long>(before), dialog.events.end());
    }
    void Deliver(const GameBuildInfo& info) {
        fake->inbox.push_back([info](const IntercomCallbacks& c) { c.packInfos(c.userData, info); });
    }
    int Count(const std::string& message) const {
        return static_cast<int>(std::count(fake->sent.begin(), fake->sent.end(), message));
    }

    Global::Double mip{"gfx_texture_mip"};
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<GameView> view;
    Strong<GameFunctor> functor;
    FakeInterCom* fake = nullptr;
    std::array<std::uint32_t, 5> helloSeen{};
};

// The expected percentages agree with (300 + ready) / (300 + listed), the 300 coming from the
// fixture's version facts: with 4 of 10 ready, 304 / 310 is 98.065. The second value is -1 until a
// set is known, then 0 while a required pack is missing.
TEST_F(Progressive, PercentOfTheMinimumSetAndTheReadyPacks) {
    ASSERT_TRUE(functor->StartPortalDownload(true));
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(helloSeen[4], static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnDownloading", {"0.000", "-1"}}}));
    EXPECT_EQ(fake->sent, (std::vector<std::string>{"GetPackInfosIn"}));
    Deliver(Packs(41, "2.0.1", 10, 4));
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnDownloading", {"98.065", "0"}}}));
    // A partial answer for the same set marks packs ready.
    GameBuildInfo partial = Packs(41, "2.0.1", 10, 10, false);
    Deliver(partial);
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnDownloadingFinished", {}}}));
    EXPECT_FALSE(timers.IsScheduled(GameView::kProgressTimerId));
}

// The last 99.338 is 300 / 302, two listed packs and none ready. Had the older partial answer
// counted, both would be ready and the download finished.
TEST_F(Progressive, AnswersForAnotherVersionOrAnOlderSetChangeNothing) {
    functor->StartPortalDownload(true);
    Tick();
    Deliver(Packs(41, "9.9.9", 10, 10));        // another game version
    Deliver(Packs(0, "2.0.1", 10, 10));         // no server build
    Deliver(Packs(40, "2.0.1", 10, 10, false)); // partial answer without a full set first
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnDownloading", {"0.000", "-1"}}}));
    Deliver(Packs(41, "2.0.1", 2, 0));
    Tick();
    Deliver(Packs(40, "2.0.1", 2, 2, false)); // partial answer of an older set
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnDownloading", {"99.338", "0"}}}));
}

TEST_F(Progressive, AFullSetWithoutPacksFinishes) {
    functor->StartPortalDownload(true);
    Tick();
    Deliver(Packs(41, "2.0.1", 0, 0));
    Tick(); // the answer arrives; with no pack listed this tick asks again
    EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnDownloadingFinished", {}}}));
}

// The name matches in capitals here and in small letters in the next test. The disabled pack stays
// out of the percentage: 300 / 302 counts pack0 and pack1 only.
TEST_F(Progressive, HighResolutionPacksAtMipTwoAreQueuedDisabled) {
    mip.SetInt(2);
    functor->StartPortalDownload(true);
    Tick();
    GameBuildInfo info = Packs(41, "2.0.1", 2, 0);
    PackInfo hires;
    hires.Name = "Textures.HIRES.pak";
    hires.ServerBuild = 41;
    info.Packs.push_back(hires);
    Deliver(info);
    Tick();
    // The listed packs' states go out only once the mode changes; the unwanted pack's at once.
    EXPECT_EQ(fake->sent,
              (std::vector<std::string>{"GetPackInfosIn", "SetPackStateExIn Textures.HIRES.pak:0/0"}));
    // Only required packs count; both are missing.
    EXPECT_EQ(dialog.events.back(), (PageEvent{"Game.OnDownloading", {"99.338", "0"}}));
}

// Declining sets the mip to 0, so x.hires now counts in the percentage: 301 / 302 is 99.669. The
// second value is 1 because it looks at required packs alone.
TEST_F(Progressive, WithoutTheHighResolutionWishEveryPackIsListed) {
    mip.SetInt(2);
    functor->StartPortalDownload(false); // the page declines: every pack is wanted
    EXPECT_EQ(mip.GetInt(), 0);
    Tick();
    GameBuildInfo info = Packs(41, "2.0.1", 1, 1);
    PackInfo hires;
    hires.Name = "x.hires";
    hires.ServerBuild = 41;
    info.Packs.push_back(hires);
    Deliver(info);
    Tick();
    // The missing pack is a high-resolution one: the required packs are ready.
    EXPECT_EQ(dialog.events.back(), (PageEvent{"Game.OnDownloading", {"99.669", "1"}}));
}

// The quiet tick first shows that unchanged states are not repeated. The mode change then sends
// both packs in one message, once.
TEST_F(Progressive, SwitchingTheRequestedPacksModeResendsEveryState) {
    functor->StartPortalDownload(true);
    Tick();
    Deliver(Packs(41, "2.0.1", 2, 0));
    Tick();
    fake->sent.clear();
    Tick();
    EXPECT_TRUE(fake->sent.empty());
    DownloadOnlyRequestedPacks() = true;
    Tick();
    EXPECT_EQ(fake->sent, (std::vector<std::string>{"SetPackStateExIn pack0:0/0 pack1:0/0"}));
    Tick();
    EXPECT_EQ(fake->sent.size(), 1u);
}

// Of the first 61 ticks the 1st, 31st and 61st ask, which makes 3. The last 600 ticks add a single
// request, where the 30-tick rhythm would add 20.
TEST_F(Progressive, PackInfoRequestCadence) {
    functor->StartPortalDownload(true);
    for (int i = 0; i < 61; ++i)
        Tick();
    // Without packs: the first connected tick, then every 30.
    EXPECT_EQ(Count("GetPackInfosIn"), 3);
    // Ticks without a connection do not count.
    fake->connected = false;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(Tick(), (std::vector<PageEvent>{{"Game.OnPzConnectionLost", {}}}));
    fake->connected = true;
    Deliver(Packs(41, "2.0.1", 2, 0));
    for (int i = 0; i < 29; ++i)
        Tick();
    EXPECT_EQ(Count("GetPackInfosIn"), 3);
    // With packs known: every 600 ticks.
    for (int i = 0; i < 600; ++i)
        Tick();
    EXPECT_EQ(Count("GetPackInfosIn"), 4);
}

// One message raises four notices in a single tick. Build 52 names another version and 0 is no
// build, so 51 alone is accepted.
TEST_F(Progressive, NewBuildsOfThisVersionAreAskedAboutAndAccepted) {
    functor->StartPortalDownload(true);
    Tick();
    fake->sent.clear();
    fake->inbox.push_back([](const IntercomCallbacks& c) {
        GameBuildInfo info;
        info.ServerBuild = 50;
        info.BuildInfo = "2.0.1";
        c.newBuildInfo(c.userData, info);
        c.newBuildDetected(c.userData, 51, "2.0.1");
        c.newBuildDetected(c.userData, 52, "3.0.0");
        c.newBuildDetected(c.userData, 0, "2.0.1");
    });
    Tick();
    EXPECT_EQ(fake->sent, (std::vector<std::string>{"GetPackInfosIn", "SetClientAcceptedBuildIn 51"}));
}

// Of the api values tried only 3 is kept, and a client that is not light is also dropped when
// accepted is 0. The fake's Disconnect leaves the link up, so one functor serves all cases.
TEST_F(Progressive, AClientOfAnotherApiOrNotAcceptingIsDropped) {
    functor->StartPortalDownload(true);
    const struct {
        int api;
        bool light;
        int accepted;
        bool dropped;
    } cases[] = {{3, false, 1, false},
                 {2, false, 1, true},
                 {3, false, 0, true},
                 {3, true, 0, false},
                 {4, true, 1, true}};
    for (const auto& c : cases) {
        fake->sent.clear();
        fake->inbox.push_back(
            [c](const IntercomCallbacks& cb) { cb.parameters(cb.userData, 1, c.api, c.light, c.accepted); });
        Tick();
        EXPECT_EQ(std::count(fake->sent.begin(), fake->sent.end(), "disconnect"), c.dropped ? 1 : 0) << c.api;
    }
}

// The state of pack0 already went out with the mode change; the notice alone makes it go out
// again.
TEST_F(Progressive, AReconnectionSendsThePendingAndInRequestedModeAllStates) {
    functor->StartPortalDownload(true);
    Tick();
    Deliver(Packs(41, "2.0.1", 1, 0));
    Tick();
    DownloadOnlyRequestedPacks() = true;
    Tick();
    fake->sent.clear();
    fake->reconnectNotice = true;
    Tick();
    EXPECT_EQ(fake->sent, (std::vector<std::string>{"SetPackStateExIn pack0:0/0"}));
}

// Releasing the functor is what sends the message, so the flags are set before that. It goes out
// for the exit flag, or for progressive mode outside the minimum check.
TEST_F(Progressive, TheClientIsToldToEndWhenTheLauncherGoesOn) {
    const struct {
        bool exitFlag;
        bool progressive;
        bool minimumCheck;
        bool told;
    } cases[] = {{true, false, false, true},
                 {false, true, false, true},
                 {false, true, true, false},
                 {false, false, false, false}};
    for (const auto& c : cases) {
        std::vector<std::string> sentAtEnd;
        functor = GameFunctor::Create(view, GameVersionFacts{"2.0.1", 300});
        functor->StartPortalDownload(true);
        fake->mirror = &sentAtEnd;
        if (c.exitFlag)
            functor->SetExitFlag();
        ProgressiveDownloadMode() = c.progressive;
        MinimumCheckMode() = c.minimumCheck;
        functor = nullptr;
        EXPECT_EQ(sentAtEnd.size(), c.told ? 1u : 0u) << c.exitFlag << c.progressive << c.minimumCheck;
    }
    ProgressiveDownloadMode() = false;
    // The fixture does not set this flag, so the value left here is what later tests in the
    // process meet.
    MinimumCheckMode() = true;
}

// With a null link the start still answers true, and the page hears of the failure at once,
// without a tick.
TEST_F(Progressive, NoLinkMeansConnectFail) {
    SetInterComFactory([](const std::array<std::uint32_t, 5>&, const nstl::wstring&, const nstl::wstring&,
                          const IntercomCallbacks&) { return std::unique_ptr<IInterCom>(); });
    EXPECT_TRUE(functor->StartPortalDownload(true));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Game.OnPzConnectFail", {}}}));
}

} // namespace
