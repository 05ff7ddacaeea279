#pragma once

// The first step of the update road (command 80): a patch job handed to the applier but never finished
// is handed over again when the server still recommends its chain; otherwise it is deleted and the page
// goes on with a normal update.
//
// The applier reports to nobody: when the last hand-over on the installation's record
// (gamebase/VersionFloor.h) did not lead the installation to its version, this is the first start to
// see it. Instead of going on as if nothing had happened, the step tells the page that the update could
// not be applied, with the likely cause when it can be seen (ApplierObstacles.h); the page offers the
// repair and the update. The record is then cleared, and a start that finds the version the job led to
// clears it without a word.

#include "basic/Strong.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/StepFunctor.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/Timer.h"
#include "launcher/update/patch/ApplierObstacles.h"
#include "launcher/update/patch/HttpCheckingClient.h"
#include "nstl/String.h"

class AppParams;
class IMainDialog;

class IInitialCheckView : public IView {
public:
    virtual void OnNeedRepair() = 0;
    virtual void OnReadyToUpdate() = 0;
    virtual void OnCheckRequest() = 0;
    // "InitialCheck.OnUpdateNotApplied": the version the handed-over job leads to, then the likely
    // cause: "space" and the room the job needs (bytes), "rights" and the folders this account cannot
    // write, or an empty text when none can be seen.
    virtual void OnUpdateNotApplied(const nstl::wstring& target, const ApplierObstacle& seen) = 0;
    // Ends the dialog with the job as the applier's command line.
    virtual void HandOver(const nstl::wstring& jobPath) = 0;
};

class InitialCheckView final : public IInitialCheckView, private PageView {
public:
    explicit InitialCheckView(IMainDialog* dialog) : PageView(dialog, u"InitialCheck") {}
    Strong<Timer> CreateTimer() override;
    void OnNeedRepair() override;
    void OnReadyToUpdate() override;
    void OnCheckRequest() override;
    void OnUpdateNotApplied(const nstl::wstring& target, const ApplierObstacle& seen) override;
    void HandOver(const nstl::wstring& jobPath) override;
};

class InitialCheckFunctor final : public AbstractFunctor::StepFunctor {
public:
    // Null without a view, and null after "InitialCheck.OnNeedRepair" without an installed version.
    // binFolder is the folder the applier is installed into.
    static Strong<InitialCheckFunctor> Create(IInitialCheckView* view, AppParams* params,
                                              const nstl::wstring& binFolder = u"./");
    ~InitialCheckFunctor() override;

    bool Start() override;
    void Tick(std::uint64_t elapsedMs) override;

    // A job worth handing over again: every description names a version, and every file it names is
    // there. Anything else was damaged or half-removed and would only fail in the applier.
    static bool IsJobComplete(const MultiPatch& job);

private:
    InitialCheckFunctor(IInitialCheckView* view, AppParams* params, const nstl::wstring& version,
                        const nstl::wstring& binFolder);

    void OnChainValid();
    void OnChainInvalid() { Drop(); }
    void OnError(int) { Drop(); }
    void Drop();
    void ReleaseClient();
    // Holds the installed version to the last hand-over on record and clears the record; true when the
    // page was told that the update could not be applied.
    bool ReportUpdateNotApplied();

    Strong<IInitialCheckView> view_;
    Strong<AppParams> params_;
    nstl::wstring installedVersion_;
    nstl::wstring binFolder_;
    nstl::wstring jobPath_;
    Strong<ICheckingServer> client_;
};

using InitialCheckState = HolderState<InitialCheckFunctor, StateId::kInitialCheck>;
