#pragma once

// The host operations a concrete dialog overrides (the main dialog, the firewall dialog). Each
// default is what the launcher's dialogs need unless they say otherwise.

#include "nstl/String.h"

#include <memory>
#include <string>

namespace page_host {
class ILinkOpener;
}

enum class ScriptMessageKind {
    Alert,   // one button
    Confirm, // OK and Cancel
};

class CHtml_Host_Handlers {
public:
    CHtml_Host_Handlers();
    virtual ~CHtml_Host_Handlers();
    CHtml_Host_Handlers(const CHtml_Host_Handlers&) = delete;
    CHtml_Host_Handlers& operator=(const CHtml_Host_Handlers&) = delete;

    // A script dialog of the page (alert, confirm): a message box with no owner, the page's text and
    // the caption "Caption". Returns true when the user accepted it.
    virtual bool ShowMessage(const nstl::wstring& text, ScriptMessageKind kind);

    // Whether the host showed its own context menu; false lets the engine show its menu.
    virtual bool ShowContextMenu() { return false; }

    // A link the page sends out ("OPEN_HREF:", "OPEN_HREF_IN_IE:"). Opens web and mail links with the
    // desktop's default handler (there is no second browser to prefer) and refuses every other scheme.
    // The answer is false, as the page never waits for it.
    virtual bool OpenLink(const nstl::wstring& url, bool inIE);
    // An allowed link that the desktop could not open: no program is set up for it. The player, who
    // clicked it, would otherwise see nothing happen.
    virtual void OnLinkNotOpened(const nstl::wstring& /*url*/) {}

    // A page command. `text` is null for the window's close command (1002). The answer true lets the
    // engine see the navigation too, which the host never does for "app:" texts, so it is ignored.
    virtual bool OnCommand(int id, const nstl::wstring* text);

    // The page's first document has loaded and its script can be called.
    virtual void OnDocumentReady() {}

    // Where links go; the desktop's handler unless a test puts another one in.
    void SetLinkOpener(std::shared_ptr<page_host::ILinkOpener> opener);

protected:
    std::shared_ptr<page_host::ILinkOpener> linkOpener;
};

// The caption of every script dialog.
inline constexpr const char16_t kScriptDialogCaption[] = u"Caption";
