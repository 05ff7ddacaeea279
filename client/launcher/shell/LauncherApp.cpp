#include "launcher/shell/LauncherApp.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "io/Log.h"
#include "launcher/shell/CommandLineParams.h"
#include "launcher/shell/DesktopMessageBox.h"
#include "launcher/shell/HTMLViewer.h"
#include "launcher/shell/LauncherProcesses.h"
#include "launcher/shell/SingleInstance.h"
#include "launcher/shell/StartupSystem.h"
#include "launcher/shell/VfsProtocol.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PortalStartHandOver.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/step/UiThread.h"
#include "nstl/Report.h"
#include "platform/RegistryStore.h"
#include "platform/gui/RegistryPositionStore.h"
#include "platform/gui/X11Display.h"

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <gtk/gtk.h>
#include <locale>

namespace fs = std::filesystem;

namespace {

std::string Narrow(const nstl::wstring& text) {
    const nstl::string narrow = StrProc::ToAnsi(text);
    return std::string(narrow.c_str(), narrow.size());
}

nstl::wstring CurrentLocalization() {
    static Global::WString localization("localization");
    return localization.GetWString();
}

} // namespace

LauncherApp::LauncherApp(std::span<const std::byte> archive) : pageArchive(archive) {
    // The start-up log folders are made next to the launcher's own folder, which the program has made
    // the current folder before building this.
    Listeners::LogFilePath(nstl::string());
}

LauncherApp::~LauncherApp() = default;

bool LauncherApp::InitInstance() {
    // Numbers in files and server texts are read in the classic form: the toolkit must not switch the
    // process to the user's locale.
    gtk_disable_setlocale();
    // Whether the game is in front is asked of the desktop, over a short connection of its own.
    SetForegroundProcessQuery(desktop::ActiveWindowProcessId);
    displayOpen = gtk_init_check(nullptr, nullptr) != FALSE;
    if (displayOpen) {
        SetMessageBox(std::make_shared<DesktopMessageBox>());
    }
    return displayOpen;
}

int LauncherApp::ExitInstance() {
    UnregisterVfsProtocol();
    SetMessageBox(nullptr);
    return 0;
}

bool LauncherApp::IsBinFolder(const std::string& folder) {
    fs::path path(folder);
    while (!path.empty() && !path.has_filename() && path.has_parent_path() && path != path.parent_path()) {
        path = path.parent_path();
    }
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return StrProc::ToLower(c); });
    return name == "bin";
}

int LauncherApp::Finish() {
    // The base run loop has no main window left: it ends at once with ExitInstance's result.
    return ExitInstance();
}

int LauncherApp::Run(const std::vector<std::string>& arguments, const nstl::wstring& handedOverKey) {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());

    Strong<AppParams> params(new AppParams);
    SetAppParams(params);
    params->authKey = handedOverKey;
    Strong<CommandLineParams> commandLine(new CommandLineParams(params));
    commandLine->ParseCommandLine(std::vector<std::string>(
        arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end()));

    auto release = [&](int code) {
        sweep = nullptr;
        if (lock) {
            SingleInstance::SetHeldLock(nullptr);
            lock->Close();
        }
        commandLine = nullptr;
        SetAppParams(nullptr);
        params = nullptr;
        return code;
    };

    static Global::Bool usePlayhallStart("use_playhall_start");
    const PortalStartHandOver& handOver = GetPortalStartHandOver();
    if (usePlayhallStart.GetBool() && handOver && handOver()) {
        return release(0);
    }

    std::error_code error;
    if (!params->update && !params->reinstall && !IsBinFolder(fs::current_path(error).string())) {
        return release(0);
    }

    LauncherProcesses::WaitForOlderLauncher(params->update || params->reinstall, Narrow(params->switchPath));

    lock = SingleInstance::AcquireLock();
    if (lock->IsHeld()) {
        SingleInstance::SetHeldLock(lock.get());
        // Only the installation's own launcher, holding the lock, sweeps it: a downloaded launcher on
        // "/update" or "/reinstall" runs below another root.
        if (!params->update && !params->reinstall)
            sweep = std::make_unique<StaleTemporarySweep>(params->rootPath);
        if (!LoadPageArchive(pageArchive)) {
            nstl::Report("LauncherApp.cpp", __LINE__, "can't open resources");
        }
        RegisterVfsProtocol(nstl::string(kResourcesRoot), nstl::wstring(kPageArchiveName),
                            PageArchiveBlock());

        positions =
            std::make_shared<page_host::RegistryPositionStore>(platform::RegistryStore::ForCurrentUser());
        StartupChecks::StartupSystem system(
            std::make_shared<StartupChecks::FirewallPages>(&CurrentLocalization, positions));
        StartupChecks::PreflightInput input;
        input.exePath = Narrow(params->exePath);
        input.uac = params->uac;
        input.rip = params->rip;
        input.reinstall = params->reinstall;
        input.firewallRule = {params->exePath, params->firewallRuleName, params->firewallRuleGroup,
                              params->firewallRuleDescription};
        if (StartupChecks::RunPreflightChecks(input, system)) {
            fs::path jobFile =
                fs::path(Narrow(params->patchesPath)) / Narrow(LoadResString(StringId::kJobFileName));
            if (StartupChecks::DeletePatchingCmd(jobFile.string(), system)) {
                const nstl::wstring job = RunMainDialog(*params);
                LauncherProcesses::StartPatchApplier(
                    LauncherProcesses::PatchApplierArguments(LoadResString(StringId::kApplierName), job,
                                                             params->authKey),
                    LauncherProcesses::OwnProgramPath());
            }
        }
    } else {
        SingleInstance::StandAside(*lock);
    }
    const int code = Finish();
    return release(code);
}

nstl::wstring LauncherApp::RunMainDialog(AppParams& params) {
    // The thread that runs the dialog's main loop is the one the page, the timers and the steps live on.
    UiThread::Bind();
    nstl::wstring line;
    bool pageReady = false;
    {
        HTMLViewer viewer(&line, nstl::wstring(kMainPageUrl), &params,
                          LoadResString(StringId::kMainDialogName), positions);
        if (viewer.OnInitDialog()) {
            viewer.RunModal();
        }
        pageReady = viewer.IsPageReady();
    }
    if (!pageReady) {
        ShowResMessage(StringId::kPageFailedMessage, MessageBoxStyle::kIconError);
    }
    return line;
}
