/*
 * Carries out page commands on the UI thread. HandleMessage offers a command to the child states
 * first and passes it to HandleOwn only when none took it. The Create methods share one order:
 * erase the old child under the key, build the new one, add it to the tree and only then start it
 * or send it the command, so the child can be reached by the time it talks to the page. In several
 * handlers true means that the command was taken, even when blank or short text changed nothing.
 */
#include "launcher/shell/MainState.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "launcher/shell/LocaleStep.h"
#include "launcher/shell/PrefsStep.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/LauncherRestart.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/step/UiThread.h"
#include "nstl/Report.h"
#include "platform/Process.h"

#include <system_error>

namespace {

// A command without an argument arrives with a single blank.
bool IsBlank(const nstl::wstring& text) {
    // An empty text counts as blank too, since the loop finds nothing to object to.
    for (const char16_t c : text) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

} // namespace

bool MainState::HandleMessage(int id, const nstl::wstring& text) {
    LAUNCHER_CHECK_UI_THREAD();
    // A handler may end the dialog, which owns this state; the extra hold keeps the object alive
    // until the call returns.
    Strong<IState> self(this);
    // The check's scope is the player's choice of this command, whichever step takes it: a repair road
    // already current answers it itself and would otherwise check with the scope of the last one.
    if ((id == PageCommand::kFullCheckFull || id == PageCommand::kFullCheckMinimum) &&
        Activities::FindContainerFactory(PageCommand::kFullCheck))
        MinimumCheckMode() = id == PageCommand::kFullCheckMinimum;
    if (MultiState::HandleMessage(id, text))
        return true;
    return HandleOwn(id, text);
}

bool MainState::HandleOwn(int id, const nstl::wstring& text) {
    switch (id) {
    case PageCommand::kReleaseActivity:
        EraseState(kActivityKey);
        return true;
    case PageCommand::kLocale:
        return CreateLocale();
    case PageCommand::kChinaServerList:
        return SetChinaServerList(text);
    case PageCommand::kReserveChannel:
        return SetReserveChannel(text);
    case PageCommand::kPrefs:
        return CreatePrefs(text);
    case PageCommand::kStartInstalledLauncher:
        RestartLauncher(false, g_appParams);
        if (dialog != nullptr)
            dialog->EndDialog(kDialogResultCancel);
        return true;
    // The two scoped commands have set MinimumCheckMode in HandleMessage by now; plain kFullCheck
    // leaves it as it was. All three share one factory, and the container still receives the id
    // that came in.
    case PageCommand::kFullCheck:
    case PageCommand::kFullCheckFull:
    case PageCommand::kFullCheckMinimum:
        return CreateContainer(PageCommand::kFullCheck, id, text);
    case PageCommand::kVersionUpdate:
    case PageCommand::kLauncherDownload:
    case PageCommand::kSysPZRun:
        return CreateContainer(id, id, text);
    case PageCommand::kLauncherUpdate:
    case PageCommand::kFastCheck:
    case PageCommand::kGame:
    case PageCommand::kGlobalOverride:
        return CreateActivity(id, text);
    case PageCommand::kFirewallPanel:
        // No firewall of this system has a control panel to open.
        nstl::Report("MainState.cpp", __LINE__, "no firewall control panel");
        return false;
    // A blank argument leaves the stored date alone.
    case PageCommand::kSysPZSkipDate:
        if (IsBlank(text))
            return true;
        SetSysPzSkipDate(StrProc::StrToIntDec(StrProc::ToAnsi(text)));
        return true;
    case PageCommand::kDiagnosticsTool:
        return RunDiagnosticsTool();
    // The page is told, yet the command is still reported as not taken.
    case PageCommand::kFrameLoad:
        if (dialog != nullptr)
            dialog->CallMessageProc(u"Launcher.OnFrameLoad", {text});
        return false;
    case PageCommand::kSetLogin:
        return SetLogin(text);
    default:
        return false;
    }
}

bool MainState::CreateLocale() {
    EraseState(kLocaleKey);
    Strong<LocaleView> view = LocaleView::Create(dialog);
    Strong<LocaleFunctor> functor = LocaleFunctor::Create(view);
    if (!functor)
        return false;
    AddState(kLocaleKey, Strong<IState>(new LocaleState(functor)));
    return functor->Start();
}

bool MainState::CreatePrefs(const nstl::wstring& text) {
    // A PrefsFunctor writes its settings back in its destructor, using the current download mode.
    // Erasing the old step first lets that happen before the new one loads the settings and sets
    // its own mode.
    EraseState(kPrefsKey);
    Strong<PrefsView> view = PrefsView::Create(dialog);
    Strong<PrefsFunctor> functor = PrefsFunctor::Create(view);
    if (!functor)
        return false;
    AddState(kPrefsKey, Strong<IState>(new PrefsState(functor)));
    return functor->Start(StrProc::StrToBool(StrProc::ToAnsi(text)));
}

bool MainState::CreateActivity(int command, const nstl::wstring& text) {
    // Looked up before anything is erased, so a command without a factory leaves the current
    // activity running. Past this point the old activity is gone even when no new one can be made.
    const StepFactory* factory = Activities::FindStepFactory(command);
    if (factory == nullptr)
        return false;
    EraseState(kActivityKey);
    AppParams* params = g_appParams;
    if (command == PageCommand::kGlobalOverride && (params == nullptr || params->hostConfigPath.empty()))
        return false;
    const NewStep step = (*factory)(StepContext{dialog, params}, text);
    if (!step.state)
        return false;
    AddState(kActivityKey, step.state);
    // A step without a start function counts as started once it is in the tree.
    return step.start ? step.start() : true;
}

// The factory is chosen by factoryCommand, while id is the message the new container gets: a
// scoped full check is built by the kFullCheck factory but handled under its own id.
bool MainState::CreateContainer(int factoryCommand, int id, const nstl::wstring& text) {
    const ContainerFactory* factory = Activities::FindContainerFactory(factoryCommand);
    if (factory == nullptr)
        return false;
    EraseState(kActivityKey);
    const Strong<IState> container = (*factory)(StepContext{dialog, g_appParams});
    if (!container)
        return false;
    AddState(kActivityKey, container);
    // The container decides whether the command was taken. The local Strong keeps it alive should
    // handling the message erase the activity.
    return container->HandleMessage(id, text);
}

bool MainState::SetChinaServerList(const nstl::wstring& text) {
    nstl::vector<nstl::string> parts;
    StrProc::Split(StrProc::ToAnsi(text), "|", parts);
    // Both parts are needed, the flag and then the list's address; with fewer, the earlier values
    // stay. Parts after the second are ignored.
    if (parts.size() >= 2) {
        ChnServerList().isChn = StrProc::StrToBool(parts[0]);
        ChnServerList().srvlistUrl = parts[1];
    }
    return true;
}

bool MainState::SetReserveChannel(const nstl::wstring& text) {
    if (IsBlank(text))
        return true;
    nstl::vector<nstl::string> parts;
    StrProc::Split(StrProc::ToAnsi(text), ":", parts);
    // The speed is 0 unless the first part is true. With 1 standing for true, "1" gives 200,
    // "1:50" gives 50, and both "1:-5" and "0:50" give 0.
    float speed = 0;
    if (StrProc::StrToBool(parts[0])) {
        if (parts.size() < 2) {
            speed = 200;
        } else {
            speed = StrProc::StrToFloat(parts[1]);
            // Written as a negated comparison so that a value that is not a number ends as 0 too.
            if (!(speed > 0))
                speed = 0;
        }
    }
    ReserveChannelSpeed() = speed;
    return true;
}

bool MainState::RunDiagnosticsTool() {
    const platform::ProcessStartInfo info = platform::ProcessStartInfo::FromCommandLine(
        StrProc::ToAnsi(LoadResString(StringId::kDiagnosticsTool)).c_str());
    std::error_code error;
    platform::Process tool = platform::Process::Start(info, error);
    if (!tool) {
        // A start can fail without setting an error code; the page then gets the fixed text in
        // place of an empty reason.
        const std::string reason = error ? error.message() : std::string("FormatMessage Native Error");
        if (dialog != nullptr)
            dialog->CallMessageProc(u"Launcher.OnTQdiagRunError",
                                    {StrProc::ToWide(reason.data(), reason.size())});
        return false;
    }
    if (dialog != nullptr)
        dialog->Minimize();
    return true;
}

bool MainState::SetLogin(const nstl::wstring& text) {
    AppParams* params = g_appParams;
    // The login is stored before the page is told, and PrefsFunctor::Start reads it from the same
    // place when the panel opens later. Without parameters only the page learns of it.
    if (params != nullptr) {
        params->login = text;
        params->SaveLogin();
    }
    if (dialog != nullptr)
        dialog->CallMessageProc(u"Launcher.SetLogin", {text});
    return true;
}

void SetSysPzSkipDate(int date) {
    // Bound to the setting at the first call and reused afterwards.
    static Global::Double skipDate("sys_pz_skip_date");
    skipDate.SetInt(date);
}
