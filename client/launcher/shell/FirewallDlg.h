#pragma once

// The firewall pages: "Firewall.htm" asks the player whether the launcher may add its rule,
// "FirewallPost.htm" explains why the rule could not be added. The page asks for its locale (10), the
// player agrees (77) or closes (1002); a page that never confirms that it runs (666 during "AppReady")
// ends the dialog as failed.

#include "launcher/shell/Firewall.h"
#include "nstl/String.h"
#include "platform/gui/HtmlDialog.h"

#include <memory>

class FirewallDlg final : public CHtmlDialog {
public:
    static constexpr char16_t kQuestionUrl[] = u"vfs://Launcher/res/Firewall.htm";
    static constexpr char16_t kExplanationUrl[] = u"vfs://Launcher/res/FirewallPost.htm";

    FirewallDlg(const nstl::wstring& url, const nstl::wstring& localeText, const nstl::wstring& dialogName,
                std::shared_ptr<page_host::IWindowPositionStore> positions);

    bool OnInitDialog();
    bool OnCommand(int id, const nstl::wstring* text) override;
    void OnDocumentReady() override;

    bool IsPost() const { return post; }
    bool IsPageReady() const { return pageReady; }

private:
    static int OnKeyPress(void* window, void* event, void* self);

    bool pageReady = false;
    nstl::wstring localeText;
    bool post = false;
};

// Shows a firewall page modally and gives its FirewallDialogResult.
int RunFirewallDialog(const nstl::wstring& url, const nstl::wstring& localeText,
                      const nstl::wstring& dialogName,
                      std::shared_ptr<page_host::IWindowPositionStore> positions);
