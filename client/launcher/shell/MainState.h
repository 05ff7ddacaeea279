#pragma once

// The root of the state tree and the receiver of every page command the main dialog does not handle
// itself. Children: the preferences step under key 1, the locale step under key 2, the one current
// activity under key 3. A command goes to the children first; when none takes it, the main state
// carries it out: it records a value, starts an outside program, or creates the activity the command
// names, which replaces the current one.

#include "launcher/step/IState.h"
#include "nstl/String.h"

class IMainDialog;

class MainState final : public MultiState {
public:
    static constexpr int kPrefsKey = 1;
    static constexpr int kLocaleKey = 2;
    static constexpr int kActivityKey = 3;

    // The dialog is not held: it owns the main state.
    explicit MainState(IMainDialog* dialog) : dialog(dialog) {}

    bool HandleMessage(int id, const nstl::wstring& text) override;

    IMainDialog* GetDialog() const { return dialog; }

private:
    bool HandleOwn(int id, const nstl::wstring& text);
    bool CreateLocale();
    bool CreatePrefs(const nstl::wstring& text);
    bool CreateActivity(int command, const nstl::wstring& text);
    bool CreateContainer(int factoryCommand, int id, const nstl::wstring& text);
    bool SetChinaServerList(const nstl::wstring& text);
    bool SetReserveChannel(const nstl::wstring& text);
    bool RunDiagnosticsTool();
    bool SetLogin(const nstl::wstring& text);

    IMainDialog* dialog;
};

// Writes the portal-client offer's skip date (command 3703).
void SetSysPzSkipDate(int date);
