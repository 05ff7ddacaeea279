/*
 * Drives a real GTK file chooser without a person at the screen. `ChooseFile` does not return
 * until the dialog is answered, so a `Player` has to exist before the call: its timer fires inside
 * the dialog's loop, finds the visible chooser and responds to it. What it reads from the dialog
 * goes into local variables that are checked after the dialog has closed. Without a display the
 * tests are skipped.
 */
#include "platform/gui/FileDialog.h"

#include "platform/gui/GuiTestDriver.h"
#include "platform/gui/GuiText.h"
#include "support/TempDir.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::TempDir;

// Null until a chooser is on screen; with several visible, the last in the list wins. The pointer
// is borrowed, as GTK owns its windows.
GtkFileChooser* OpenChooser() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_FILE_CHOOSER(item->data);
    }
    // Frees the list cells only, not the windows they point to.
    g_list_free(windows);
    return found;
}

// Plays the player's part from inside the dialog's own loop: once the chooser shows, `act` is called on
// each turn of the loop until it answers true, within a bounded time.
class Player {
public:
    explicit Player(std::function<bool(GtkFileChooser*)> act) : act_(std::move(act)) {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Looks every 10 ms. The timer holds a bare `this`, so the object must stay where it is
        // for as long as the source exists.
        source_ = g_timeout_add(10, &Player::Turn, this);
    }
    ~Player() {
        // `Turn` sets the id to 0 when it ends the timer itself, since GLib warns about removing a
        // source that is already gone.
        if (source_ != 0)
            g_source_remove(source_);
    }

private:
    static gboolean Turn(gpointer data) {
        auto* self = static_cast<Player*>(data);
        GtkFileChooser* chooser = OpenChooser();
        const bool late = std::chrono::steady_clock::now() > self->deadline_;
        // `act_` still gets its call on a late turn. Past the 30 seconds the dialog is cancelled
        // whatever `act_` answered, so that `ChooseFile` returns instead of waiting on.
        if (chooser != nullptr && (self->act_(chooser) || late)) {
            if (late)
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
            self->source_ = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    std::function<bool(GtkFileChooser*)> act_;
    std::chrono::steady_clock::time_point deadline_;
    guint source_ = 0;
};

// Asks the filter about a bare name, so no such file has to exist. `contains` tells GTK that the
// display name is the only field filled in.
bool FilterTakes(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) != FALSE;
}

class FileDialogTest : public testing::Test {
protected:
    void SetUp() override {
        if (!gui_test::InitGui())
            GTEST_SKIP() << "no display";
    }
};

TEST_F(FileDialogTest, OffersOnlyTheNamedFileInAnyCaseAndAnswersTheChoice) {
    TempDir dir;
    const std::string chosen = dir.write("p/Upkeeper.exe", "x").string();
    std::string title;
    std::string filterName;
    std::vector<bool> taken;
    bool selected = false;
    Player player([&](GtkFileChooser* chooser) {
        // Done on the first turn only: reads the title and the filter, then asks for the file.
        // Answering false keeps the timer going, so later turns can see whether the selection has
        // landed.
        if (!selected) {
            title = gtk_window_get_title(GTK_WINDOW(chooser));
            GSList* filters = gtk_file_chooser_list_filters(chooser);
            if (filters != nullptr) {
                GtkFileFilter* filter = GTK_FILE_FILTER(filters->data);
                filterName = gtk_file_filter_get_name(filter);
                for (const char* name : {"Upkeeper.exe", "UPKEEPER.EXE", "upkeeper.exe", "Upkeeper.exe.bak",
                                         "Launcher.exe", "xUpkeeper.exe"})
                    taken.push_back(FilterTakes(filter, name));
            }
            // Frees the list alone; the filters still belong to the chooser.
            g_slist_free(filters);
            gtk_file_chooser_set_filename(chooser, chosen.c_str());
            selected = true;
            return false;
        }
        // The selection lands once the chooser has read the folder.
        gchar* current = gtk_file_chooser_get_filename(chooser);
        const bool ready = current != nullptr && chosen == current;
        g_free(current);
        // The response is sent only once the chooser reports the very path that was asked for,
        // because the answer is read from its current selection.
        if (ready)
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        return ready;
    });
    page_host::GtkFileDialog dialog;
    // The texts go in as UTF-16 while GTK works in UTF-8, so the Cyrillic title and filter name
    // also put the conversion to the test.
    const std::optional<nstl::wstring> answer =
        dialog.ChooseFile(u"Применить патч", u"Файл патча (Upkeeper.exe)", u"Upkeeper.exe");
    ASSERT_TRUE(answer);
    EXPECT_EQ(page_host::ToUtf8(*answer), chosen);
    EXPECT_EQ(title, "Применить патч");
    EXPECT_EQ(filterName, "Файл патча (Upkeeper.exe)");
    // The three spellings of the name pass. An added ".bak", another name and a leading "x" fail,
    // so the whole name has to match and not just a part.
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, false, false, false}));
}

TEST_F(FileDialogTest, CancellingAnswersNothing) {
    // Responds on the first turn that finds the chooser visible, and true then ends the timer.
    Player player([](GtkFileChooser* chooser) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return true;
    });
    page_host::GtkFileDialog dialog;
    EXPECT_FALSE(dialog.ChooseFile(u"t", u"f", u"Upkeeper.exe"));
}

} // namespace
