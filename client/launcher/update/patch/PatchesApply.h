#pragma once

// The apply step of commands 3000 and 3001: every version file of the job is checked (VersionChainCheck.h),
// the applier that came with the patches is checked and copied into the launcher's folder, the hand-over
// is put on the installation's record (gamebase/VersionFloor.h), the job file written, and the dialog
// ended with the job as the applier's command line. Once the dialog has ended nobody is left to tell the
// player why the applier stopped midway, so what can be seen from here is checked first
// (ApplierObstacles.h): this account's rights on the installation's folders and room on its disk for
// the patches. What is missing is named instead of handing over. A patch set whose chain or applier is
// refused ends the patch road with its error event, as the download does when its own check fails.

#include "basic/Strong.h"
#include "gamebase/key/BuiltInKey.h"
#include "launcher/step/AbstractFunctor.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/PageView.h"
#include "launcher/update/patch/ApplierObstacles.h"
#include "launcher/update/patch/PatchJob.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class IMainDialog;

// The apply step's page side: the hand-over, and what keeps the applier from its work.
class IPatchesApplyStepView : public IPatchesApplyView {
public:
    // "Launcher.OnDiskSpaceError" with the room the patches need free on the installation's disk (bytes).
    virtual void OnDiskSpaceError(std::uint64_t roomNeeded) = 0;
    // "Launcher.OnAccessRightsError" with the installation's folders this account cannot write.
    virtual void OnFoldersNotWritable(const std::vector<nstl::string>& folders) = 0;
    // "Patching.OnTorrentError": the patch set's version chain or its applier is refused.
    virtual void OnPatchesRefused() = 0;
};

class PatchesApplyView final : public IPatchesApplyStepView, private PageView {
public:
    explicit PatchesApplyView(IMainDialog* dialog) : PageView(dialog, u"Patching") {}
    // The job's path in double quotes, so that a path with blanks stays one argument.
    void HandOver(const nstl::wstring& jobPath) override;
    void OnAccessRightsError() override;
    void OnDiskSpaceError(std::uint64_t roomNeeded) override;
    void OnFoldersNotWritable(const std::vector<nstl::string>& folders) override;
    void OnPatchesRefused() override;
};

class PatchesApplyFunctor final : public AbstractFunctor::IAbstractFunctor {
public:
    // The room kept free beyond the bytes of the patches and the applier, as every write of received
    // bytes keeps.
    static constexpr double kRoomMargin = 1.3;
    // The folders named to the player at most.
    static constexpr std::size_t kFoldersNamed = ApplierObstacle::kFoldersNamed;

    // Null without a view or a patch set. The applier is installed into binFolder as "Upkeeper.exe".
    static Strong<PatchesApplyFunctor>
    Create(IPatchesApplyStepView* view, AppParams* params, CumulativePatch* patchSet,
           const nstl::wstring& binFolder = u"./",
           std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey());

    bool Start() override;
    void Tick(std::uint64_t) override {}

private:
    PatchesApplyFunctor(IPatchesApplyStepView* view, AppParams* params, CumulativePatch* patchSet,
                        const nstl::wstring& binFolder, std::span<const std::uint8_t> publicKey);

    // Tells the page what keeps the applier from its work, when it can be seen: folders of the
    // installation this account cannot write, or no more than `roomNeeded` bytes free on its disk.
    // False when it told.
    bool ReportSeenCause(std::uint64_t roomNeeded);
    // The patches' bytes and the applier's, with the margin.
    std::uint64_t RoomNeeded() const;

    Strong<IPatchesApplyStepView> view_;
    Strong<AppParams> params_;
    Strong<CumulativePatch> patchSet_;
    nstl::wstring binFolder_;
    std::span<const std::uint8_t> publicKey_;
};

using PatchesApplyState = HolderState<PatchesApplyFunctor>;
