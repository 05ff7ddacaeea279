// The patch road run by the carried page in the launcher's own window, under a display: once told that
// the launcher needs no update, the page's commands and its timed patch question lead the update
// container to the publisher's stand-ins on this machine until the dialog ends with the hand-over.

#include "../../../platform/gui/GuiTestDriver.h"
#include "../../transfer/TorrentTestSupport.h"
#include "basic/StrProc.h"
#include "gamebase/CreateGameVersion.h"
#include "launcher/resources/PageArchive.h"
#include "launcher/shell/CommandLineParams.h"
#include "launcher/shell/HTMLViewer.h"
#include "launcher/shell/LauncherApp.h"
#include "launcher/shell/SingleInstance.h"
#include "launcher/shell/VfsProtocol.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/patch/PatchesDownload.h"
#include "launcher/update/patch/VersionUpdateState.h"
#include "support/PublisherFixture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gui_test::InitGui;
using gui_test::RunUntil;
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

// The update container as the page reaches it, with every command it is given written down.
class CommandLog final : public IState {
public:
    CommandLog(IState* inner, std::vector<int>* commands) : inner_(inner), commands_(commands) {}
    bool HandleMessage(int id, const nstl::wstring& text) override {
        commands_->push_back(id);
        return inner_->HandleMessage(id, text);
    }
    int GetId() override { return inner_->GetId(); }
    IState* FindState(int id) override { return inner_->FindState(id); }

private:
    Strong<IState> inner_;
    std::vector<int>* commands_;
};

// The window as the update steps see it: every event they send is written down on its way.
class EventLog final : public IMainDialog {
public:
    bool CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings) override {
        std::string line = Narrow(event);
        for (const nstl::wstring& s : strings)
            line += " " + Narrow(s);
        events.push_back(line);
        return window->CallMessageProc(event, strings);
    }
    void EndDialog(int result) override { window->EndDialog(result); }
    void EndWithCommand(const nstl::wstring& line) override { window->EndWithCommand(line); }
    void Minimize() override { window->Minimize(); }
    void SetTitle(const nstl::wstring& title) override { window->SetTitle(title); }
    void SetDialogFlag(bool exitTerminates) override { window->SetDialogFlag(exitTerminates); }

    IMainDialog* window = nullptr;
    std::vector<std::string> events;
};

EventLog& Events() {
    static EventLog log;
    return log;
}

std::vector<int>& Commands() {
    static std::vector<int> commands;
    return commands;
}

TEST(PatchRoadOnPage, ThePageLeadsFromNoLauncherUpdateToTheHandOver) {
    if (!InitGui())
        GTEST_SKIP() << "no display";
    if (!testing_support::HasDevelopmentKey())
        GTEST_SKIP() << "no development key to sign the version files with";
    const fs::path previous = fs::current_path();
    TempDir dir;
    PublisherOptions options;
    options.launcherVersion = Narrow(LoadResString(StringId::kLauncherVersion));
    PublisherFixture publisher(dir / "publisher", options);
    publisher.StartServer();
    publisher.StartSeeders();
    publisher.WriteLauncherConfig();

    LoadPageArchive(Resources::PageArchive());
    RegisterVfsProtocol(nstl::string((publisher.gameBin() / "Resources/").string().c_str()),
                        nstl::wstring(u"LauncherResources.pak"), PageArchiveBlock());
    SetGameVersionLoader(LoadInstalledVersion);
    SetPatchesSessionMaker([](const nstl::wstring& patches) {
        return Strong<ITorrentSession>(
            TorrentSession::Create(torrent_test::LoopbackConfig(), patches, 0).Get());
    });
    Activities::SetContainerFactory(PageCommand::kVersionUpdate, [](const StepContext& original) {
        Events().window = original.dialog;
        StepContext context = original;
        context.dialog = &Events();
        VersionUpdateSetup setup = VersionUpdateSetup::Default();
        return Strong<IState>(new CommandLog(new VersionUpdateState(context, std::move(setup)), &Commands()));
    });
    std::unique_ptr<platform::NamedMutex> lock = SingleInstance::AcquireLock(
        "Global\\LauncherPatchRoadTest-" + std::to_string(::getpid()), [](unsigned) {});
    SingleInstance::SetHeldLock(lock.get());
    Strong<AppParams> params(new AppParams);
    // As the launcher starts: from its own folder, bin, with the installation's settings.
    CommandLineParams commandLine(params.Get(),
                                  StrProc::ToWide((publisher.gameBin() / "Launcher").string().c_str()));
    SetAppParams(params.Get());
    ProgressiveDownloadMode() = false;

    nstl::wstring line;
    {
        HTMLViewer viewer(&line, nstl::wstring(LauncherApp::kMainPageUrl), params.Get(), nstl::wstring(),
                          nullptr);
        ASSERT_TRUE(viewer.OnInitDialog());
        viewer.Show();
        ASSERT_TRUE(RunUntil([&] { return viewer.IsPageReady() || viewer.IsEnded(); }));
        ASSERT_TRUE(viewer.IsPageReady());
        // The override server is not part of this road: its answer, then the launcher's own verdict.
        viewer.CallMessageProc(u"GlobalOverride.OnSuccess", {u"0", u"0"});
        viewer.CallMessageProc(u"LauncherUpdate.OnNoNeedUpdate");
        // The patch question waits ten seconds for the player before it answers itself.
        EXPECT_TRUE(RunUntil([&] { return viewer.IsEnded(); }, std::chrono::seconds(120)));
    }
    // The page's own fallback also asks for the launcher update, which no step of this test answers.
    std::vector<int> road;
    for (const int command : Commands())
        if (command != PageCommand::kLauncherUpdate)
            road.push_back(command);
    EXPECT_EQ(road, (std::vector<int>{80, 45, 30, 45, 300, 3000}));
    const std::vector<std::string>& events = Events().events;
    EXPECT_NE(std::find(events.begin(), events.end(), "Patching.OnAnswer false 1.0.1 1.0.2"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "Patching.OnDownloadComplete"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "Patching.OnTorrentError"), events.end());
    EXPECT_EQ(Narrow(line), Narrow(params->patchesPath) + "patching.cmd");
    EXPECT_TRUE(fs::exists(publisher.patchesFolder() / "patching.cmd"));
    EXPECT_EQ(TempDir::read(publisher.gameBin() / "Upkeeper.exe"),
              TempDir::read(publisher.release("1.0.2") / "bin/Upkeeper.exe"));

    Activities::SetContainerFactory(PageCommand::kVersionUpdate, {});
    SetPatchesSessionMaker({});
    SingleInstance::SetHeldLock(nullptr);
    SetAppParams(nullptr);
    fs::current_path(previous);
}

} // namespace
