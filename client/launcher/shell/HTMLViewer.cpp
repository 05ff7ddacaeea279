#include "launcher/shell/HTMLViewer.h"

#include "basic/StrProc.h"
#include "launcher/shell/MainState.h"
#include "launcher/shell/StartupSystem.h"
#include "launcher/step/LauncherRestart.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/step/UiThread.h"
#include "platform/CurrentProcess.h"
#include "platform/gui/PageCommand.h"

#include <cstdio>
#include <gtk/gtk.h>
#include <unistd.h>

// The page host below knows three command numbers of its own: the one the window's close becomes and
// the two that frames of other documents may send. They are the launcher's page commands.
static_assert(CHtmlDialog::kCloseCommand == PageCommand::kExit);
static_assert(page_host::kFrameLoadedCommand == PageCommand::kFrameLoad);
static_assert(page_host::kReserveChannelCommand == PageCommand::kReserveChannel);

namespace {

void EndProcessAtOnce(bool restart, const AppParams* params) {
    if (restart) {
        RestartLauncher(true, params);
    }
    std::fflush(stdout);
    platform::EndProcessAtOnce(1);
}

HTMLViewer::TerminateProcess g_terminate = &EndProcessAtOnce;

int ReadInt(const nstl::wstring& text) {
    return StrProc::StrToInt(StrProc::ToAnsi(text).c_str());
}

bool ReadsAsTrue(const nstl::wstring* text) {
    return text && StrProc::StrToBool(StrProc::ToAnsi(*text));
}

} // namespace

void HTMLViewer::SetTerminateProcess(TerminateProcess terminate) {
    g_terminate = terminate ? terminate : &EndProcessAtOnce;
}

HTMLViewer::HTMLViewer(nstl::wstring* job, const nstl::wstring& url, AppParams* appParams,
                       const nstl::wstring& dialogName,
                       std::shared_ptr<page_host::IWindowPositionStore> positions)
    : CHtmlDialog(url, dialogName, std::move(positions)), handOverJob(job), params(appParams) {}

HTMLViewer::~HTMLViewer() {
    if (GtkWindow* window = Window()) {
        g_signal_handlers_disconnect_by_data(window, this);
    }
    mapFile = nullptr;
    ReleaseState();
}

bool HTMLViewer::OnInitDialog() {
    // A second launcher finds this window through the published lock. Without it the window still
    // works; only the hand-over from a second launcher is lost.
    mapFile = LauncherMapFile::Publish([this] { ShowAndRaise(); });
    if (!mapFile) {
        nstl::Report("HTMLViewer.cpp", __LINE__, "The main window cannot be found by a second launcher");
    }

    page_host::DragRect drag;
    const nstl::wstring dragWidth = LoadResString(StringId::kMainDragWidth);
    const nstl::wstring dragHeight = LoadResString(StringId::kMainDragHeight);
    if (!dragWidth.empty() && !dragHeight.empty()) {
        drag = {0, 0, ReadInt(dragWidth), ReadInt(dragHeight)};
    }
    if (!CHtmlDialog::InitDialog(drag)) {
        return false;
    }
    CHtmlDialog::SetTitle(LoadResString(StringId::kGameTitle));

    const nstl::wstring width = LoadResString(StringId::kMainClientWidth);
    const nstl::wstring height = LoadResString(StringId::kMainClientHeight);
    if (!width.empty() && !height.empty()) {
        SetClientSize(ReadInt(width), ReadInt(height));
    }
    captionless = !drag.IsEmpty();

    if (GtkWindow* window = Window()) {
        g_signal_connect(window, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
        g_signal_connect(window, "window-state-event", G_CALLBACK(OnWindowState), this);
        g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), this);
    }
    return true;
}

void HTMLViewer::OnDocumentReady() {
    CHtmlDialog::OnDocumentReady();
    mainState = new MainState(this);
    // The page answers "AppReady" with 666 from inside its handler, so the answer has arrived by the
    // time the call completes; a page that does not run ends the dialog. A window close held while
    // the call ran is carried out now.
    handshaking = true;
    Browser().Script().CallMessageProc(nstl::wstring(u"AppReady"), [this](bool) {
        handshaking = false;
        if (IsEnded()) {
            return;
        }
        if (!pageReady) {
            ReleaseState();
            CHtmlDialog::EndDialog(kDialogResultOk);
        } else if (closeHeld) {
            OnCommand(PageCommand::kExit, nullptr);
        }
    });
}

bool HTMLViewer::OnCommand(int id, const nstl::wstring* text) {
    switch (id) {
    case PageCommand::kPageReady:
        pageReady = true;
        break;
    case PageCommand::kExit:
        if (text == nullptr && handshaking) {
            // The window's close while the page is answering "AppReady": the call runs in the page
            // while this loop goes on, so the close waits for the page's answer, which decides
            // between an exit and a page that never ran.
            closeHeld = true;
            break;
        }
        if (exitTerminates) {
            // The text of an exit never reads as true: the process ends without a restart.
            g_terminate(ReadsAsTrue(text), params.Get());
            break;
        }
        if (Strong<MainState> state = mainState) {
            // The steps stop what they run before the tree is torn down.
            state->HandleMessage(id, text ? *text : nstl::wstring(u" "));
        }
        ReleaseState();
        CHtmlDialog::EndDialog(kDialogResultCancel);
        break;
    case PageCommand::kSafeRestart:
        RestartLauncher(true, params.Get());
        ReleaseState();
        CHtmlDialog::EndDialog(kDialogResultCancel);
        break;
    case PageCommand::kTerminate:
        g_terminate(ReadsAsTrue(text), params.Get());
        break;
    case PageCommand::kMinimize:
        Minimize();
        break;
    default:
        // Commands that arrive before the page is ready have nobody to go to.
        if (Strong<MainState> state = mainState) {
            state->HandleMessage(id, text ? *text : nstl::wstring(u" "));
        }
        break;
    }
    return false;
}

void HTMLViewer::OnCancel() {
    if (!captionless) {
        CallMessageProc(nstl::wstring(u"App.OnCancel"));
    }
}

void HTMLViewer::OnLinkNotOpened(const nstl::wstring& url) {
    CallMessageProc(u"Launcher.OnLinkOpenError", {url});
}

bool HTMLViewer::CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings) {
    LAUNCHER_CHECK_UI_THREAD();
    return Browser().Script().CallMessageProc(event, strings);
}

void HTMLViewer::EndDialog(int result) {
    ReleaseState();
    CHtmlDialog::EndDialog(result);
}

void HTMLViewer::EndWithCommand(const nstl::wstring& jobPath) {
    if (handOverJob) {
        *handOverJob = jobPath;
    }
    ReleaseState();
    CHtmlDialog::EndDialog(kDialogResultCancel);
}

void HTMLViewer::Minimize() {
    if (GtkWindow* window = Window()) {
        gtk_window_iconify(window);
    }
}

void HTMLViewer::SetTitle(const nstl::wstring& title) {
    CHtmlDialog::SetTitle(title);
}

void HTMLViewer::SetDialogFlag(bool terminates) {
    exitTerminates = terminates;
}

void HTMLViewer::ShowAndRaise() {
    GtkWindow* window = Window();
    if (!window) {
        return;
    }
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
}

void HTMLViewer::ReleaseState() {
    // The tree may be released from inside one of its own steps: it goes when that call returns.
    Strong<MainState> state = std::move(mainState);
    mainState = nullptr;
}

void HTMLViewer::ReportActiveState() {
    if (!documentReady) {
        return;
    }
    CallMessageProc(nstl::wstring(u"OnWindowActiveStateChanged"),
                    nstl::vector<nstl::wstring>{nstl::wstring(lastActive ? u"1" : u"0"),
                                                nstl::wstring(minimized ? u"1" : u"0")});
}

void HTMLViewer::OnActiveChanged(void* window, void*, void* self) {
    auto* viewer = static_cast<HTMLViewer*>(self);
    viewer->lastActive = gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
    viewer->ReportActiveState();
}

int HTMLViewer::OnWindowState(void*, void* eventPtr, void* self) {
    auto* viewer = static_cast<HTMLViewer*>(self);
    const auto* event = static_cast<GdkEventWindowState*>(eventPtr);
    viewer->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

int HTMLViewer::OnKeyPress(void*, void* eventPtr, void* self) {
    const auto* event = static_cast<GdkEventKey*>(eventPtr);
    if (event->keyval == GDK_KEY_Escape) {
        static_cast<HTMLViewer*>(self)->OnCancel();
        return TRUE;
    }
    return FALSE;
}

nstl::wstring VersionTitle(const nstl::wstring& version) {
    return StartupChecks::MessageText(StringId::kVersionTitle, version);
}

void SetVersionTitle(IMainDialog& dialog, const nstl::wstring& version) {
    dialog.SetTitle(VersionTitle(version));
}
