/*
 * Shows a modal GTK dialog built from a style value, blocks until it is answered and translates
 * the response into a message-box answer.
 */
#include "launcher/shell/DesktopMessageBox.h"

#include "platform/gui/GuiText.h"

#include <gtk/gtk.h>

int DesktopMessageBox::Show(const nstl::wstring& text, const nstl::wstring& caption, unsigned style) {
    using namespace MessageBoxStyle;
    // The lowest four bits select the buttons and the next four the icon: 0x24 splits into 0x4 and
    // 0x20. An unlisted button value gets a single OK button.
    const unsigned buttons = style & 0xF;
    const unsigned icon = style & 0xF0;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    if (icon == kIconError) {
        type = GTK_MESSAGE_ERROR;
    } else if (icon == kIconQuestion) {
        type = GTK_MESSAGE_QUESTION;
    } else if (icon == kIconWarning) {
        type = GTK_MESSAGE_WARNING;
    } else if (icon == kIconInformation) {
        type = GTK_MESSAGE_INFO;
    }
    const GtkButtonsType set = buttons == kOkCancel ? GTK_BUTTONS_OK_CANCEL
                               : buttons == kYesNo  ? GTK_BUTTONS_YES_NO
                                                    : GTK_BUTTONS_OK;
    // The text is shown as it is, never read as a format or as markup.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, set, "%s", page_host::ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), page_host::ToUtf8(caption).c_str());
    // With no owner window to stay in front of, the box could otherwise vanish behind other
    // windows.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // gtk_dialog_run does not destroy the dialog when it returns.
    gtk_widget_destroy(dialog);
    // Cancel has no case of its own and reaches the default together with a closed window.
    switch (response) {
    case GTK_RESPONSE_OK:
        return MessageBoxAnswer::kOk;
    case GTK_RESPONSE_YES:
        return MessageBoxAnswer::kYes;
    case GTK_RESPONSE_NO:
        return MessageBoxAnswer::kNo;
    default:
        // Closing the box answers as its cancelling button would.
        return buttons == kYesNo ? MessageBoxAnswer::kNo
               : buttons == kOk  ? MessageBoxAnswer::kOk
                                 : MessageBoxAnswer::kCancel;
    }
}
