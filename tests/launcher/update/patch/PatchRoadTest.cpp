// The patch road from end to end on this machine: the update container driven by the page's commands
// against the publisher's update server, tracker, seeders and web seed takes the installation from its
// first version to the newest; the dialog ends with the hand-over, the launcher's own start of the
// applier runs the stand-in with the auth key, and the fast check passes at the new version.

#include "../../transfer/TorrentTestSupport.h"
#include "basic/StrProc.h"
#include "gamebase/CreateGameVersion.h"
#include "launcher/shell/CommandLineParams.h"
#include "launcher/shell/LauncherProcesses.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/check/FastCheckStep.h"
#include "launcher/update/patch/PatchesDownload.h"
#include "launcher/update/patch/VersionUpdateState.h"
#include "support/PublisherFixture.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::ManualTimers;
using step_test::RecordingDialog;
using testing_support::PublisherFixture;
using testing_support::PublisherOptions;
using testing_support::TempDir;

Strong<Game::IGameVersion> LoadInstalledVersion(int format, const nstl::wstring& root,
                                                const nstl::wstring& file) {
    return Game::CreateGameVersion(format, StrProc::ToAnsi(root), StrProc::ToAnsi(file), 0);
}

std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

// Everything the road changes in the process, put back afterwards.
class RoadProcess {
public:
    RoadProcess() : folder_(fs::current_path()) {
        SetGameVersionLoader(LoadInstalledVersion);
        SetPatchesSessionMaker([](const nstl::wstring& patches) {
            return Strong<ITorrentSession>(
                TorrentSession::Create(torrent_test::LoopbackConfig(), patches, 0).Get());
        });
        ProgressiveDownloadMode() = false;
        FutureUpdateMode() = false;
        ReserveChannelSpeed() = 0;
    }
    ~RoadProcess() {
        SetPatchesSessionMaker({});
        SetAppParams(nullptr);
        fs::current_path(folder_);
    }

private:
    fs::path folder_;
};

class PatchRoadTest : public testing::Test {
public:
    void SetUp() override {
        if (!testing_support::HasDevelopmentKey())
            GTEST_SKIP() << "no development key to sign the version files with";
        PublisherOptions options;
        options.launcherVersion = Narrow(LoadResString(StringId::kLauncherVersion));
        publisher = std::make_unique<PublisherFixture>(dir / "publisher", options);
        publisher->StartServer();
        publisher->StartSeeders();
        publisher->WriteLauncherConfig();
        // As the launcher starts: from its own folder, bin, with the installation's settings.
        CommandLineParams commandLine(params.Get(),
                                      StrProc::ToWide((publisher->gameBin() / "Launcher").string().c_str()));
        SetAppParams(params.Get());
    }

    // Sends a page command to the container and follows the step's timer with the real time that
    // passes, until the page hears `event` (or a minute has gone).
    bool Command(int command, const char16_t* text, int timerId, const std::string& event) {
        if (!container->HandleMessage(command, nstl::wstring(text)))
            return false;
        auto last = std::chrono::steady_clock::now();
        const auto deadline = last + std::chrono::seconds(60);
        while (!Heard(event)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto now = std::chrono::steady_clock::now();
            timers.Fire(timerId,
                        static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
            last = now;
        }
        return true;
    }
    bool Heard(const std::string& event) const {
        for (const step_test::PageEvent& e : dialog.events)
            if (e.name == event)
                return true;
        return false;
    }

    TempDir dir;
    RoadProcess process;
    std::unique_ptr<PublisherFixture> publisher;
    ManualTimers timers;
    RecordingDialog dialog;
    Strong<AppParams> params{new AppParams};
    Strong<VersionUpdateState> container;
};

TEST_F(PatchRoadTest, ThePagesCommandsTakeTheInstallationToTheNewestVersion) {
    VersionUpdateSetup setup = VersionUpdateSetup::Default();
    container = new VersionUpdateState(StepContext{&dialog, params.Get()}, setup);

    ASSERT_TRUE(Command(80, u" ", TimerId::kInitialCheck, "InitialCheck.OnReadyToUpdate"));
    ASSERT_TRUE(Command(45, u"true", TimerId::kCheckAttributes, "CheckAttributes.OnSuccessChecking"));
    ASSERT_TRUE(Command(30, u" ", TimerId::kPatchesRequest, "Patching.OnAnswer"));
    dialog.events.clear();
    ASSERT_TRUE(Command(45, u"true", TimerId::kCheckAttributes, "CheckAttributes.OnSuccessChecking"));
    ASSERT_TRUE(Command(300, u" ", TimerId::kPatchesDownload, "Patching.OnDownloadComplete"));
    EXPECT_FALSE(Heard("Patching.OnTorrentError"));
    EXPECT_TRUE(container->HandleMessage(3000, u" "));
    ASSERT_FALSE(dialog.handOver.empty());
    EXPECT_EQ(dialog.handOver, Narrow(params->patchesPath) + "patching.cmd");
    container = nullptr;

    // After the dialog, as the launcher's start-up ends: the applier with the job and the auth key.
    params->authKey = u"K7f3";
    ASSERT_TRUE(LauncherProcesses::StartPatchApplier(
        LauncherProcesses::PatchApplierArguments(LoadResString(StringId::kApplierName),
                                                 StrProc::ToWide(dialog.handOver.c_str()), params->authKey),
        (publisher->gameBin() / "Launcher").string()));
    const fs::path installed = publisher->game() / "Profiles/game.version";
    const std::string newest = TempDir::read(publisher->release("1.0.2") / "Profiles/game.version");
    ASSERT_TRUE(torrent_test::WaitFor([&] { return TempDir::read(installed) == newest; }));
    const std::string runs = TempDir::read(publisher->gameBin() / "upkeeper-runs.log");
    EXPECT_NE(runs.find("-authkey K7f3"), std::string::npos) << runs;
    EXPECT_NE(runs.find("patching.cmd"), std::string::npos) << runs;
    for (const std::string& path : publisher->ReleaseFiles("1.0.2")) {
        EXPECT_EQ(TempDir::read(publisher->game() / path), publisher->ReleaseFile("1.0.2", path)) << path;
    }
    EXPECT_FALSE(fs::exists(publisher->game() / "Data/Retired.dat"));

    // The fast check of command 40 over the newly installed version file.
    params->ResetGameVersion();
    dialog.events.clear();
    NewStep fastCheck = MakeFastCheckStep(StepContext{&dialog, params.Get()}, u" ");
    ASSERT_TRUE(fastCheck.state);
    ASSERT_TRUE(fastCheck.start());
    auto last = std::chrono::steady_clock::now();
    ASSERT_TRUE(torrent_test::WaitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        timers.Fire(TimerId::kFastCheck,
                    static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
        last = now;
        return Heard("FastCheck.OnSuccess") || Heard("FastCheck.OnFail");
    }));
    EXPECT_TRUE(Heard("FastCheck.OnSuccess"));
}

} // namespace
