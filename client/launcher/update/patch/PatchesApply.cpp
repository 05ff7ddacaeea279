#include "launcher/update/patch/PatchesApply.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionCompare.h"
#include "gamebase/VersionFloor.h"
#include "io/NFile.h"
#include "io/VfsTypes.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "launcher/update/patch/VersionChainCheck.h"

#include <cmath>
#include <string>

void PatchesApplyView::HandOver(const nstl::wstring& jobPath) {
    if (dialog != nullptr)
        dialog->EndWithCommand(jobPath);
}

void PatchesApplyView::OnAccessRightsError() {
    SendEvent(u"Launcher.OnAccessRightsError");
}

void PatchesApplyView::OnDiskSpaceError(std::uint64_t roomNeeded) {
    SendEvent(u"Launcher.OnDiskSpaceError",
              {StrProc::ToWide(nstl::string(std::to_string(roomNeeded).c_str()))});
}

void PatchesApplyView::OnPatchesRefused() {
    Send(u"OnTorrentError");
}

void PatchesApplyView::OnFoldersNotWritable(const std::vector<nstl::string>& folders) {
    nstl::vector<nstl::wstring> texts;
    for (const nstl::string& folder : folders)
        texts.push_back(StrProc::ToWide(folder));
    SendEvent(u"Launcher.OnAccessRightsError", texts);
}

PatchesApplyFunctor::PatchesApplyFunctor(IPatchesApplyStepView* view, AppParams* params,
                                         CumulativePatch* patchSet, const nstl::wstring& binFolder,
                                         std::span<const std::uint8_t> publicKey)
    : view_(view), params_(params), patchSet_(patchSet), binFolder_(binFolder), publicKey_(publicKey) {}

Strong<PatchesApplyFunctor> PatchesApplyFunctor::Create(IPatchesApplyStepView* view, AppParams* params,
                                                        CumulativePatch* patchSet,
                                                        const nstl::wstring& binFolder,
                                                        std::span<const std::uint8_t> publicKey) {
    if (view == nullptr || patchSet == nullptr || params == nullptr)
        return nullptr;
    return Strong<PatchesApplyFunctor>(new PatchesApplyFunctor(view, params, patchSet, binFolder, publicKey));
}

bool PatchesApplyFunctor::Start() {
    const std::uint64_t room = RoomNeeded();
    if (ReportSeenCause(room))
        return false;
    const nstl::wstring target = StrProc::ToWide(NFile::JoinPaths(
        StrProc::ToAnsi(binFolder_), StrProc::ToAnsi(LoadResString(StringId::kApplierName))));
    const Strong<Game::IGameVersion> current = params_->GetGameVersion();
    const nstl::string installed = current ? StrProc::ToAnsi(current->GetVersion()) : nstl::string();
    Game::VersionFloor floor(StrProc::ToAnsi(params_->rootPath));
    const nstl::string from = floor.InForce(installed);
    // The versions come from the server's tree or from folder names, neither of them signed: the
    // applier installs the descriptions' version files as they are, and an older release's genuine
    // applier or version file would take the game backwards. Such a set is no question of rights: the
    // road ends as the download's own check ends it. Nor does a chain rise from a version nothing names.
    if (from.empty() || !IsSignedRisingChain(*patchSet_, StrProc::ToWide(from), publicKey_)) {
        view_->OnPatchesRefused();
        return false;
    }
    if (!patchSet_->upkeeperPath.empty()) {
        UpkeeperRecord record;
        // An applier older than the floor belongs to an older release; one that its signed version file
        // does not record is nobody's. The copy below checks the bytes it writes once more.
        if (CompareVersions(StrProc::ToAnsi(patchSet_->upkeeperVersion), from) < 0 ||
            !FindSignedUpkeeperRecord(patchSet_->upkeeperVersionFile, patchSet_->upkeeperVersion, &record,
                                      publicKey_) ||
            !MatchesUpkeeperRecord(patchSet_->upkeeperPath, record)) {
            view_->OnPatchesRefused();
            return false;
        }
        if (InstallUpkeeper(patchSet_->upkeeperPath, target, record)) {
            // What the job starts from, where it leads and the room it needs are on record before the
            // applier gets it, so that a later start can hold what it finds to it.
            const Game::HandOverRecord handOver{installed.empty() ? from : installed,
                                                StrProc::ToAnsi(patchSet_->patches.back().version), room};
            if (floor.RecordHandOver(handOver)) {
                if (WritePatchingCmd(view_.Get(), *params_, *patchSet_))
                    return true;
                // No job, no hand-over.
                floor.ClearHandOver();
            }
        }
    }
    // The disk may have filled since the look before: its cause, when it can be seen now.
    if (!ReportSeenCause(room))
        view_->OnAccessRightsError();
    return false;
}

std::uint64_t PatchesApplyFunctor::RoomNeeded() const {
    double bytes = static_cast<double>(NVFS::GetFileSizeByName(StrProc::ToAnsi(patchSet_->upkeeperPath)));
    for (const PatchDescription& patch : patchSet_->patches)
        for (const nstl::wstring& file : patch.patchFiles)
            bytes += static_cast<double>(NVFS::GetFileSizeByName(StrProc::ToAnsi(file)));
    return static_cast<std::uint64_t>(std::ceil(kRoomMargin * bytes));
}

bool PatchesApplyFunctor::ReportSeenCause(std::uint64_t roomNeeded) {
    const ApplierObstacle seen = FindApplierObstacle(*params_, binFolder_, roomNeeded);
    switch (seen.kind) {
    case ApplierObstacle::Kind::kFolders:
        view_->OnFoldersNotWritable(seen.folders);
        return true;
    case ApplierObstacle::Kind::kRoom:
        view_->OnDiskSpaceError(seen.roomNeeded);
        return true;
    case ApplierObstacle::Kind::kNone:
        break;
    }
    return false;
}
