/*
 * Puts a CHtmlCtrl into a top-level GTK window and runs it as a modal dialog. InitDialog builds
 * the window, restores its position and starts the page; RunModal then shows it and runs a private
 * main loop until EndDialog stores the result and quits that loop. Configure events keep the
 * position current, and the destructor saves it. Closing the window only sends kCloseCommand, so a
 * derived class must react by calling EndDialog.
 */
#include "platform/gui/HtmlDialog.h"

#include "nstl/Report.h"
#include "platform/gui/GuiText.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

CHtmlDialog::CHtmlDialog(const nstl::wstring& pageUrl, const nstl::wstring& name,
                         std::shared_ptr<page_host::IWindowPositionStore> store)
    : dialogName(name), url(pageUrl), positions(std::move(store)) {}

// Handlers go before the window is destroyed, so that its teardown cannot call into this object.
// The view is still valid here because `browser`, a member, is destroyed after this body.
CHtmlDialog::~CHtmlDialog() {
    if (window) {
        g_signal_handlers_disconnect_by_data(window, this);
        if (GtkWidget* view = browser.Widget()) {
            g_signal_handlers_disconnect_by_data(view, this);
        }
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
    if (loop) {
        g_main_loop_unref(loop);
    }
    if (!dialogName.empty() && positions) {
        page_host::WriteSavedPosition(*positions, page_host::ToUtf8(dialogName), posX, posY);
    }
}

std::vector<page_host::MonitorArea> CHtmlDialog::Monitors() const {
    std::vector<page_host::MonitorArea> monitors;
    GdkDisplay* display = window ? gtk_widget_get_display(window) : gdk_display_get_default();
    if (!display) {
        return monitors;
    }
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        monitors.push_back({area.x, area.y, area.width, area.height});
    }
    return monitors;
}

bool CHtmlDialog::InitDialog(const page_host::DragRect& dragRect) {
    if (window) {
        return false;
    }
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // This reference keeps `window` valid until the destructor releases it, even once the widget
    // has been destroyed.
    g_object_ref_sink(window);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (!dragRect.IsEmpty()) {
        // Captionless, but still a window of its own in the task bar.
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), FALSE);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigureEvent), this);

    if (!dialogName.empty() && positions) {
        if (const auto saved =
                page_host::ReadSavedPosition(*positions, page_host::ToUtf8(dialogName), Monitors())) {
            gtk_window_move(GTK_WINDOW(window), saved->first, saved->second);
        }
    }

    // Without a browser the dialog stays without a page; nothing is reported.
    if (!browser.Create(this, dragRect)) {
        return true;
    }
    gtk_container_add(GTK_CONTAINER(window), browser.Widget());
    g_signal_connect(browser.Widget(), "size-allocate", G_CALLBACK(OnViewAllocated), this);
    browser.Navigate(url);
    return true;
}

// The size is also kept for OnViewAllocated, which compares it with what the view really gets.
void CHtmlDialog::SetClientSize(int width, int height) {
    if (width <= 0 || height <= 0 || !window) {
        return;
    }
    clientWidth = width;
    clientHeight = height;
    // The window is not resizable, so it takes the size its one child asks for: the page's size.
    if (GtkWidget* view = browser.Widget()) {
        gtk_widget_set_size_request(view, width, height);
    }
    gtk_window_resize(GTK_WINDOW(window), width, height);
}

void CHtmlDialog::TrackPosition(int x, int y) {
    posX = x;
    posY = y;
}

void CHtmlDialog::SetTitle(const nstl::wstring& text) {
    if (window) {
        gtk_window_set_title(GTK_WINDOW(window), page_host::ToUtf8(text).c_str());
    }
}

void CHtmlDialog::Show() {
    if (window) {
        gtk_widget_show_all(window);
    }
}

// If EndDialog was called before this, the loop is skipped and the stored result returned at once.
// `ended` is not reset, so a second call does not wait either.
int CHtmlDialog::RunModal() {
    Show();
    if (!ended) {
        loop = loop ? loop : g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop);
    }
    if (window) {
        gtk_widget_hide(window);
    }
    return result;
}

// Works with or without a running loop: `ended` covers the case where RunModal has not reached its
// loop yet.
void CHtmlDialog::EndDialog(int code) {
    ended = true;
    result = code;
    if (loop && g_main_loop_is_running(loop)) {
        g_main_loop_quit(loop);
    }
}

GtkWindow* CHtmlDialog::Window() const {
    return window ? GTK_WINDOW(window) : nullptr;
}

// The base accepts every command and does nothing; derived dialogs override it.
bool CHtmlDialog::OnCommand(int, const nstl::wstring*) {
    return true;
}

void CHtmlDialog::OnDocumentReady() {
    documentReady = true;
}

int CHtmlDialog::OnDeleteEvent(GtkWidget*, void*, void* self) {
    // Closing the window asks the page's host to exit; the window stays until the host ends it.
    static_cast<CHtmlDialog*>(self)->OnCommand(kCloseCommand, nullptr);
    return TRUE;
}

int CHtmlDialog::OnConfigureEvent(GtkWidget* widget, void*, void* self) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    static_cast<CHtmlDialog*>(self)->TrackPosition(x, y);
    // FALSE lets GTK go on with its own handling of the move or resize.
    return FALSE;
}

void CHtmlDialog::OnViewAllocated(GtkWidget*, void* allocationPtr, void* self) {
    auto* dialog = static_cast<CHtmlDialog*>(self);
    auto* allocation = static_cast<GtkAllocation*>(allocationPtr);
    // Until SetClientSize has run the width is 0 and nothing is compared. After a request for 600
    // x 400, an allocation of 600 x 380 is reported but not corrected.
    if (dialog->clientWidth > 0 &&
        (allocation->width != dialog->clientWidth || allocation->height != dialog->clientHeight)) {
        nstl::Report("HtmlDialog.cpp", __LINE__, "Window size and HTML-control size missmatched");
    }
}
