/*
 * Carries the settings panel's values between the page and the functor that applies them.
 * Outbound, PrefsView turns records into texts and sends them as page events; inbound, PrefsState
 * picks a functor call by command number and, for an apply, first has the text parsed into a
 * PrefsRecord. The field order is written out by hand in both the parser and OnLoad, so a moved or
 * added field must change in both, in kPrefsFieldCount and in the page.
 */
#include "launcher/shell/PrefsStep.h"

#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/PageCommands.h"

#include <cmath>

PrefsRecord DefaultPrefsRecord(bool progressive, const DisplayModeList& modes) {
    PrefsRecord defaults;
    defaults.screenIndex = FindDisplayMode(modes, u"1280x1024");
    defaults.fullUpdates = !progressive;
    return defaults;
}

// The levels do not follow the order of the qualities: 0 gives 2, 3 and 4 give 0, yet 5 and 6 give
// 1 just as 1 and 2 do, so no simple formula or comparison can replace the cases.
std::optional<int> TextureMipForQuality(int quality) {
    switch (quality) {
    case 0:
        return 2;
    case 1:
    case 2:
    case 5:
    case 6:
        return 1;
    case 3:
    case 4:
        return 0;
    default:
        return std::nullopt;
    }
}

std::optional<PrefsRecord> ParsePrefsApplyText(const nstl::wstring& text) {
    nstl::vector<nstl::string> parts;
    StrProc::Split(StrProc::ToAnsi(text), ":", parts);
    // Guarantees that parts 0 to 10 exist for the reads below. Values past the eleventh are
    // ignored, not refused.
    if (parts.size() < static_cast<std::size_t>(kPrefsFieldCount))
        return std::nullopt;
    // Once false it stays false: the remaining fields are still read, but the whole record is then
    // dropped, so no half-read settings get out.
    bool ok = true;
    const auto readBool = [&](std::size_t i) {
        bool read = false;
        const bool value = StrProc::StrToBool(parts[i], &read);
        ok = ok && read;
        return value;
    };
    const auto readInt = [&](std::size_t i) {
        bool read = false;
        const int value = StrProc::StrToInt(parts[i], &read);
        ok = ok && read;
        return value;
    };
    const auto readFloat = [&](std::size_t i) {
        bool read = false;
        const float value = StrProc::StrToFloat(parts[i], &read);
        // A text that reads as infinity or NaN is refused too.
        ok = ok && read && std::isfinite(value);
        return value;
    };
    PrefsRecord record;
    record.moveByClick = readBool(0);
    record.muteAll = readBool(1);
    record.fullScreen = readBool(2);
    record.quality = readInt(3);
    record.screenIndex = readInt(4);
    record.patchSaveSize = readInt(5);
    record.fullUpdates = readBool(6);
    record.downloadOnlyRequestedPacks = readBool(7);
    record.prepatchDownload = readBool(8);
    record.prepatchLimitActive = readFloat(9);
    record.prepatchLimitRun = readFloat(10);
    if (!ok || record.screenIndex < 0)
        return std::nullopt;
    return record;
}

Strong<PrefsView> PrefsView::Create(IMainDialog* dialog) {
    return Strong<PrefsView>(new PrefsView(dialog));
}

namespace {

nstl::wstring BoolText(bool value) {
    return value ? u"1" : u"0";
}

nstl::wstring IntText(int value) {
    return StrFmt::FormatW(u"%d", value);
}

// The limits reach the page as whole numbers, cut toward zero.
nstl::wstring LimitText(float value) {
    const double cut = std::trunc(static_cast<double>(value));
    // Casting a double outside the int range is undefined, so such a limit is sent as 0. The
    // negated form also catches NaN, which fails both comparisons. For example, 20.9 is cut to 20
    // and 3e9 becomes 0.
    if (!(cut > -2147483648.0 && cut < 2147483648.0))
        return IntText(0);
    return IntText(static_cast<int>(cut));
}

void AppendPair(nstl::vector<nstl::wstring>& out, nstl::wstring current, nstl::wstring fallback) {
    out.push_back(std::move(current));
    out.push_back(std::move(fallback));
}

} // namespace

void PrefsView::OnLoad(const PrefsRecord& current, const PrefsRecord& defaults, const DisplayModeList& modes,
                       bool downloadFull, bool fullVersionConfirmed, const nstl::wstring& login) {
    nstl::vector<nstl::wstring> data;
    AppendPair(data, BoolText(current.moveByClick), BoolText(defaults.moveByClick));
    AppendPair(data, BoolText(current.muteAll), BoolText(defaults.muteAll));
    AppendPair(data, BoolText(current.fullScreen), BoolText(defaults.fullScreen));
    AppendPair(data, IntText(current.quality), IntText(defaults.quality));
    AppendPair(data, IntText(current.screenIndex), IntText(defaults.screenIndex));
    AppendPair(data, IntText(current.patchSaveSize), IntText(defaults.patchSaveSize));
    AppendPair(data, BoolText(current.fullUpdates), BoolText(defaults.fullUpdates));
    AppendPair(data, BoolText(current.downloadOnlyRequestedPacks),
               BoolText(defaults.downloadOnlyRequestedPacks));
    AppendPair(data, BoolText(current.prepatchDownload), BoolText(defaults.prepatchDownload));
    AppendPair(data, LimitText(current.prepatchLimitActive), LimitText(defaults.prepatchLimitActive));
    AppendPair(data, LimitText(current.prepatchLimitRun), LimitText(defaults.prepatchLimitRun));
    // The eleven pairs fill places 0 to 21, so the mode with screenIndex 1 stands at place 23. No
    // count is sent, which is why the names must come last.
    for (const DisplayMode& mode : modes)
        data.push_back(mode.name);
    Send(u"OnLoad", data);
    // The flag is inverted: a confirmed full version sends 0, anything else 1.
    SendEvent(u"App.SetDemoState", {IntText(fullVersionConfirmed ? 0 : 1)});
    SendEvent(u"App.SetDownloadFullState", {BoolText(downloadFull)});
    SendEvent(u"Launcher.SetLogin", {login});
}

void PrefsView::OnError() {
    Send(u"OnError");
}

void PrefsView::OnApply() {
    Send(u"OnApply");
}

void PrefsView::OnReset() {
    Send(u"OnReset");
}

void PrefsView::OnDownloadFullState(bool downloadFull) {
    SendEvent(u"App.SetDownloadFullState", {BoolText(downloadFull)});
}

bool PrefsState::HandleMessage(int id, const nstl::wstring& text) {
    if (!functor)
        return false;
    switch (id) {
    case PageCommand::kPrefsReset:
        return functor->Reset();
    case PageCommand::kPrefsApply:
        return ParseApply(text);
    case PageCommand::kDownloadFull:
        // Any text but exactly "1", an empty one included, switches it off. The setter returns
        // nothing, so the command counts as handled.
        functor->SetDownloadFullBackground(text == u"1");
        return true;
    default:
        return false;
    }
}

bool PrefsState::ParseApply(const nstl::wstring& text) {
    const std::optional<PrefsRecord> record = ParsePrefsApplyText(text);
    // The functor is tested again because ParseApply is public and can be called without
    // HandleMessage.
    if (!record || !functor)
        return false;
    return functor->Apply(*record);
}
