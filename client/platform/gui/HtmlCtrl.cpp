/*
 * Runs one WebKit view and turns what its page sends into calls on the host. Script messages and
 * intercepted navigations are classified by ClassifyPageUrl, queued as Inbound items and delivered
 * later by DeliverPageMessages, either from an idle source or before a script call reports
 * completion. Script dialogs, the context menu and the first finished load call the host straight
 * from their signals. Create has to come before Navigate. The handlers carry a raw pointer to the
 * control, so the destructor disconnects them before it drops its references.
 */
#include "platform/gui/HtmlCtrl.h"

#include "nstl/Report.h"
#include "platform/gui/GuiText.h"
#include "platform/gui/PageBridge.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace {

// State of one pending snapshot. The weak pointer lets the control die before the engine answers
// without the record keeping anything of it alive.
struct SnapshotRecord {
    std::weak_ptr<bool> alive;
    std::string path;
    std::function<void(bool)> done;
};

// Takes the record back into a unique_ptr, so it is freed on every path. With no surface the
// result stays false.
void SnapshotFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotRecord> record(static_cast<SnapshotRecord*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool written = false;
    if (surface) {
        written = cairo_surface_write_to_png(surface, record->path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
    }
    if (error) {
        g_error_free(error);
    }
    // The file is written even if the control is gone by now, but the callback is dropped then,
    // because it may refer to things that died with the control.
    if (!record->alive.expired() && record->done) {
        record->done(written);
    }
}

// Adds a script that runs in every frame before the document's own scripts. A null `world` means
// the page's own script world, otherwise the script is isolated in the named one.
void AddUserScript(WebKitUserContentManager* content, const char* source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

} // namespace

// The value behind `alive` is never read; only its lifetime counts, as the sign that this object
// still exists.
CHtmlCtrl::CHtmlCtrl() : alive(std::make_shared<bool>(true)) {}

CHtmlCtrl::~CHtmlCtrl() {
    // Dropped first: a pending snapshot and a delivery loop further up the stack test this token
    // to learn that they may no longer touch the object.
    alive.reset();
    Disconnect();
    // A pending idle source holds a raw pointer to this object and would fire after its death.
    // Zero means none is pending.
    if (drainSource) {
        g_source_remove(drainSource);
    }
    if (view) {
        g_object_unref(view);
    }
    if (content) {
        g_object_unref(content);
    }
}

// The view and the content manager can outlive this object when others hold references, so their
// handlers must go, and so must the completion hook, which captures `this`.
void CHtmlCtrl::Disconnect() {
    if (view) {
        g_signal_handlers_disconnect_by_data(view, this);
    }
    if (content) {
        g_signal_handlers_disconnect_by_data(content, this);
    }
    script.SetBeforeCompletion({});
}

// Works once: with a view in place it returns false and changes nothing. The host is kept as a
// plain pointer, so it must outlive the control or at least its signals.
bool CHtmlCtrl::Create(CHtml_Host_Handlers* hostHandlers, const page_host::DragRect& dragRect) {
    if (view) {
        return false;
    }
    host = hostHandlers;
    drag = dragRect;
    documentBound = false;

    content = webkit_user_content_manager_new();
    // Connected before the channels exist, so that no message can slip past.
    g_signal_connect(content, (std::string("script-message-received::") + page_host::kPageChannel).c_str(),
                     G_CALLBACK(OnPageMessage), this);
    g_signal_connect(content, (std::string("script-message-received::") + page_host::kFrameChannel).c_str(),
                     G_CALLBACK(OnFrameMessage), this);
    // Both channels are registered in the bridge world alone, so scripts in the page's own world
    // do not see these handlers.
    webkit_user_content_manager_register_script_message_handler_in_world(content, page_host::kPageChannel,
                                                                         page_host::kBridgeWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(content, page_host::kFrameChannel,
                                                                         page_host::kBridgeWorld);
    AddUserScript(content, page_host::kBridgeWorldScript, page_host::kBridgeWorld);
    AddUserScript(content, page_host::kPageWorldScript, nullptr);

    // The pages are a small fixed window of text and images: drawn on the processor they need no GL
    // set-up, which on a machine without a graphics driver (a software GL) is most of the start-up and
    // keeps the web process busy past the first page event.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The content manager can only be given to a web view at construction, which is why the
    // channels and scripts are set up first.
    GtkWidget* widget = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    if (!widget) {
        return false;
    }
    // A new widget has a floating reference; sinking it makes this one the control's own, so
    // `view` stays valid even after the window that contains it is destroyed.
    view = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));

    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view, "notify::title", G_CALLBACK(OnTitleChanged), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), this);
    // A file dropped on the page would replace it with that file.
    gtk_drag_dest_unset(widget);

    // Whatever the page sent during a script call reaches the host before that call is reported as
    // complete, without waiting for the idle source.
    script.SetBeforeCompletion([this] { DeliverPageMessages(); });
    return true;
}

void CHtmlCtrl::Navigate(const nstl::wstring& url) {
    if (view) {
        webkit_web_view_load_uri(view, page_host::ToUtf8(url).c_str());
    }
}

GtkWidget* CHtmlCtrl::Widget() const {
    return view ? GTK_WIDGET(view) : nullptr;
}

// Without a view `done` gets false before this returns; otherwise it is called later from the main
// loop, or not at all if the control is destroyed first.
void CHtmlCtrl::SaveSnapshot(const std::string& pngPath, std::function<void(bool)> done) {
    if (!view) {
        if (done) {
            done(false);
        }
        return;
    }
    auto record = std::make_unique<SnapshotRecord>(SnapshotRecord{alive, pngPath, std::move(done)});
    // SnapshotFinished becomes the owner of the released record.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 SnapshotFinished, record.release());
}

// One idle source serves the whole queue: three items queued in a row start one source, and its
// single run delivers all three in order.
void CHtmlCtrl::Queue(Inbound item) {
    inbound.push_back(std::move(item));
    if (!drainSource) {
        drainSource = g_idle_add(reinterpret_cast<GSourceFunc>(OnDrainIdle), this);
    }
}

void CHtmlCtrl::DeliverPageMessages() {
    // A host command may run a nested loop (a message box); what arrives meanwhile waits its turn.
    if (delivering) {
        return;
    }
    delivering = true;
    // A host call may destroy this object. The weak pointer lives on the stack, so it can still be
    // tested afterwards, and it is tested before any member is read.
    const std::weak_ptr<bool> stillAlive = alive;
    while (!stillAlive.expired() && !inbound.empty()) {
        // The item leaves the queue before the host sees it, so it cannot be delivered twice, and
        // it stays valid if the queue grows or dies during the call.
        const Inbound item = std::move(inbound.front());
        inbound.pop_front();
        Deliver(item);
    }
    if (!stillAlive.expired()) {
        delivering = false;
    }
}

void CHtmlCtrl::Deliver(const Inbound& item) {
    if (!host) {
        return;
    }
    // Links return ahead of the frame check, so a frame may send them too; only commands are
    // limited by their number.
    if (item.isLink) {
        host->OpenLink(page_host::ToWide(item.link), item.inIE);
        return;
    }
    if (item.fromFrame && !page_host::IsFrameCommandAllowed(item.command.number)) {
        nstl::Report("HtmlCtrl.cpp", __LINE__, "A page command from a frame was refused");
        return;
    }
    // The host gets a pointer to this local text, which is good only until OnCommand returns.
    const nstl::wstring text = page_host::ToWide(item.command.text);
    host->OnCommand(item.command.number, &text);
}

int CHtmlCtrl::OnDrainIdle(void* self) {
    auto* ctrl = static_cast<CHtmlCtrl*>(self);
    // Cleared before delivery: this source ends with this run, so later items must be able to
    // start a new one and the destructor must not remove it again. Inside a nested loop the
    // delivery returns at once, and the outer loop takes the items when its host call is over.
    ctrl->drainSource = 0;
    ctrl->DeliverPageMessages();
    return G_SOURCE_REMOVE;
}

// TRUE tells the engine that the decision was made here, FALSE leaves it to the default, which
// lets the load go on. Responses are judged by origin and type, navigations by their address.
int CHtmlCtrl::OnDecidePolicy(WebKitWebView*, void* decisionPtr, int typeValue, void* self) {
    auto* ctrl = static_cast<CHtmlCtrl*>(self);
    auto* decision = static_cast<WebKitPolicyDecision*>(decisionPtr);
    const auto type = static_cast<WebKitPolicyDecisionType>(typeValue);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        WebKitResponsePolicyDecision* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // The engine does not say which frame a navigation is for, but it does say whether an answer is
        // the main frame's document: one from anywhere but the launcher's own pages never replaces the
        // page (it would take the command channel and the host's events with it).
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            // Both addresses must be the launcher's, so an answer that came from elsewhere than
            // the request named is refused as well.
            const char* requested =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            const char* answered =
                webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            if (!page_host::IsLauncherPageUrl(requested ? requested : "") ||
                !page_host::IsLauncherPageUrl(answered ? answered : "")) {
                nstl::Report("HtmlCtrl.cpp", __LINE__,
                             "A document of another origin may not replace the launcher's page");
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        // What the page cannot show is not saved to disk either.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    // The remaining decision types are a navigation and a new window, and both use the navigation
    // decision class.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const page_host::NavigationDecision classified =
        page_host::ClassifyPageUrl(uri ? uri : "", page_host::TextOrigin::Navigation);
    if (classified.kind == page_host::NavigationKind::Proceed) {
        return FALSE;
    }
    // A command or link is not a place to load, so the navigation is cancelled and its meaning
    // queued; the host runs only after this signal has returned.
    webkit_policy_decision_ignore(decision);
    Inbound item;
    item.isLink = classified.kind == page_host::NavigationKind::OpenLink;
    // The engine does not say which frame started a navigation, so a navigated command gets only what
    // a frame may send; the launcher's page sends its commands through the message channel.
    item.fromFrame = true;
    item.command = classified.command;
    item.link = classified.link;
    item.inIE = classified.inIE;
    ctrl->Queue(std::move(item));
    return TRUE;
}

// The channel a message came through decides whether it counts as a frame's; nothing in its text
// can change that.
void CHtmlCtrl::OnPageMessage(WebKitUserContentManager*, void* result, void* self) {
    static_cast<CHtmlCtrl*>(self)->TakeMessage(result, false);
}

void CHtmlCtrl::OnFrameMessage(WebKitUserContentManager*, void* result, void* self) {
    static_cast<CHtmlCtrl*>(self)->TakeMessage(result, true);
}

// Values other than strings are dropped without a report. A text that classifies as Proceed is
// reported, since a posted message has no navigation that could go ahead.
void CHtmlCtrl::TakeMessage(void* resultPtr, bool fromFrame) {
    auto* result = static_cast<WebKitJavascriptResult*>(resultPtr);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) {
        return;
    }
    char* text = jsc_value_to_string(value);
    const page_host::NavigationDecision classified =
        page_host::ClassifyPageUrl(text ? text : "", page_host::TextOrigin::PostedText);
    g_free(text);
    if (classified.kind == page_host::NavigationKind::Proceed) {
        nstl::Report("HtmlCtrl.cpp", __LINE__, "The page sent a text that is neither a command nor a link");
        return;
    }
    Inbound item;
    item.isLink = classified.kind == page_host::NavigationKind::OpenLink;
    item.fromFrame = fromFrame;
    item.command = classified.command;
    item.link = classified.link;
    item.inIE = classified.inIE;
    Queue(std::move(item));
}

void CHtmlCtrl::OnLoadChanged(WebKitWebView* webView, int event, void* self) {
    auto* ctrl = static_cast<CHtmlCtrl*>(self);
    // Only the first document binds: later loads (and the frames' loads) change nothing.
    if (event != WEBKIT_LOAD_FINISHED || ctrl->documentBound) {
        return;
    }
    // Set before the host is called, so another load finishing during OnDocumentReady does not
    // bind again. Title and script are in place by then, and the host can use both there.
    ctrl->documentBound = true;
    const char* pageTitle = webkit_web_view_get_title(webView);
    ctrl->title = page_host::ToWide(pageTitle ? pageTitle : "");
    ctrl->script.SetScript(webView);
    if (ctrl->host) {
        ctrl->host->OnDocumentReady();
    }
}

// TRUE suppresses the engine's error document. When a launcher page itself fails, FALSE lets that
// document appear.
int CHtmlCtrl::OnLoadFailed(WebKitWebView*, int, char* uri, void*, void*) {
    // The engine's own error document for a failed load elsewhere would replace the launcher's page just
    // as the document itself would have: the page stays as it is.
    return !page_host::IsLauncherPageUrl(uri ? uri : "");
}

void CHtmlCtrl::OnTitleChanged(WebKitWebView* webView, void*, void* self) {
    const char* pageTitle = webkit_web_view_get_title(webView);
    static_cast<CHtmlCtrl*>(self)->title = page_host::ToWide(pageTitle ? pageTitle : "");
}

// The page's script waits until this returns, so the host answers in place instead of through the
// queue. Prompts and other dialog types, or a missing host, fall back to the engine's own
// handling.
int CHtmlCtrl::OnScriptDialog(WebKitWebView*, void* dialogPtr, void* self) {
    auto* ctrl = static_cast<CHtmlCtrl*>(self);
    auto* dialog = static_cast<WebKitScriptDialog*>(dialogPtr);
    if (!ctrl->host) {
        return FALSE;
    }
    const char* message = webkit_script_dialog_get_message(dialog);
    const nstl::wstring text = page_host::ToWide(message ? message : "");
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        ctrl->host->ShowMessage(text, ScriptMessageKind::Alert);
        return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog,
                                                   ctrl->host->ShowMessage(text, ScriptMessageKind::Confirm));
        return TRUE;
    default:
        return FALSE;
    }
}

// A true answer from the host keeps the engine's menu from appearing, since the signal reads it as
// handled. Without a host the menu comes up as usual.
int CHtmlCtrl::OnContextMenu(WebKitWebView*, void*, void*, void*, void* self) {
    auto* ctrl = static_cast<CHtmlCtrl*>(self);
    return ctrl->host && ctrl->host->ShowContextMenu();
}

int CHtmlCtrl::OnButtonPress(GtkWidget* widget, void* eventPtr, void* self) {
    auto* ctrl = static_cast<CHtmlCtrl*>(self);
    auto* event = static_cast<GdkEventButton*>(eventPtr);
    // The second press of a double click also arrives as an event of its own type, which is left
    // to the page.
    if (ctrl->drag.IsEmpty() || event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    // For a view outside any window this returns the topmost ancestor, which need not be a window,
    // hence the check.
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (!GTK_IS_WINDOW(toplevel)) {
        return FALSE;
    }
    int x = 0;
    int y = 0;
    // The strip is tested in window coordinates while the event counts from the view's corner.
    // With the view 10 pixels below the window's top, a press at y = 5 is tested as y = 15.
    gtk_widget_translate_coordinates(widget, toplevel, static_cast<int>(event->x), static_cast<int>(event->y),
                                     &x, &y);
    if (!ctrl->drag.Contains(x, y)) {
        return FALSE;
    }
    // The desktop moves the window while the button is held, and the page never sees the press.
    gtk_window_begin_move_drag(GTK_WINDOW(toplevel), static_cast<int>(event->button),
                               static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
    return TRUE;
}
