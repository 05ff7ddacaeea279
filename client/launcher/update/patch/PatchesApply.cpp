#include "launcher/update/patch/PatchesApply.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionCompare.h"
#include "gamebase/VersionFloor.h"
#include "io/NFile.h"
#include "launcher/shell/AppParams.h"
#include "launcher/shell/IMainDialog.h"
#include "launcher/shell/StringTable.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "launcher/update/patch/VersionChainCheck.h"

namespace {

constexpr int kUpkeeperNameId = 140;

} // namespace

void PatchesApplyView::HandOver(const nstl::wstring& jobPath) {
    nstl::wstring line(u"\"");
    line += jobPath;
    line += u"\"";
    if (dialog_ != nullptr)
        dialog_->EndWithCommand(line);
}

void PatchesApplyView::OnAccessRightsError() {
    if (dialog_ != nullptr)
        dialog_->CallMessageProc(u"Launcher.OnAccessRightsError");
}

PatchesApplyFunctor::PatchesApplyFunctor(IPatchesApplyView* view, AppParams* params,
                                         CumulativePatch* patchSet, const nstl::wstring& binFolder,
                                         std::span<const std::uint8_t> publicKey)
    : view_(view), params_(params), patchSet_(patchSet), binFolder_(binFolder), publicKey_(publicKey) {}

Strong<PatchesApplyFunctor> PatchesApplyFunctor::Create(IPatchesApplyView* view, AppParams* params,
                                                        CumulativePatch* patchSet,
                                                        const nstl::wstring& binFolder,
                                                        std::span<const std::uint8_t> publicKey) {
    if (view == nullptr || patchSet == nullptr || params == nullptr)
        return nullptr;
    return Strong<PatchesApplyFunctor>(new PatchesApplyFunctor(view, params, patchSet, binFolder, publicKey));
}

bool PatchesApplyFunctor::Start() {
    const nstl::wstring target = StrProc::ToWide(
        NFile::JoinPaths(StrProc::ToAnsi(binFolder_), StrProc::ToAnsi(LoadResString(kUpkeeperNameId))));
    const Strong<Game::IGameVersion> current = Game::AsGameVersion(params_->GetGameVersion().Get());
    const nstl::string installed = current ? StrProc::ToAnsi(current->GetVersion()) : nstl::string();
    Game::VersionFloor floor(StrProc::ToAnsi(params_->rootPath));
    const nstl::string from = floor.InForce(installed);
    UpkeeperRecord record;
    // The versions come from the server's tree or from folder names, neither of them signed: the
    // applier installs the descriptions' version files as they are, and an older release's genuine
    // applier or version file would take the game backwards.
    const bool chain = IsSignedRisingChain(*patchSet_, StrProc::ToWide(from), publicKey_);
    const bool forward = CompareVersions(StrProc::ToAnsi(patchSet_->upkeeperVersion), from) >= 0;
    const bool installedApplier = chain && forward && !patchSet_->upkeeperPath.empty() &&
                                  FindSignedUpkeeperRecord(patchSet_->upkeeperVersionFile,
                                                           patchSet_->upkeeperVersion, &record, publicKey_) &&
                                  InstallUpkeeper(patchSet_->upkeeperPath, target, record);
    if (installedApplier) {
        // What the job starts from and leads to is on record before the applier gets it, so that a later
        // start can hold what it finds to it.
        const Game::HandOverRecord handOver{installed.empty() ? from : installed,
                                            StrProc::ToAnsi(patchSet_->patches.back().version)};
        if (floor.RecordHandOver(handOver)) {
            if (WritePatchingCmd(view_.Get(), *params_, *patchSet_))
                return true;
            // No job, no hand-over.
            floor.ClearHandOver();
        }
    }
    view_->OnAccessRightsError();
    return false;
}
