/*
 * Exercises the step that asks a server for a rip and, in repair mode, installs the version file
 * that comes with the answer. A fake client is polled by a manually fired timer; what it raises
 * during a poll travels through the functor to the view and ends as a named event in the recording
 * dialog. The tests then compare that event with the version file on disk. A received file must
 * carry a good signature, reach the installed version and the recorded floor, and fit on the disk
 * before it replaces the old one.
 */
#include "launcher/update/repair/RipRequestStep.h"

#include "../CheckFakes.h"
#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "gamebase/VersionFloor.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "launcher/update/PolledServerFake.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace vf = version_format;
using gamebase_testing::KeyPair;
using step_test::ManualTimers;
using step_test::PageEvent;
using step_test::RecordingDialog;
using testing_support::TempDir;

const KeyPair& Keys() {
    return gamebase_testing::TestKeys();
}

const KeyPair& OtherKeys() {
    return gamebase_testing::OtherTestKeys();
}

std::string VersionFile(const std::string& version, const KeyPair& keys) {
    return gamebase_testing::OneRecordVersionFile(version, keys);
}

// Registers itself as the free space source for as long as it lives and clears the registration
// when it goes, so no two of these may overlap: the first to go would clear the source for both.
class ExactFreeSpace final : public IFreeSpaceSource {
public:
    explicit ExactFreeSpace(std::uint64_t bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~ExactFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::uint64_t bytes;
};

using FakeRipServer = update_test::PolledServerFake<IRipServer>;

// Copies the text byte for byte without a terminator, so an empty string gives an answer whose
// version file has no bytes at all.
Strong<RipPatchInfo> Answer(const std::string& versionFile) {
    Strong<RipPatchInfo> info(new RipPatchInfo);
    info->ripTorrentName = u"rip.torrent";
    info->versionFileBytes.assign(versionFile.begin(), versionFile.end());
    return info;
}

class RipRequestStepTest : public testing::Test {
protected:
    // The installed file holds the plain text OLD, which makes an untouched file easy to tell from
    // a replaced one. The root path ends in a slash and the version file path is relative to it.
    void SetUp() override {
        dir.write("root/Profiles/game.version", "OLD");
        params->rootPath = StrProc::ToWide((dir.path().string() + "/root/").c_str());
        params->versionFilePath = u"Profiles/game.version";
    }

    // Keeps the view in the fixture because the functor receives only a raw pointer here. The
    // functor checks signatures against the public half of Keys(), so a file signed with
    // OtherKeys() is foreign to it. Set client before calling this, since the functor takes the
    // client of that moment.
    Strong<RipRequestFunctor> Make(int mode) {
        view = RipRequestView::Create(&dialog);
        return RipRequestFunctor::Create(view.Get(), params.Get(), mode, client.Get(),
                                         std::span<const std::uint8_t>(Keys().publicKey));
    }

    std::string InstalledVersionFile() const { return TempDir::read(dir / "root/Profiles/game.version"); }

    TempDir dir;
    ManualTimers timers;
    // Declared before the view, which is given its address, so the dialog is still there when the
    // view is destroyed.
    RecordingDialog dialog;
    Strong<AppParams> params{new AppParams};
    Strong<RipRequestView> view;
    Strong<FakeRipServer> client{new FakeRipServer};
};

// Runs each case through one request: start, one timer tick, then checks that the outcome is
// final. Two events are expected in all, the request announced by Start and the result raised by
// the tick.
TEST_F(RipRequestStepTest, EachOutcomeGivesOneFinalEvent) {
    const std::string good = VersionFile("1.0.2", Keys());
    const std::string foreign = VersionFile("1.0.2", OtherKeys());
    // Flipping a single bit keeps the length unchanged, so the refusal has to come from the
    // contents and not from the size.
    std::string damaged = good;
    damaged[10] ^= 0x20;
    struct Case {
        const char* name;
        int mode;
        std::function<void(FakeRipServer&)> raise;
        // Without a value no free space source is installed for the case.
        std::optional<std::uint64_t> freeBytes;
        PageEvent shown;
        std::string installed; // the version file afterwards
        // Tells whether the functor keeps the server's answer. It does so even when the version
        // file in that answer is refused or cannot be saved; only a null result or an error leaves
        // it without one.
        bool answered;
    };
    // In the first mode a good version file arrives as well, yet the installed one stays OLD: only
    // the repair mode writes it. The last case offers exactly as many free bytes as the file has,
    // and that is still too little for saving.
    const Case cases[] = {
        {"rip asked for",
         RipRequestFunctor::kAskForRip,
         [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer(good).Get()); },
         std::nullopt,
         {"Repair.OnAnswer", {}},
         "OLD",
         true},
        {"no answer",
         RipRequestFunctor::kAskForRip,
         [](FakeRipServer& s) { s.resultEvent.Invoke(nullptr); },
         std::nullopt,
         {"Repair.OnLogicError", {"-3"}},
         "OLD",
         false},
        {"server error",
         RipRequestFunctor::kAskForRip,
         [](FakeRipServer& s) { s.serverErrorEvent.Invoke(8); },
         std::nullopt,
         {"Repair.OnServerError", {"8"}},
         "OLD",
         false},
        {"logic error",
         RipRequestFunctor::kRepairVersionFile,
         [](FakeRipServer& s) { s.logicErrorEvent.Invoke(-4); },
         std::nullopt,
         {"Repair.OnLogicError", {"-4"}},
         "OLD",
         false},
        {"version file repaired",
         RipRequestFunctor::kRepairVersionFile,
         [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer(good).Get()); },
         std::nullopt,
         {"Repair.OnGameVersionRepaired", {}},
         good,
         true},
        {"version file signed by another key",
         RipRequestFunctor::kRepairVersionFile,
         [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer(foreign).Get()); },
         std::nullopt,
         {"Repair.OnLogicError", {"-3"}},
         "OLD",
         true},
        {"version file damaged on the way",
         RipRequestFunctor::kRepairVersionFile,
         [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer(damaged).Get()); },
         std::nullopt,
         {"Repair.OnLogicError", {"-3"}},
         "OLD",
         true},
        {"version file empty",
         RipRequestFunctor::kRepairVersionFile,
         [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer("").Get()); },
         std::nullopt,
         {"Repair.OnLogicError", {"-3"}},
         "OLD",
         true},
        {"version file larger than the room for it",
         RipRequestFunctor::kRepairVersionFile,
         [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer(good).Get()); },
         static_cast<std::uint64_t>(good.size()),
         {"Repair.OnSaveError", {}},
         "OLD",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the address handed to the views stays the same while the recorded
        // events start from nothing.
        dialog = RecordingDialog();
        dir.write("root/Profiles/game.version", "OLD");
        // A new client for each case starts without handlers from the functor of the round before.
        client = new FakeRipServer;
        client->onUpdate = c.raise;
        // Lives for one round only, so the limit of this case is lifted before the next one. Being
        // built before the functor, it also outlasts it.
        std::optional<ExactFreeSpace> space;
        if (c.freeBytes)
            space.emplace(*c.freeBytes);
        Strong<RipRequestFunctor> functor = Make(c.mode);
        ASSERT_TRUE(functor);
        ASSERT_TRUE(functor->Start());
        EXPECT_EQ(timers.periods[TimerId::kRipRequest], 10u);
        // Start by itself only announces the request; the outcome has to wait for the first tick.
        EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Repair.OnRequest", {}}}));
        EXPECT_FALSE(functor->GetAnswer());

        // This tick polls the client, whose onUpdate raises the event of the case at once.
        timers.Fire(TimerId::kRipRequest, 10);
        ASSERT_EQ(dialog.events.size(), 2u);
        EXPECT_EQ(dialog.events[1], c.shown);
        EXPECT_EQ(InstalledVersionFile(), c.installed);
        EXPECT_EQ(functor->GetAnswer() != nullptr, c.answered);
        EXPECT_FALSE(timers.IsScheduled(TimerId::kRipRequest));
        // Let go of the client: nothing it raises later reaches the page.
        client->resultEvent.Invoke(Answer(good).Get());
        client->serverErrorEvent.Invoke(3);
        timers.Fire(TimerId::kRipRequest, 10);
        EXPECT_EQ(dialog.events.size(), 2u);
        // No temporary is left beside the version file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "root/Profiles"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// The received file is signed, yet it may name an older release: it never takes the place of a newer
// installed one, or patches already applied would be applied again.
TEST_F(RipRequestStepTest, TheVersionFileIsRepairedOnlyWithTheSameOrANewerVersion) {
    // The local reference keeps the model alive through all rounds. The loader and the loaded
    // model are shared beyond this test, which is why both are set back to null at the end.
    Strong<check_test::FakeGameVersion> model(new check_test::FakeGameVersion);
    model->version = u"1.0.2";
    check_test::LoadedModel() = model.Get();
    SetGameVersionLoader(&check_test::LoadModel);
    struct Case {
        const char* version;
        bool replaced;
    };
    const Case cases[] = {
        {"1.0.0", false}, {"1.0.1.9", false}, {"1.0.2", true}, {"1.0.2.0", true}, {"1.0.10", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        dialog = RecordingDialog();
        dir.write("root/Profiles/game.version", "OLD");
        // Makes each round look up the installed version again instead of relying on what the
        // round before had found.
        params->ResetGameVersion();
        const std::string file = VersionFile(c.version, Keys());
        client = new FakeRipServer;
        client->onUpdate = [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer(file).Get()); };
        Strong<RipRequestFunctor> functor = Make(RipRequestFunctor::kRepairVersionFile);
        ASSERT_TRUE(functor && functor->Start());
        timers.Fire(TimerId::kRipRequest, 10);
        ASSERT_EQ(dialog.events.size(), 2u);
        const PageEvent expected = c.replaced ? PageEvent{"Repair.OnGameVersionRepaired", {}}
                                              : PageEvent{"Repair.OnLogicError", {"-3"}};
        EXPECT_EQ(dialog.events[1], expected);
        // A refused file leaves the old one untouched, while an accepted one is installed byte for
        // byte as received.
        EXPECT_EQ(InstalledVersionFile(), c.replaced ? file : "OLD");
    }
    SetGameVersionLoader(nullptr);
    check_test::LoadedModel() = nullptr;
}

// The installed file may not load at all (damaged, or below the floor), yet the installation still
// knows how far it had come: the floor holds the repair where the installed version no longer can.
TEST_F(RipRequestStepTest, TheVersionFileIsNeverRepairedBelowTheFloor) {
    Strong<check_test::FakeGameVersion> model(new check_test::FakeGameVersion);
    SetGameVersionLoader(&check_test::LoadModel);
    struct Case {
        const char* name;
        const char* floor;     // "" for no record
        const char* installed; // "" when no installed version file loads
        const char* received;
        bool replaced;
    };
    // The floor itself is still acceptable, so 1.0.2 passes a floor of 1.0.2. The last case shows
    // that both limits count: the received 1.0.1 reaches the floor of 1.0.1 but lies below the
    // installed 1.0.2, and is refused.
    const Case cases[] = {
        {"nothing loads, below the floor", "1.0.2", "", "1.0.0", false},
        {"nothing loads, at the floor", "1.0.2", "", "1.0.2", true},
        {"nothing loads, above the floor", "1.0.2", "", "1.0.3", true},
        {"nothing loads and no floor", "", "", "1.0.0", true},
        {"the installed version above the floor", "1.0.1", "1.0.2", "1.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = RecordingDialog();
        dir.write("root/Profiles/game.version", "OLD");
        // Drops the floor recorded by the round before. Without this, the 1.0.2 of the earlier
        // cases would still hold in the case without a floor and refuse its 1.0.0.
        std::filesystem::remove_all(dir / "root/Personal");
        if (*c.floor != '\0') {
            ASSERT_TRUE(Game::VersionFloor(StrProc::ToAnsi(params->rootPath)).Raise(c.floor));
        }
        model->version = StrProc::ToWide(c.installed);
        // A null model plays the installed version file that cannot be loaded, leaving the floor
        // as the only limit.
        check_test::LoadedModel() = *c.installed != '\0' ? model.Get() : nullptr;
        // Has to follow the change of model, so that this round sees the version of its own case.
        params->ResetGameVersion();
        const std::string file = VersionFile(c.received, Keys());
        client = new FakeRipServer;
        client->onUpdate = [&](FakeRipServer& s) { s.resultEvent.Invoke(Answer(file).Get()); };
        Strong<RipRequestFunctor> functor = Make(RipRequestFunctor::kRepairVersionFile);
        ASSERT_TRUE(functor && functor->Start());
        timers.Fire(TimerId::kRipRequest, 10);
        ASSERT_EQ(dialog.events.size(), 2u);
        const PageEvent expected = c.replaced ? PageEvent{"Repair.OnGameVersionRepaired", {}}
                                              : PageEvent{"Repair.OnLogicError", {"-3"}};
        EXPECT_EQ(dialog.events[1], expected);
        EXPECT_EQ(InstalledVersionFile(), c.replaced ? file : "OLD");
    }
    SetGameVersionLoader(nullptr);
    check_test::LoadedModel() = nullptr;
}

// The client raises nothing here, so each tick is just one poll. The timer goes on until an update
// returns false, and the functor then removes it.
TEST_F(RipRequestStepTest, TheClientIsPolledUntilItGivesUp) {
    Strong<RipRequestFunctor> functor = Make(RipRequestFunctor::kAskForRip);
    ASSERT_TRUE(functor->Start());
    // A second start is refused while the first is running; the count of one start below shows
    // that it never reached the client.
    EXPECT_FALSE(functor->Start());
    for (int i = 0; i < 5; ++i)
        timers.Fire(TimerId::kRipRequest, 10);
    EXPECT_EQ(client->polls, 5);
    client->updateResult = false;
    timers.Fire(TimerId::kRipRequest, 10);
    EXPECT_FALSE(timers.IsScheduled(TimerId::kRipRequest));
    EXPECT_EQ(client->starts, 1);
}

// The client is started before anything becomes visible: if it refuses, Start returns false
// without scheduling a timer or telling the page of a request.
TEST_F(RipRequestStepTest, AClientThatDoesNotStartLeavesNoTimerAndNoEvent) {
    client->startResult = false;
    Strong<RipRequestFunctor> functor = Make(RipRequestFunctor::kAskForRip);
    EXPECT_FALSE(functor->Start());
    EXPECT_FALSE(timers.IsScheduled(TimerId::kRipRequest));
    EXPECT_TRUE(dialog.events.empty());
}

// The view and the parameters are required, whereas the client and the key may be left out and
// fall back to their defaults.
TEST_F(RipRequestStepTest, NothingIsMadeWithoutViewOrParameters) {
    view = RipRequestView::Create(&dialog);
    EXPECT_FALSE(RipRequestFunctor::Create(nullptr, params.Get(), 0));
    EXPECT_FALSE(RipRequestFunctor::Create(view.Get(), nullptr, 0));
    EXPECT_TRUE(RipRequestFunctor::Create(view.Get(), params.Get(), 0));
}

// The state refuses command 600 instead of swallowing it, which leaves the command to the
// container around it: that one answers it by moving on to the download. Asked for its own id, the
// state finds itself.
TEST_F(RipRequestStepTest, TheStateTakesNoCommandsAndAnswersItsId) {
    Strong<RipRequestFunctor> functor = Make(RipRequestFunctor::kAskForRip);
    Strong<RipRequestState> state(new RipRequestState(functor.Get()));
    EXPECT_EQ(state->GetId(), StateId::kRipRequest);
    EXPECT_FALSE(state->HandleMessage(600, u" "));
    EXPECT_EQ(state->FindState(StateId::kRipRequest), state.Get());
}

} // namespace
