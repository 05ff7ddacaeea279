// Launcher: keeps a player's game installation current and starts it.

#include "basic/StrProc.h"
#include "gamebase/InstalledGameVersion.h"
#include "io/NFile.h"
#include "launcher/game/GameActivities.h"
#include "launcher/resources/PageArchive.h"
#include "launcher/shell/CommandLineParams.h"
#include "launcher/shell/LauncherApp.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/PageCommands.h"
#include "launcher/update/check/FastCheckStep.h"
#include "launcher/update/override/GlobalOverrideStep.h"
#include "launcher/update/patch/VersionUpdateState.h"
#include "launcher/update/repair/VersionRepairState.h"
#include "launcher/update/selfupdate/LauncherDownloadState.h"
#include "launcher/update/selfupdate/LauncherUpdate.h"
#include "platform/gui/EngineEnvironment.h"
#include "platform/gui/FileDialog.h"
#include "platform/gui/SessionBus.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

Strong<Game::IGameVersion> LoadInstalledVersion(int format, const nstl::wstring& root,
                                                const nstl::wstring& file) {
    return Game::LoadInstalledGameVersion(format, StrProc::ToAnsi(root), StrProc::ToAnsi(file));
}

} // namespace

int main(int argc, char** argv) {
    // Before anything opens a relative path: the start-up log folders below are the installation's.
    MoveToProgramFolder(NFile::GetModuleFileName());
    // Before any thread runs: the key leaves the environment that every later child would inherit.
    const nstl::wstring handedOverKey = TakeHandedOverAuthKey();
    desktop::ShareSessionBusAddress();
    page_host::PrepareEngineEnvironment();
    SetGameVersionLoader(LoadInstalledVersion);
    RegisterGameActivities();
    Activities::SetStepFactory(PageCommand::kFastCheck, MakeFastCheckStep);
    RegisterLauncherDownload();
    Activities::SetStepFactory(PageCommand::kLauncherUpdate, MakeLauncherUpdateStep);
    Activities::SetStepFactory(PageCommand::kGlobalOverride, GOverride::MakeGlobalOverrideStep);
    Activities::SetContainerFactory(PageCommand::kFullCheck, VersionRepairState::Create);
    Activities::SetContainerFactory(PageCommand::kVersionUpdate, [](const StepContext& context) {
        VersionUpdateSetup setup = VersionUpdateSetup::Default();
        setup.fileDialog = std::make_shared<page_host::GtkFileDialog>();
        return Strong<IState>(new VersionUpdateState(context, std::move(setup)));
    });
    LauncherApp app(Resources::PageArchive());
    if (!app.InitInstance()) {
        // Without a display there is nothing to show: the launcher ends silently.
        return app.ExitInstance();
    }
    return app.Run(std::vector<std::string>(argv, argv + argc), handedOverKey);
}
