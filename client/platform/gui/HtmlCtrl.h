#pragma once

// The browser control of an HTML dialog: one web view whose page talks to the host. It turns the
// page's "app:" texts into host commands and its marked links into `OpenLink`, binds the page's script
// to the bridge when the first document has loaded, and lets a drag strip of a captionless dialog move
// the window.
//
// Everything the page sends reaches the host after the engine's current signal has returned, in the
// order sent. Commands from frames inside the page are limited to the ones remote pages send.
//
// The main frame never leaves the launcher's own pages: a document of any other origin is refused there
// (a remote frame's link with a top target, a redirect), so the host's events only ever reach its own
// page.

#include "nstl/String.h"
#include "platform/gui/HtmlHostHandlers.h"
#include "platform/gui/HtmlScript.h"
#include "platform/gui/PageCommand.h"
#include "platform/gui/WindowPlacement.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

class CHtmlCtrl {
public:
    CHtmlCtrl();
    ~CHtmlCtrl();
    CHtmlCtrl(const CHtmlCtrl&) = delete;
    CHtmlCtrl& operator=(const CHtmlCtrl&) = delete;

    // Makes the web view, reporting to `host`. The caller puts `Widget()` into its window. False when
    // the engine gave no view.
    bool Create(CHtml_Host_Handlers* host, const page_host::DragRect& dragRect);

    void Navigate(const nstl::wstring& url);

    GtkWidget* Widget() const;
    WebKitWebView* View() const { return view; }
    CHtmlScript& Script() { return script; }
    bool IsDocumentBound() const { return documentBound; }
    // The page's title as the engine last reported it; it may arrive after the load has finished.
    const nstl::wstring& Title() const { return title; }

    // Writes a PNG of the visible page and reports whether it could.
    void SaveSnapshot(const std::string& pngPath, std::function<void(bool)> done);

    // Delivers what the page has sent so far. The host runs this on its own after each engine signal;
    // calls into the page run it before they report completion.
    void DeliverPageMessages();

private:
    struct Inbound {
        bool isLink = false;
        bool fromFrame = false;
        page_host::PageCommand command;
        std::string link;
        bool inIE = false;
    };

    void Queue(Inbound item);
    void Deliver(const Inbound& item);
    void Disconnect();

    static int OnDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
    static void OnLoadChanged(WebKitWebView*, int event, void* self);
    static int OnLoadFailed(WebKitWebView*, int event, char* uri, void* error, void* self);
    static void OnTitleChanged(WebKitWebView*, void* spec, void* self);
    static void OnPageMessage(WebKitUserContentManager*, void* result, void* self);
    static void OnFrameMessage(WebKitUserContentManager*, void* result, void* self);
    void TakeMessage(void* result, bool fromFrame);
    static int OnScriptDialog(WebKitWebView*, void* dialog, void* self);
    static int OnContextMenu(WebKitWebView*, void* menu, void* event, void* hit, void* self);
    static int OnButtonPress(GtkWidget*, void* event, void* self);
    static int OnDrainIdle(void* self);

    CHtml_Host_Handlers* host = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    page_host::DragRect drag;
    bool documentBound = false;
    nstl::wstring title;
    CHtmlScript script;
    std::deque<Inbound> inbound;
    unsigned drainSource = 0;
    bool delivering = false;
    std::shared_ptr<bool> alive;
};
