#pragma once

// The portal-client container (command 3700): one child step at a time, made by its own commands.

#include "launcher/shell/IState.h"

class IMainDialog;

class SysPZState final : public SingleState {
public:
    static constexpr int kRun = 3700;

    explicit SysPZState(IMainDialog* dialog) : dialog(dialog) {}
    // Its own commands only; none is offered to the child.
    bool HandleMessage(int id, const nstl::wstring& text) override;

    bool StartRun();

private:
    IMainDialog* dialog;
};
