#include "launcher/update/patch/PatchesApply.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionCompare.h"
#include "io/NFile.h"
#include "launcher/shell/AppParams.h"
#include "launcher/shell/IMainDialog.h"
#include "launcher/shell/StringTable.h"
#include "launcher/update/patch/UpkeeperCheck.h"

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
    UpkeeperRecord record;
    // The version the applier's signed file must name comes from the server's tree or from folder
    // names, neither of them signed: an older release's genuine applier would take the game backwards.
    const Strong<Game::IGameVersion> current = Game::AsGameVersion(params_->GetGameVersion().Get());
    const bool forward = !current || CompareVersions(StrProc::ToAnsi(patchSet_->upkeeperVersion),
                                                     StrProc::ToAnsi(current->GetVersion())) >= 0;
    const bool installed = forward && !patchSet_->upkeeperPath.empty() &&
                           FindSignedUpkeeperRecord(patchSet_->upkeeperVersionFile,
                                                    patchSet_->upkeeperVersion, &record, publicKey_) &&
                           InstallUpkeeper(patchSet_->upkeeperPath, target, record);
    if (installed && WritePatchingCmd(view_.Get(), *params_, *patchSet_))
        return true;
    view_->OnAccessRightsError();
    return false;
}
