/*
 * Shows one firewall page in a modal window and reduces whatever happens there to a
 * FirewallDialogResult. RunFirewallDialog keeps the dialog on its own stack, sets the window up
 * first and only then enters the modal loop. Page commands arrive through OnCommand and the Escape
 * key through OnKeyPress, and either can end the dialog. The pageReady flag ties the page's answer
 * to the check made when the "AppReady" call completes.
 */
#include "launcher/shell/FirewallDlg.h"

#include "basic/StrProc.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"

#include <gtk/gtk.h>

namespace {

int ReadInt(const nstl::wstring& text) {
    return StrProc::StrToInt(StrProc::ToAnsi(text).c_str());
}

bool Contains(const nstl::wstring& text, const char16_t* part) {
    return std::u16string_view(text.c_str(), text.size()).find(part) != std::u16string_view::npos;
}

} // namespace

// The URL alone selects the page kind, by a case-sensitive search: "FirewallPost.htm" sets post,
// "Firewall.htm" does not. OnInitDialog picks the window height from it.
FirewallDlg::FirewallDlg(const nstl::wstring& url, const nstl::wstring& locale,
                         const nstl::wstring& dialogName,
                         std::shared_ptr<page_host::IWindowPositionStore> positions)
    : CHtmlDialog(url, dialogName, std::move(positions)), localeText(locale), post(Contains(url, u"Post")) {}

bool FirewallDlg::OnInitDialog() {
    page_host::DragRect drag;
    const nstl::wstring dragWidth = LoadResString(StringId::kFirewallDragWidth);
    const nstl::wstring dragHeight = LoadResString(StringId::kFirewallDragHeight);
    // Unless both texts are present, the drag rectangle stays as default-constructed.
    if (!dragWidth.empty() && !dragHeight.empty()) {
        drag = {0, 0, ReadInt(dragWidth), ReadInt(dragHeight)};
    }
    if (!InitDialog(drag)) {
        return false;
    }
    SetTitle(LoadResString(StringId::kGameTitle));
    const int width = ReadInt(LoadResString(StringId::kFirewallClientWidth));
    const int height = ReadInt(
        LoadResString(post ? StringId::kFirewallExplanationHeight : StringId::kFirewallQuestionHeight));
    // A zero or negative size is not applied.
    if (width > 0 && height > 0) {
        SetClientSize(width, height);
    }
    if (GtkWindow* window = Window()) {
        g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), this);
    }
    return true;
}

void FirewallDlg::OnDocumentReady() {
    CHtmlDialog::OnDocumentReady();
    Browser().Script().CallMessageProc(nstl::wstring(u"AppReady"), [this](bool) {
        // The call's own bool is ignored; only pageReady counts. Testing IsEnded first keeps a
        // result the player already gave, such as kCancel, from being replaced by kPageFailed.
        if (!pageReady && !IsEnded()) {
            EndDialog(FirewallDialogResult::kPageFailed);
        }
    });
}

bool FirewallDlg::OnCommand(int id, const nstl::wstring*) {
    switch (id) {
    case PageCommand::kLocale:
        Browser().Script().CallMessageProc(nstl::wstring(u"FWLocale.OnLoad"),
                                           nstl::vector<nstl::wstring>{localeText});
        break;
    case FirewallPageCommand::kAgree:
        EndDialog(FirewallDialogResult::kOk);
        break;
    case PageCommand::kPageReady:
        pageReady = true;
        break;
    case PageCommand::kExit: // the page's close button and the window's
        EndDialog(FirewallDialogResult::kCancel);
        break;
    default:
        break;
    }
    return false;
}

int FirewallDlg::OnKeyPress(void*, void* eventPtr, void* self) {
    if (static_cast<GdkEventKey*>(eventPtr)->keyval == GDK_KEY_Escape) {
        static_cast<FirewallDlg*>(self)->EndDialog(FirewallDialogResult::kCancel);
        // TRUE stops GTK from handling the key further; other keys pass on.
        return TRUE;
    }
    return FALSE;
}

int RunFirewallDialog(const nstl::wstring& url, const nstl::wstring& localeText,
                      const nstl::wstring& dialogName,
                      std::shared_ptr<page_host::IWindowPositionStore> positions) {
    FirewallDlg dialog(url, localeText, dialogName, std::move(positions));
    if (!dialog.OnInitDialog()) {
        // A failed setup gives the same result as a page that never confirmed.
        return FirewallDialogResult::kPageFailed;
    }
    return dialog.RunModal();
}
