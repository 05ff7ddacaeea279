// The Prefs step's functor: its settings loaded, checked and saved. PrefsStep.h declares the whole
// step, and PrefsStep.cpp holds its state, view and the apply text's parsing: one unit split for length.

#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "launcher/shell/PrefsStep.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"

namespace {

// The settings of the panel, bound by name.
struct PrefsSettings {
    Global::Bool useMoveByClick{"use_move_by_click"};
    Global::Bool muteAll{"muteAll"};
    Global::Bool gfxFullScreen{"gfxFullScreen"};
    // Automatic detection appears in the record as quality 6, not as a field of its own.
    Global::Bool gfxAutoDetect{"gfxAutoDetect"};
    Global::Double gfxSystemSpec{"gfxSystemSpec"};
    Global::Bool gfxSystemSpecPartial{"gfxSystemSpecPartial"};
    Global::Double gfxTextureMip{"gfx_texture_mip"};
    // Kept as a mode name. LoadSettings turns it into an index into the display modes and
    // SaveSettings turns the index back into a name.
    Global::WString gfxResolution{"gfxResolution"};
    Global::Double launcherPatchSaveSize{"launcherPatchSaveSize"};
    Global::Bool fullUpdates{"full_updates"};
    Global::Bool downloadOnlyRequestedPacks{"download_only_requested_packs"};
    Global::Bool prepatchDownload{"prepatch_download"};
    Global::Double prepatchLimitActive{"prepatch_limit_active"};
    Global::Double prepatchLimitRun{"prepatch_limit_run"};
    // Not part of the record, so Apply and Reset leave it alone.
    Global::Bool downloadFullBackground{"download_full_background"};
};

PrefsSettings& Settings() {
    static PrefsSettings settings;
    return settings;
}

void FollowQuality(int quality) {
    // A quality without a matching mip level leaves the stored one unchanged.
    if (const std::optional<int> mip = TextureMipForQuality(quality))
        Settings().gfxTextureMip.SetInt(*mip);
}

bool ResolutionOffered(const DisplayModeList& modes, const nstl::wstring& name) {
    for (const DisplayMode& mode : modes) {
        // A mode counts under either of its names, so a resolution stored in rotated form is still
        // found.
        if (mode.name == name || mode.rotatedName == name)
            return true;
    }
    return false;
}

} // namespace

Strong<PrefsFunctor> PrefsFunctor::Create(IPrefsView* view) {
    if (view == nullptr)
        return nullptr;
    return Strong<PrefsFunctor>(new PrefsFunctor(view));
}

PrefsFunctor::~PrefsFunctor() {
    // The values of the run go back to the store once more; what was only forced for the run (the
    // download choices outside progressive mode, a resolution the display does not offer now) keeps the
    // player's stored choice.
    SaveSettings(LoadSettings(ProgressiveDownloadMode()));
}

// Fills the record from the settings and returns what a following SaveSettings must not overwrite.
// It also sets ProgressiveDownloadMode, which Reset and the destructor read back later.
PrefsFunctor::Keep PrefsFunctor::LoadSettings(bool progressive) {
    PrefsSettings& s = Settings();
    Keep keep;
    ProgressiveDownloadMode() = progressive;
    record.fullScreen = s.gfxFullScreen.GetBool();
    record.moveByClick = s.useMoveByClick.GetBool();
    record.muteAll = s.muteAll.GetBool();
    const DisplayModeList& modes = GetDisplayModes();
    const nstl::wstring resolution = s.gfxResolution.GetWString();
    record.screenIndex = FindDisplayMode(modes, resolution);
    // Set when the stored name belongs to no current mode, so that the destructor does not replace
    // it with the name found at screenIndex. An empty mode list offers nothing, so the flag is set
    // then as well.
    keep.resolution = !ResolutionOffered(modes, resolution);
    // Quality 6 stands for automatic detection and hides the stored level: with detection on and a
    // stored level of 3, the record holds 6.
    record.quality = s.gfxAutoDetect.GetBool() ? 6 : s.gfxSystemSpec.GetInt();
    FollowQuality(record.quality);
    record.patchSaveSize = s.launcherPatchSaveSize.GetInt();
    if (progressive) {
        record.fullUpdates = s.fullUpdates.GetBool();
        record.downloadOnlyRequestedPacks = s.downloadOnlyRequestedPacks.GetBool();
    } else {
        // Outside progressive mode these two values are forced, whatever the player has stored.
        record.fullUpdates = true;
        record.downloadOnlyRequestedPacks = false;
        keep.downloadChoices = true;
    }
    DownloadOnlyRequestedPacks() = record.downloadOnlyRequestedPacks;
    record.prepatchDownload = s.prepatchDownload.GetBool();
    record.prepatchLimitActive = static_cast<float>(s.prepatchLimitActive.GetDouble());
    record.prepatchLimitRun = static_cast<float>(s.prepatchLimitRun.GetDouble());
    return keep;
}

void PrefsFunctor::SaveSettings(const Keep& keep) {
    PrefsSettings& s = Settings();
    s.useMoveByClick.SetBool(record.moveByClick);
    s.muteAll.SetBool(record.muteAll);
    s.gfxFullScreen.SetBool(record.fullScreen);
    s.gfxAutoDetect.SetBool(record.quality == 6);
    s.launcherPatchSaveSize.SetInt(record.patchSaveSize);
    if (!keep.downloadChoices) {
        s.fullUpdates.SetBool(record.fullUpdates);
        s.downloadOnlyRequestedPacks.SetBool(record.downloadOnlyRequestedPacks);
    }
    // The flag for the run follows the record even when the stored choice is held back above.
    DownloadOnlyRequestedPacks() = record.downloadOnlyRequestedPacks;
    s.prepatchDownload.SetBool(record.prepatchDownload);
    s.prepatchLimitActive.SetFloat(record.prepatchLimitActive);
    s.prepatchLimitRun.SetFloat(record.prepatchLimitRun);
    // A level such as 3 is written to gfxSystemSpec. With 6 the setting is not touched and keeps
    // the last level chosen by hand.
    if (record.quality != 6) {
        s.gfxSystemSpec.SetInt(record.quality);
        s.gfxSystemSpecPartial.SetBool(true);
    }
    FollowQuality(record.quality);
    const DisplayModeList& modes = GetDisplayModes();
    // Without a list, or with an index that names no mode, the stored resolution stays.
    if (!keep.resolution && !modes.empty() && record.screenIndex >= 0) {
        // An index past the end takes the last mode: with three modes, index 5 stores the name of
        // mode 2. Only a negative index leaves the stored name as it is.
        const std::size_t index = static_cast<std::size_t>(record.screenIndex);
        s.gfxResolution.SetWString(modes[index < modes.size() ? index : modes.size() - 1].name);
    }
    // One save at the end covers all the values set above.
    GetUserConfigStorage().Save();
}

bool PrefsFunctor::Start(bool progressive) {
    // The returned Keep is not needed, because nothing is saved here. The record is filled even
    // when there are no display modes and the page gets OnError instead of OnLoad.
    LoadSettings(progressive);
    const DisplayModeList& modes = GetDisplayModes();
    const PrefsRecord defaults = DefaultPrefsRecord(progressive, modes);
    if (modes.empty()) {
        view->OnError();
        return true;
    }
    // Without parameters the page is told that the full version is not confirmed and gets an empty
    // login.
    const AppParams* params = g_appParams;
    view->OnLoad(record, defaults, modes, Settings().downloadFullBackground.GetBool(),
                 params != nullptr && params->IsFullVersionConfirmed(),
                 params != nullptr ? params->login : nstl::wstring());
    return true;
}

bool PrefsFunctor::Apply(const PrefsRecord& applied) {
    record = applied;
    // An empty Keep holds nothing back: the download choices and resolution of the applied record
    // replace the stored ones, also outside progressive mode.
    SaveSettings(Keep{});
    view->OnApply();
    return true;
}

bool PrefsFunctor::Reset() {
    // The defaults depend on the download mode, taken here from the last LoadSettings. They
    // replace the whole record and are saved before the page hears of the reset.
    record = DefaultPrefsRecord(ProgressiveDownloadMode(), GetDisplayModes());
    SaveSettings(Keep{});
    view->OnReset();
    return true;
}

void PrefsFunctor::SetDownloadFullBackground(bool flag) {
    // Goes straight to its setting and past the record; Start reads it from there when it fills
    // the panel.
    Settings().downloadFullBackground.SetBool(flag);
    view->OnDownloadFullState(flag);
}
