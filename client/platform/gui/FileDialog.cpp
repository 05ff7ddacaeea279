#include "platform/gui/FileDialog.h"

#include "platform/gui/GuiText.h"

#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace page_host {
namespace {

struct GFreeDeleter {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

// File names of the installations this dialog serves come from a case-insensitive file system, so
// the offered name matches in any letter case.
gboolean MatchesName(const GtkFileFilterInfo* info, gpointer data) {
    if (info->display_name == nullptr)
        return FALSE;
    const std::string* wanted = static_cast<const std::string*>(data);
    const GText name(g_utf8_casefold(info->display_name, -1));
    return g_strcmp0(name.get(), wanted->c_str()) == 0;
}

void DeleteName(gpointer data) {
    std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
}

} // namespace

std::optional<nstl::wstring> GtkFileDialog::ChooseFile(const nstl::wstring& title,
                                                       const nstl::wstring& filterName,
                                                       const nstl::wstring& fileName) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(ToUtf8(title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);

    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, ToUtf8(filterName).c_str());
    const GText folded(g_utf8_casefold(ToUtf8(fileName).c_str(), -1));
    auto wanted = std::make_unique<std::string>(folded.get());
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, &MatchesName, wanted.release(),
                               &DeleteName);
    // The chooser takes the floating filter.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);

    std::optional<nstl::wstring> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        const GText path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        // An open chooser only accepts a file that is there; a vanished one is checked by the caller.
        if (path)
            chosen = ToWide(path.get());
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

} // namespace page_host
