#pragma once

// The first step of the update road (command 80): a patch job handed to the applier but never finished
// is handed over again when the server still recommends its chain; otherwise it is deleted and the page
// goes on with a normal update.

#include "basic/Strong.h"
#include "launcher/shell/AbstractFunctor.h"
#include "launcher/shell/IState.h"
#include "launcher/shell/IView.h"
#include "launcher/shell/Timer.h"
#include "launcher/update/patch/HttpCheckingClient.h"
#include "nstl/String.h"

class AppParams;
class IMainDialog;

class IInitialCheckView : public IView {
public:
    virtual void OnNeedRepair() = 0;
    virtual void OnReadyToUpdate() = 0;
    virtual void OnCheckRequest() = 0;
    // Ends the dialog with the job as the applier's command line.
    virtual void HandOver(const nstl::wstring& jobPath) = 0;
};

class InitialCheckView final : public IInitialCheckView {
public:
    explicit InitialCheckView(IMainDialog* dialog) : dialog_(dialog) {}
    Strong<Timer> CreateTimer() override;
    void OnNeedRepair() override;
    void OnReadyToUpdate() override;
    void OnCheckRequest() override;
    void HandOver(const nstl::wstring& jobPath) override;

private:
    IMainDialog* dialog_;
};

class InitialCheckFunctor final : public AbstractFunctor::IAbstractFunctor {
public:
    // Null without a view, and null after "InitialCheck.OnNeedRepair" without an installed version.
    static Strong<InitialCheckFunctor> Create(IInitialCheckView* view, AppParams* params);
    ~InitialCheckFunctor() override;

    bool Start() override;
    void Tick(std::uint64_t elapsedMs) override;

    // A job worth handing over again: every description names a version, and every file it names is
    // there. Anything else was damaged or half-removed and would only fail in the applier.
    static bool IsJobComplete(const MultiPatch& job);

private:
    InitialCheckFunctor(IInitialCheckView* view, AppParams* params, const nstl::wstring& version);

    void OnChainValid();
    void OnChainInvalid() { Drop(); }
    void OnError(int) { Drop(); }
    void Drop();
    void ReleaseClient();

    Strong<IInitialCheckView> view_;
    Strong<AppParams> params_;
    nstl::wstring installedVersion_;
    nstl::wstring jobPath_;
    Strong<ICheckingServer> client_;
    Strong<ITimer> timer_;
};

class InitialCheckState final : public IState {
public:
    explicit InitialCheckState(InitialCheckFunctor* functor) : functor_(functor) {}
    bool HandleMessage(int, const nstl::wstring&) override { return false; }
    int GetId() override;
    InitialCheckFunctor* GetFunctor() const { return functor_.Get(); }

private:
    Strong<InitialCheckFunctor> functor_;
};
