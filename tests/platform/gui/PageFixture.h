#pragma once

// A launcher-like dialog over pages held in memory, for the page host's tests under a display.

#include "GuiTestDriver.h"
#include "MemoryPositionStore.h"
#include "platform/gui/ExternalLink.h"
#include "platform/gui/HtmlDialog.h"
#include "platform/gui/VfsScheme.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace gui_test {

class MemoryResolver : public page_host::IVfsResolver {
public:
    bool Read(const std::string& path, std::string& content) override {
        requests.push_back(path);
        const auto it = files.find(path);
        if (it == files.end()) {
            return false;
        }
        content = it->second;
        return true;
    }
    std::map<std::string, std::string> files;
    std::vector<std::string> requests;
};

class RecordingOpener : public page_host::ILinkOpener {
public:
    bool Open(const std::string& url) override {
        opened.push_back(url);
        return answer;
    }
    std::vector<std::string> opened;
    // What the desktop answers: false when it has no program for the link.
    bool answer = true;
};

struct ReceivedCommand {
    int id;
    std::optional<std::u16string> text;
    bool operator==(const ReceivedCommand&) const = default;
};

inline void PrintTo(const ReceivedCommand& c, std::ostream* out) {
    *out << "{" << c.id << ", ";
    if (c.text) {
        for (char16_t u : *c.text) {
            if (u < 0x80) {
                *out << static_cast<char>(u);
            } else {
                *out << "\\u" << std::hex << static_cast<unsigned>(u) << std::dec;
            }
        }
    } else {
        *out << "null";
    }
    *out << "}";
}

inline std::u16string Str(const nstl::wstring& text) {
    return std::u16string(text.c_str(), text.size());
}

// Records what the page sends and answers the handshake the way the launcher's main dialog does: it
// sends "AppReady" when the page has loaded and, when that call completes, checks that the page
// answered with 666 meanwhile.
class TestDialog : public CHtmlDialog {
public:
    using CHtmlDialog::CHtmlDialog;

    bool OnCommand(int id, const nstl::wstring* text) override {
        commands.push_back({id, text ? std::optional<std::u16string>(Str(*text)) : std::nullopt});
        if (id == 666) {
            pageReady = true;
        }
        if (id == endCommand) {
            EndDialog(id);
        }
        return false;
    }

    void OnDocumentReady() override {
        CHtmlDialog::OnDocumentReady();
        if (sendAppReady) {
            Browser().Script().CallMessageProc(nstl::wstring(u"AppReady"), [this](bool) {
                handshakeChecked = true;
                handshakePassed = pageReady;
            });
        }
    }

    bool ShowMessage(const nstl::wstring& text, ScriptMessageKind kind) override {
        messages.push_back({Str(text), kind});
        return confirmAnswer;
    }

    void OnLinkNotOpened(const nstl::wstring& url) override { notOpened.push_back(Str(url)); }

    std::vector<ReceivedCommand> commands;
    std::vector<std::pair<std::u16string, ScriptMessageKind>> messages;
    std::vector<std::u16string> notOpened;
    bool confirmAnswer = true;
    bool sendAppReady = false;
    bool pageReady = false;
    bool handshakeChecked = false;
    bool handshakePassed = false;
    int endCommand = -1;
};

// The page side of the command protocol, as the launcher's pages use it.
inline constexpr const char kHostScript[] = R"JS(
function send(text) {
    if (!(window.launcherHost && window.launcherHost.postMessage(text))) {
        location.href = text;
    }
}
)JS";

class PageHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (InitGui()) {
            resolver() = std::make_shared<MemoryResolver>();
            page_host::RegisterVfsScheme(resolver());
        }
    }

    static std::shared_ptr<MemoryResolver>& resolver() {
        static std::shared_ptr<MemoryResolver> instance;
        return instance;
    }

    void SetUp() override {
        if (!InitGui()) {
            GTEST_SKIP() << "no display";
        }
        resolver()->files.clear();
        resolver()->requests.clear();
        resolver()->files["js/host.js"] = kHostScript;
        store = std::make_shared<testing_support::MemoryPositionStore>();
    }

    void AddPage(const std::string& path, const std::string& content) { resolver()->files[path] = content; }

    // A dialog on "vfs://Launcher/res/<page>", made and shown but not yet loaded.
    std::unique_ptr<TestDialog> Open(const std::string& page, const nstl::wstring& name = nstl::wstring(),
                                     page_host::DragRect drag = {}) {
        const std::string url = "vfs://Launcher/res/" + page;
        auto dialog = std::make_unique<TestDialog>(
            nstl::wstring(std::u16string(url.begin(), url.end()).c_str()), name, store);
        EXPECT_TRUE(dialog->InitDialog(drag));
        dialog->SetClientSize(400, 300);
        return dialog;
    }

    std::shared_ptr<testing_support::MemoryPositionStore> store;
};

} // namespace gui_test
