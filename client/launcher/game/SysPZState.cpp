#include "launcher/game/SysPZState.h"

#include "launcher/game/SysPZRun.h"

bool SysPZState::HandleMessage(int id, const nstl::wstring&) {
    switch (id) {
    case kRun:
        return StartRun();
    default:
        return false;
    }
}

bool SysPZState::StartRun() {
    SetCurrent(nullptr);
    Strong<SysPZRun::SysPZRunView> view = SysPZRun::SysPZRunView::Create(dialog);
    Strong<SysPZRun::SysPZRunFunctor> functor = SysPZRun::SysPZRunFunctor::Create(view);
    if (!functor)
        return false;
    SetCurrent(new SysPZRun::SysPZRunState(functor));
    return functor->Start();
}
