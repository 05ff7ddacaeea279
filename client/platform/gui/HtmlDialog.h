#pragma once

// A window whose whole client area is one page: the base of the launcher's main dialog and of the
// firewall dialogs. It remembers where it was ("hPos", "vPos" under its name), can lose its caption
// and then be dragged by a strip of the page, and turns the window's close into the page command
// 1002 so that the page's host decides how to end.

#include "nstl/String.h"
#include "platform/gui/HtmlCtrl.h"
#include "platform/gui/HtmlHostHandlers.h"
#include "platform/gui/WindowPlacement.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GMainLoop GMainLoop;

class CHtmlDialog : public CHtml_Host_Handlers {
public:
    // The command the window's close becomes; the launcher's page-command table names it as well and
    // checks at compile time that the two agree.
    static constexpr int kCloseCommand = 1002;

    // `dialogName` is the key of the saved position (empty: not saved); `positions` may be null.
    CHtmlDialog(const nstl::wstring& url, const nstl::wstring& dialogName,
                std::shared_ptr<page_host::IWindowPositionStore> positions);
    ~CHtmlDialog() override;

    // Makes the window and its browser and starts loading the page. A non-empty drag strip takes the
    // caption and frame away. The saved position is used when it lies on a monitor.
    bool InitDialog(const page_host::DragRect& dragRect);

    // Makes the client area width x height; nothing unless both are positive.
    void SetClientSize(int width, int height);

    // Records the window's top-left corner; the window reports every move here.
    void TrackPosition(int x, int y);

    void SetTitle(const nstl::wstring& text);

    // Shows the window and runs the loop until `EndDialog`; returns the code given there.
    int RunModal();
    void Show();
    void EndDialog(int result);
    bool IsEnded() const { return ended; }
    int Result() const { return result; }

    GtkWindow* Window() const;
    CHtmlCtrl& Browser() { return browser; }
    bool DocumentReady() const { return documentReady; }
    int PosX() const { return posX; }
    int PosY() const { return posY; }

    bool OnCommand(int id, const nstl::wstring* text) override;
    void OnDocumentReady() override;

protected:
    CHtmlCtrl browser;
    bool documentReady = false;

private:
    static int OnDeleteEvent(GtkWidget*, void* event, void* self);
    static int OnConfigureEvent(GtkWidget*, void* event, void* self);
    static void OnViewAllocated(GtkWidget*, void* allocation, void* self);
    std::vector<page_host::MonitorArea> Monitors() const;

    nstl::wstring dialogName;
    nstl::wstring url;
    std::shared_ptr<page_host::IWindowPositionStore> positions;
    int posY = -1;
    int posX = -1;
    GtkWidget* window = nullptr;
    GMainLoop* loop = nullptr;
    bool ended = false;
    int result = 0;
    int clientWidth = 0;
    int clientHeight = 0;
};
