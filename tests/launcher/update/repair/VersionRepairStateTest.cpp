/*
 * Follows a repair through its container, from the full check by way of the request and the
 * download to the repaired files. Commands move the container from one step to the next, and each
 * step hands on what the following one needs: the check a list of damaged files, the request an
 * answer, the download a patch. A local rip server and real torrent sessions supply the data,
 * while timers are fired by hand. The order is binding, as a command whose input is not there is
 * refused and the current step is let go.
 */
#include "launcher/update/repair/VersionRepairState.h"

#include "../CheckFakes.h"
#include "RipFixture.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/check/FullCheckStep.h"
#include "launcher/update/repair/RepairStep.h"
#include "launcher/update/repair/RipRequestStep.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
using rip_test::RipFixture;
using step_test::ManualTimers;
using step_test::RecordingDialog;
using testing_support::TempDir;

// An upper limit for joining a worker thread, not a time the tests normally spend.
constexpr auto kThreadEnd = std::chrono::seconds(30);

// Two files, so that damaging one shows whether the other is left out of the list and the
// download.
const std::vector<testing_support::FixtureFile> kGameFiles = {{"Data/a.pak", 40000}, {"Data/c.pak", 30000}};

// The environment is a base class, so its folder and parameters exist before the members here are
// built. The container comes last among them and is therefore destroyed first, while the dialog,
// the model and the rip it works with are still alive.
struct VersionRepairStateTest : ::testing::Test, CheckEnvironment {
    // The rip works in the server's folder, which is why server is declared before it; members are
    // built in the order of their declaration, not in that of this list.
    VersionRepairStateTest() : model(UseModel()), rip(server.path(), "Game", kGameFiles) {
        rip.Publish("version");
        params->patchesPath = StrProc::ToWide((dir.path().string() + "/Patches/").c_str());
        params->server = rip.Server();
        const TorrentSessionConfig config = rip.SessionConfig();
        // The session factory keeps its own copy of the configuration, because it is called long
        // after this constructor has returned.
        container = new VersionRepairState(
            StepContext{&dialog, params}, [config](const nstl::wstring& folder) -> Strong<ITorrentSession> {
                return Strong<ITorrentSession>(TorrentSession::Create(config, folder, 0).Get());
            });
    }

    // An installation of the rip's files, the first one damaged (or all intact).
    void Install(bool damaged) {
        Game::GameFolder& data = model->AddFolder("Data\\");
        const std::string a = TempDir::read(rip.Content("Data/a.pak"));
        const std::string c = TempDir::read(rip.Content("Data/c.pak"));
        // The model expects the contents of the rip in either case; only the bytes put on disk
        // differ, so the check finds this file damaged.
        InstallDamaged(*model, data, "Data/a.pak", "a.pak", a, damaged ? "damaged" : a);
        CheckEnvironment::Install(*model, data, "Data/c.pak", "c.pak", c);
    }

    // A check command and its check to the end.
    void CheckFully(int command = PageCommand::kFullCheck) {
        ASSERT_TRUE(container->HandleMessage(command, u" "));
        auto* check = dynamic_cast<FullCheckState*>(container->GetCurrent());
        ASSERT_NE(check, nullptr);
        ASSERT_TRUE(check->GetFunctor()->JoinThread(kThreadEnd));
        // The worker has ended by now, so a single tick is enough for the step to collect the
        // result and tell the page.
        timers.Fire(TimerId::kFullCheck, 500);
    }

    // Searches everything the page has heard since the fixture was made, not just the latest
    // event.
    bool Heard(const std::string& event) const {
        const std::vector<std::string> names = dialog.Names();
        return std::find(names.begin(), names.end(), event) != names.end();
    }

    // Drives a step's timer with the real time that passed until the page hears the event.
    bool RunUntil(int timerId, const std::string& event) {
        auto last = std::chrono::steady_clock::now();
        return torrent_test::WaitFor(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                // Passes the milliseconds since the tick before. The downloads run in real time,
                // so a fixed step would let the step's clock drift away from them.
                timers.Fire(timerId,
                            static_cast<std::uint64_t>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
                last = now;
                return Heard(event);
            },
            std::chrono::seconds(120));
    }

    ManualTimers timers;
    RecordingDialog dialog;
    Strong<FakeGameVersion> model;
    TempDir server;
    RipFixture rip;
    Strong<VersionRepairState> container;
};

// The commands build on each other: 60 asks for the rip after a check, 600 starts the download
// after an answer, and 6000 starts the repair after a finished download.
TEST_F(VersionRepairStateTest, TheRoadFromTheCheckToTheDownloadedFiles) {
    Install(true);
    CheckFully();
    ASSERT_TRUE(Heard("FullCheck.OnComplete"));
    ASSERT_TRUE(container->HandleMessage(60, u" "));
    ASSERT_TRUE(container->GetKeptRip());
    // Only the damaged a.pak is on the list; the intact c.pak is not.
    EXPECT_EQ(container->GetKeptRip()->files.size(), 1u);
    EXPECT_EQ(container->GetId(), StateId::kRipRequest);
    ASSERT_TRUE(RunUntil(TimerId::kRipRequest, "Repair.OnAnswer"));

    ASSERT_TRUE(container->HandleMessage(600, u" "));
    EXPECT_EQ(container->GetId(), StateId::kRipDownload);
    ASSERT_TRUE(RunUntil(TimerId::kRipDownload, "Repair.OnDownloadComplete"));
    auto* download = dynamic_cast<RipDownloadState*>(container->FindState(StateId::kRipDownload));
    ASSERT_NE(download, nullptr);
    Strong<RipPatch> patch = download->GetFunctor()->GetRipPatch();
    ASSERT_TRUE(patch);
    // The same Rip object goes all the way from the check to the patch, so the repair works on
    // just the files the check had listed.
    EXPECT_EQ(patch->GetRip(), container->GetKeptRip());
    EXPECT_EQ(TempDir::read(dir / "Patches/Game/Data/a.pak"), TempDir::read(rip.Content("Data/a.pak")));
    // The torrent holds both files, but only the listed one is fetched.
    EXPECT_FALSE(fs::exists(dir / "Patches/Game/Data/c.pak"));
    // The installation itself is the repair's to change.
    EXPECT_EQ(TempDir::read(dir / "Data/a.pak"), "damaged");

    // A neighbour of the patch folder: the cleanup after the repair may remove Patches/Game, but
    // not the download folder around it.
    dir.write("Patches/unrelated.txt", "stays");
    ASSERT_TRUE(container->HandleMessage(6000, u" "));
    auto* repair = dynamic_cast<RepairState*>(container->GetCurrent());
    ASSERT_NE(repair, nullptr);
    auto* functor = dynamic_cast<RepairFunctor*>(repair->GetFunctor());
    ASSERT_NE(functor, nullptr);
    ASSERT_TRUE(functor->JoinThread(kThreadEnd));
    timers.Fire(TimerId::kRepair, 500);
    ASSERT_TRUE(Heard("Repair.OnSuccess"));
    EXPECT_EQ(TempDir::read(dir / "Data/a.pak"), TempDir::read(rip.Content("Data/a.pak")));
    EXPECT_EQ(TempDir::read(dir / "Data/c.pak"), TempDir::read(rip.Content("Data/c.pak")));
    EXPECT_FALSE(fs::exists(dir / "Patches/Game"));
    EXPECT_EQ(TempDir::read(dir / "Patches/unrelated.txt"), "stays");
}

TEST_F(VersionRepairStateTest, ARepairNeedsTheDownloadedPatch) {
    Install(true);
    CheckFully();
    ASSERT_TRUE(container->HandleMessage(60, u" "));
    ASSERT_TRUE(RunUntil(TimerId::kRipRequest, "Repair.OnAnswer"));
    // The request is current, not a finished download: no repair, and the request is let go.
    EXPECT_FALSE(container->HandleMessage(6000, u" "));
    EXPECT_EQ(container->GetCurrent(), nullptr);
    EXPECT_FALSE(Heard("Repair.OnApply"));
    EXPECT_EQ(TempDir::read(dir / "Data/a.pak"), "damaged");
}

TEST_F(VersionRepairStateTest, ASecondRequestKeepsTheListOfTheCheckBefore) {
    Install(true);
    CheckFully();
    ASSERT_TRUE(container->HandleMessage(60, u" "));
    // Holding a reference keeps the first list alive, so the pointer comparison below cannot be
    // fooled by a new list at the same address.
    Strong<Rip> first = container->GetKeptRip();
    ASSERT_TRUE(first);
    // The current step is the request now: no check is found, the list stays.
    ASSERT_TRUE(container->HandleMessage(60, u" "));
    EXPECT_EQ(container->GetKeptRip(), first.Get());
    // A new check that finds nothing damaged gives the road no list.
    model->folders.clear();
    // The folders had to be emptied first, or the records of the damaged installation would stay
    // in the model beside the new ones.
    Install(false);
    CheckFully();
    ASSERT_TRUE(container->HandleMessage(60, u" "));
    EXPECT_FALSE(container->GetKeptRip());
}

TEST_F(VersionRepairStateTest, ADownloadNeedsAnAnswerAndAList) {
    Install(true);
    CheckFully();
    // No request was made: no answer to download from; the check is let go all the same.
    EXPECT_FALSE(container->HandleMessage(600, u" "));
    EXPECT_EQ(container->GetCurrent(), nullptr);

    // An intact installation gives an answer but no list.
    model->folders.clear();
    Install(false);
    CheckFully();
    ASSERT_TRUE(container->HandleMessage(60, u" "));
    ASSERT_TRUE(RunUntil(TimerId::kRipRequest, "Repair.OnAnswer"));
    EXPECT_FALSE(container->HandleMessage(600, u" "));
    EXPECT_EQ(container->GetCurrent(), nullptr);
    // The refusal comes before the torrent is stored, so nothing of the rip is left on disk.
    EXPECT_FALSE(fs::exists(dir / "Patches/rips/game.torrent"));
}

TEST_F(VersionRepairStateTest, CommandsTheStepTakesOrNobodyTakes) {
    Install(true);
    // Both commands lead to the same kind of check step. The second round starts while the
    // finished check of the first is still current, and replaces it.
    for (int command : {501, 502}) {
        SCOPED_TRACE(command);
        CheckFully(command);
        EXPECT_TRUE(Heard("FullCheck.OnComplete"));
        EXPECT_EQ(container->GetId(), StateId::kFullCheck);
    }
    // The exit command stops the check and goes on to the main state: the container keeps its step.
    EXPECT_FALSE(container->HandleMessage(PageCommand::kExit, u" "));
    EXPECT_EQ(container->GetId(), StateId::kFullCheck);
    // Unknown commands leave the current step in place, unlike 600 and 6000, which let go of it
    // even when they are refused.
    for (int command : {0, 40, 800, 6001}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(container->HandleMessage(command, u" "));
        EXPECT_EQ(container->GetId(), StateId::kFullCheck);
    }
}

TEST_F(VersionRepairStateTest, TheRepairRoadIsTheContainerOfItsCommand) {
    // Made without a session factory, which only the download would need. A new container has no
    // step and reports kNone until the first command.
    const Strong<IState> made = VersionRepairState::Create(StepContext{&dialog, params});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetId(), StateId::kNone);
    EXPECT_TRUE(made->HandleMessage(50, u" "));
    EXPECT_EQ(made->GetId(), StateId::kFullCheck);
}

} // namespace
