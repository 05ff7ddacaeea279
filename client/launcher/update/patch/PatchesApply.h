#pragma once

// The apply step of commands 3000 and 3001: every version file of the job is checked (VersionChainCheck.h),
// the applier that came with the patches is checked and copied into the launcher's folder, the hand-over
// is put on the installation's record (gamebase/VersionFloor.h), the job file written, and the dialog
// ended with the job as the applier's command line.

#include "basic/Strong.h"
#include "gamebase/key/BuiltInKey.h"
#include "launcher/shell/AbstractFunctor.h"
#include "launcher/shell/IState.h"
#include "launcher/update/patch/PatchJob.h"

#include <cstdint>
#include <span>

class IMainDialog;

class PatchesApplyView final : public IPatchesApplyView {
public:
    explicit PatchesApplyView(IMainDialog* dialog) : dialog_(dialog) {}
    // The job's path in double quotes, so that a path with blanks stays one argument.
    void HandOver(const nstl::wstring& jobPath) override;
    void OnAccessRightsError() override;

private:
    IMainDialog* dialog_;
};

class PatchesApplyFunctor final : public AbstractFunctor::IAbstractFunctor {
public:
    // Null without a view or a patch set. The applier is installed into binFolder as "Upkeeper.exe".
    static Strong<PatchesApplyFunctor>
    Create(IPatchesApplyView* view, AppParams* params, CumulativePatch* patchSet,
           const nstl::wstring& binFolder = u"./",
           std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey());

    bool Start() override;
    void Tick(std::uint64_t) override {}

private:
    PatchesApplyFunctor(IPatchesApplyView* view, AppParams* params, CumulativePatch* patchSet,
                        const nstl::wstring& binFolder, std::span<const std::uint8_t> publicKey);

    Strong<IPatchesApplyView> view_;
    Strong<AppParams> params_;
    Strong<CumulativePatch> patchSet_;
    nstl::wstring binFolder_;
    std::span<const std::uint8_t> publicKey_;
};

class PatchesApplyState final : public IState {
public:
    explicit PatchesApplyState(PatchesApplyFunctor* functor) : functor_(functor) {}
    bool HandleMessage(int, const nstl::wstring&) override { return false; }
    PatchesApplyFunctor* GetFunctor() const { return functor_.Get(); }

private:
    Strong<PatchesApplyFunctor> functor_;
};
