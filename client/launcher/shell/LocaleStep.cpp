/*
 * Passes the stored locale and site to the page and records a new locale. LocaleState takes the
 * page command, LocaleFunctor changes the setting and LocaleView sends the messages; each holds
 * the next by a Strong, except the dialog, which is a plain pointer and may be null.
 */
#include "launcher/shell/LocaleStep.h"

#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/PageCommands.h"

namespace {

Global::WString& Localization() {
    static Global::WString value("localization");
    return value;
}

Global::WString& MainSite() {
    static Global::WString value("mainSite");
    return value;
}

} // namespace

Strong<LocaleView> LocaleView::Create(IMainDialog* dialog) {
    return Strong<LocaleView>(new LocaleView(dialog));
}

void LocaleView::OnLoad(const nstl::wstring& locale, const nstl::wstring& mainSite) {
    if (dialog == nullptr)
        return;
    // The site goes first, so that the page has it when the locale arrives.
    if (!mainSite.empty())
        dialog->CallMessageProc(u"Locale.SetMainSite", {mainSite});
    dialog->CallMessageProc(u"Locale.OnLoad", {locale});
}

Strong<LocaleFunctor> LocaleFunctor::Create(ILocaleView* view) {
    if (view == nullptr)
        return nullptr;
    return Strong<LocaleFunctor>(new LocaleFunctor(view));
}

bool LocaleFunctor::Start() {
    view->OnLoad(Localization().GetWString(), MainSite().GetWString());
    return true;
}

bool LocaleFunctor::SetLocale(const nstl::wstring& locale) {
    // A text the settings file cannot hold (a line break) is refused and nothing changes.
    if (!Localization().SetWString(locale))
        return false;
    // Saved before the page is told, so the page hears only of a locale that the setting accepted.
    GetUserConfigStorage().Save();
    view->OnLoad(locale, MainSite().GetWString());
    return true;
}

bool LocaleState::HandleMessage(int id, const nstl::wstring& text) {
    if (id != PageCommand::kSetLocale || !functor)
        return false;
    return functor->SetLocale(text);
}
