#include "launcher/update/patch/PatchesApply.h"

#include "basic/StrProc.h"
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
    const bool installed = !patchSet_->upkeeperPath.empty() &&
                           FindSignedUpkeeperRecord(patchSet_->upkeeperVersionFile,
                                                    patchSet_->upkeeperVersion, &record, publicKey_) &&
                           InstallUpkeeper(patchSet_->upkeeperPath, target, record);
    if (installed && WritePatchingCmd(view_.Get(), *params_, *patchSet_))
        return true;
    view_->OnAccessRightsError();
    return false;
}
