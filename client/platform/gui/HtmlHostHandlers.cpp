/*
 * Supplies the default behaviour of a page's host: script dialogs become modal GTK boxes, outgoing
 * links go through a replaceable opener, and a command is simply answered with true.
 */
#include "platform/gui/HtmlHostHandlers.h"

#include "platform/gui/ExternalLink.h"
#include "platform/gui/GuiText.h"

#include <gtk/gtk.h>

CHtml_Host_Handlers::CHtml_Host_Handlers() : linkOpener(std::make_shared<page_host::DesktopLinkOpener>()) {}

CHtml_Host_Handlers::~CHtml_Host_Handlers() = default;

bool CHtml_Host_Handlers::ShowMessage(const nstl::wstring& text, ScriptMessageKind kind) {
    const bool confirm = kind == ScriptMessageKind::Confirm;
    const std::string body = page_host::ToUtf8(text);
    // The page's text is passed as the argument of "%s", so a percent sign in it is not read as a
    // format directive.
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_WARNING,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog),
                         page_host::ToUtf8(std::u16string_view(kScriptDialogCaption)).c_str());
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Dismissing the box without its OK button gives another response, so it counts as not
    // accepted, for an alert too.
    return response == GTK_RESPONSE_OK;
}

bool CHtml_Host_Handlers::OpenLink(const nstl::wstring& url, bool /*inIE*/) {
    if (linkOpener && page_host::OpenExternalLink(*linkOpener, page_host::ToUtf8(url)) ==
                          page_host::LinkOutcome::NotOpened) {
        OnLinkNotOpened(url);
    }
    return false;
}

bool CHtml_Host_Handlers::OnCommand(int /*id*/, const nstl::wstring* /*text*/) {
    return true;
}

void CHtml_Host_Handlers::SetLinkOpener(std::shared_ptr<page_host::ILinkOpener> opener) {
    linkOpener = std::move(opener);
}
