#pragma once

// The launcher's one main window: the page "vfs://Launcher/res/launcher.htm" in a captionless window
// dragged by its top strip. Its modal loop is the program's main loop. It publishes itself so that a
// second launcher brings it to the front, checks that the page runs ("AppReady" answered by 666),
// handles the host commands (exit, safe restart, terminate, minimise) itself and passes every other page
// command to the root of the state tree, which it creates once the page has loaded. The dependency runs
// one way: the main state and its steps reach the window only through IMainDialog.

#include "basic/Strong.h"
#include "launcher/shell/SingleInstance.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "nstl/String.h"
#include "platform/gui/HtmlDialog.h"

#include <memory>

class MainState;

class HTMLViewer final : public CHtmlDialog, public IMainDialog {
public:
    // `handOverJob` receives the job file the applier is to run when a step hands over to it; it
    // belongs to the caller and must outlive the dialog.
    HTMLViewer(nstl::wstring* handOverJob, const nstl::wstring& url, AppParams* params,
               const nstl::wstring& dialogName, std::shared_ptr<page_host::IWindowPositionStore> positions);
    ~HTMLViewer() override;

    // Publishes the window, sizes and titles it and starts loading the page.
    bool OnInitDialog();

    bool OnCommand(int id, const nstl::wstring* text) override;
    void OnDocumentReady() override;
    // The Escape key: "App.OnCancel" to a page in a captioned window; the dialog never closes on it.
    void OnCancel();
    // No program opens the link the player clicked: the page tells the player
    // ("Launcher.OnLinkOpenError" with the link).
    void OnLinkNotOpened(const nstl::wstring& url) override;

    // IMainDialog
    bool CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings) override;
    using IMainDialog::CallMessageProc;
    void EndDialog(int result) override;
    void EndWithCommand(const nstl::wstring& jobPath) override;
    void Minimize() override;
    void SetTitle(const nstl::wstring& title) override;
    void SetDialogFlag(bool exitTerminates) override;

    // A second launcher asked for the window: show it normally and bring it to the front.
    void ShowAndRaise();

    bool IsPageReady() const { return pageReady; }
    bool IsCaptionless() const { return captionless; }
    MainState* GetMainState() const { return mainState.Get(); }

    // Ends the process at once, after restarting the launcher for `params` when `restart` is set. Tests
    // replace it.
    using TerminateProcess = void (*)(bool restart, const AppParams* params);
    static void SetTerminateProcess(TerminateProcess terminate);

private:
    static void OnActiveChanged(void* window, void* spec, void* self);
    static int OnWindowState(void* window, void* event, void* self);
    static int OnKeyPress(void* window, void* event, void* self);
    void ReportActiveState();
    void ReleaseState();

    Strong<MainState> mainState;
    nstl::wstring* handOverJob;
    Strong<AppParams> params;
    Strong<LauncherMapFile> mapFile;
    bool captionless = true;
    bool pageReady = false;
    bool handshaking = false; // "AppReady" sent, its call not yet completed
    bool closeHeld = false;   // the window's close came while handshaking
    bool exitTerminates = false;
    bool minimized = false;
    bool lastActive = false;
};

// Sets the window title to entry 128 with the version text in place of its "%s".
void SetVersionTitle(IMainDialog& dialog, const nstl::wstring& version);

// Entry 128 with `version` in place of "%s"; the version text is never read as a format.
nstl::wstring VersionTitle(const nstl::wstring& version);
