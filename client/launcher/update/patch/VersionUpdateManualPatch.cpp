// The manual patch of the version-update container (command 3001): part of VersionUpdateState, in a
// file of its own for length.

#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionCompare.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/patch/VersionUpdateState.h"
#include "nstl/Report.h"
#include "platform/gui/FileDialog.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char kVersionFileName[] = "game.version";

nstl::wstring FolderOf(const nstl::wstring& path) {
    const nstl::string folder = NFile::GetFolder(StrProc::ToAnsi(path));
    // The folder without its trailing separator, so that its own parent can be taken.
    std::size_t end = folder.size();
    while (end > 1 && NFile::IsSeparator(folder[end - 1]))
        --end;
    return StrProc::ToWide(folder.substr(0, end));
}

nstl::wstring JoinW(const nstl::wstring& folder, const nstl::wstring& name) {
    return StrProc::ToWide(NFile::JoinPaths(StrProc::ToAnsi(folder), StrProc::ToAnsi(name)));
}

bool Contains(const std::vector<nstl::wstring>& list, const nstl::wstring& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

void VersionUpdateState::ReportManualPatchCancel() const {
    // The page waits on its attribute-check status for what follows; without a word it would wait
    // for ever.
    if (context_.dialog != nullptr)
        context_.dialog->CallMessageProc(u"Patching.OnManualPatchCancel", {});
}

int VersionUpdateState::ShowMessage(const nstl::wstring& text, unsigned style) const {
    const std::shared_ptr<IMessageBox> box = GetMessageBox();
    if (!box) {
        nstl::Report("VersionUpdateManualPatch.cpp", __LINE__, StrProc::ToAnsi(text).c_str());
        return MessageBoxAnswer::kOk;
    }
    return box->Show(text, LoadResString(StringId::kGameTitle), style);
}

bool VersionUpdateState::ChoosePatchFile(nstl::wstring* folder, LocalPatch* patch) {
    if (!setup_.fileDialog)
        return false;
    nstl::wstring installed;
    if (context_.params != nullptr) {
        if (const Strong<Game::IGameVersion> version = context_.params->GetGameVersion())
            installed = version->GetVersion();
    }
    const nstl::wstring title =
        StrFmt::FormatW(LoadResString(StringId::kManualPatchTitle).c_str(), installed.c_str());
    const nstl::wstring applierName = LoadResString(StringId::kApplierName);
    const nstl::wstring filterName = StrFmt::FormatW(
        u"%s (%s)", LoadResString(StringId::kManualPatchFilterName).c_str(), applierName.c_str());
    for (;;) {
        const std::optional<nstl::wstring> chosen =
            setup_.fileDialog->ChooseFile(title, filterName, applierName);
        if (!chosen)
            return false;
        *folder = FolderOf(*chosen);
        *patch = LocalPatch();
        const bool found = FindLocalPatches(*folder, Check(), patch);
        if (patch->beyondServer) {
            ShowMessage(LoadResString(StringId::kManualPatchBeyondServer), MessageBoxStyle::kOk);
        } else if (found) {
            if (patch->sourceVersion == installed)
                return true;
            ShowMessage(StrFmt::FormatW(LoadResString(StringId::kManualPatchWrongSource).c_str(),
                                        patch->sourceVersion.c_str(), installed.c_str()),
                        MessageBoxStyle::kOk);
        } else {
            ShowMessage(LoadResString(StringId::kManualPatchFolderIncomplete), MessageBoxStyle::kOk);
        }
    }
}

bool VersionUpdateState::ApplyPatchManually(const nstl::wstring& text) {
    Strong<CumulativePatch> patchSet(new CumulativePatch);
    nstl::wstring folder;
    LocalPatch first;
    if (!ChoosePatchFile(&folder, &first)) {
        ReportManualPatchCancel();
        return false;
    }

    std::vector<nstl::wstring> visited{first.sourceVersion};
    patchSet->patches.push_back(first.description);
    patchSet->upkeeperPath = JoinW(folder, LoadResString(StringId::kApplierName));
    patchSet->upkeeperVersionFile = JoinW(folder, StrProc::ToWide(kVersionFileName));
    patchSet->upkeeperVersion = first.targetVersion;

    nstl::wstring target = first.targetVersion;
    nstl::wstring mask = first.folderMask;
    const nstl::wstring parent = FolderOf(folder);
    for (nstl::wstring next = FindNextPatchFolder(parent, mask); !next.empty();
         next = FindNextPatchFolder(parent, mask)) {
        LocalPatch patch;
        if (!FindLocalPatches(next, Check(), &patch) || patch.beyondServer)
            break;
        // Another applier generation cannot take this folder's patches; a target seen before is a loop,
        // and one no higher than the last would hand the applier an older release's version file.
        if (patch.versionCode != first.versionCode || Contains(visited, patch.targetVersion) ||
            CompareVersions(StrProc::ToAnsi(patch.targetVersion), StrProc::ToAnsi(target)) <= 0)
            break;
        visited.push_back(patch.sourceVersion);
        patchSet->patches.push_back(patch.description);
        target = patch.targetVersion;
        mask = patch.folderMask;
    }

    const int answer =
        ShowMessage(StrFmt::FormatW(LoadResString(StringId::kManualPatchConfirm).c_str(), target.c_str()),
                    MessageBoxStyle::kYesNo | MessageBoxStyle::kIconQuestion);
    if (answer != MessageBoxAnswer::kYes) {
        ReportManualPatchCancel();
        return false;
    }
    // Set only for a patch the player went on with: a declined one must not decide how a later
    // automatic patch treats the progressive parts.
    ManualPatchFlags() = 1;
    if (text.Find(u"isfullupdate") >= 0)
        ManualPatchFlags() |= 2;
    return StartPatchesApply(patchSet.Get());
}
