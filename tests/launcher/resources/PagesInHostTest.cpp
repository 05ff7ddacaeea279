// The carried pages in the real page host: the handshake, events in and commands out through the
// engine's own bridge, under a display.

#include "ArchiveEntries.h"
#include "launcher/resources/PageArchive.h"
#include "platform/gui/GuiTestDriver.h"
#include "platform/gui/HtmlDialog.h"
#include "platform/gui/VfsScheme.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using gui_test::InitGui;
using gui_test::RunUntil;

// Answers page requests from memory: the archive's entries are put into a map once, at
// construction, and a path matches only when it is spelled exactly like its key.
class ArchiveResolver : public page_host::IVfsResolver {
public:
    ArchiveResolver() : files(archive_test::AllEntries(Resources::PageArchive())) {}

    // An unknown path returns false and leaves `content` as it was, so the result has to be
    // checked before the text is used.
    bool Read(const std::string& path, std::string& content) override {
        const auto it = files.find(path);
        if (it == files.end()) {
            return false;
        }
        content = it->second;
        return true;
    }

    std::map<std::string, std::string> files;
};

using Command = std::pair<int, std::u16string>;

// Answers like the launcher's dialogs: "AppReady" once the page has loaded, and the handshake holds
// when 666 has arrived by the time that call completes.
class PageDialog : public CHtmlDialog {
public:
    using CHtmlDialog::CHtmlDialog;

    // A null text is stored as an empty string, which keeps it apart from the single blank that
    // the tests expect from the pages. `pageReady` latches: once 666 has come, later commands do
    // not clear it.
    bool OnCommand(int id, const nstl::wstring* text) override {
        commands.emplace_back(id, text ? std::u16string(text->c_str(), text->size()) : std::u16string());
        pageReady = pageReady || id == 666;
        return false;
    }

    // The callback ignores the call's own success flag and samples `pageReady` at that moment, so
    // a 666 that comes later still leaves `handshakePassed` false. It captures `this`, so the
    // dialog has to outlive the call.
    void OnDocumentReady() override {
        CHtmlDialog::OnDocumentReady();
        Browser().Script().CallMessageProc(nstl::wstring(u"AppReady"), [this](bool) {
            handshakeChecked = true;
            handshakePassed = pageReady;
        });
    }

    // Returns before the page has handled the event. Each completed call raises exactly one of the
    // two counters, so a test that waits for their sum also stops waiting when a call fails.
    void Send(const char16_t* event, std::vector<const char16_t*> data = {}) {
        nstl::vector<nstl::wstring> strings;
        for (const char16_t* text : data) {
            strings.push_back(nstl::wstring(text));
        }
        Browser().Script().CallMessageProc(nstl::wstring(event), strings, [this](bool ok) {
            delivered += ok ? 1 : 0;
            failed += ok ? 0 : 1;
        });
    }

    std::vector<Command> commands;
    bool pageReady = false;
    bool handshakeChecked = false;
    bool handshakePassed = false;
    int delivered = 0;
    int failed = 0;
};

class PagesInHostTest : public ::testing::Test {
protected:
    // The scheme is registered once for the suite, before a test opens its first page, and only
    // when the GUI could be started.
    static void SetUpTestSuite() {
        if (InitGui()) {
            page_host::RegisterVfsScheme(std::make_shared<ArchiveResolver>());
        }
    }

    void SetUp() override {
        if (!InitGui()) {
            GTEST_SKIP() << "no display";
        }
    }

    // The page is still loading when this returns, so callers wait for `handshakeChecked` first.
    // The check is an EXPECT because the ASSERT macros cannot be used in a function that returns a
    // value.
    std::unique_ptr<PageDialog> Open(const std::u16string& page, int width, int height) {
        const std::u16string url = u"vfs://Launcher/res/" + page;
        auto dialog = std::make_unique<PageDialog>(nstl::wstring(url.c_str()), nstl::wstring(), nullptr);
        EXPECT_TRUE(dialog->InitDialog({}));
        dialog->SetClientSize(width, height);
        dialog->Show();
        return dialog;
    }
};

TEST_F(PagesInHostTest, MainPageAnswersTheHandshakeAndRunsTheStartRoad) {
    auto dialog = Open(u"launcher.htm", 748, 589);
    ASSERT_TRUE(RunUntil([&] { return dialog->handshakeChecked; }));
    EXPECT_TRUE(dialog->handshakePassed);
    EXPECT_EQ(dialog->commands, (std::vector<Command>{{1010, u" "}, {666, u" "}}));

    // Drops the handshake's commands so that the list below holds only what the three events
    // caused.
    dialog->commands.clear();
    dialog->Send(u"GlobalOverride.OnSuccess", {u"0", u"0"});
    dialog->Send(u"Locale.OnLoad", {u"ENG"});
    dialog->Send(u"Launcher.SetLogin", {u"\u0418\u0433\u0440\u043e\u043a:1@x"});
    ASSERT_TRUE(RunUntil([&] { return dialog->delivered + dialog->failed == 3; }));
    EXPECT_EQ(dialog->failed, 0);
    // A finished call does not prove that its commands have arrived, hence the second wait; the
    // exact comparison then also catches a surplus command already recorded.
    ASSERT_TRUE(RunUntil([&] { return dialog->commands.size() >= 4; }));
    const std::vector<Command> expected{{10, u" "}, {11, u"|"}, {20, u"false"}, {100, u"rus"}};
    EXPECT_EQ(dialog->commands, expected);

    // Texts with letters outside ASCII and the separators of the play command leave the page whole.
    dialog->commands.clear();
    bool sent = false;
    dialog->Browser().Script().CallFunction(
        nstl::wstring(u"appCommand"),
        nstl::vector<nstl::wstring>{nstl::wstring(u"700"),
                                    nstl::wstring(u"\u0418\u0433\u0440\u043e\u043a:1@x<=>p%20w")},
        [&](bool ok) { sent = ok; });
    ASSERT_TRUE(RunUntil([&] { return sent && !dialog->commands.empty(); }));
    EXPECT_EQ(dialog->commands[0], (Command{700, u"\u0418\u0433\u0440\u043e\u043a:1@x<=>p%20w"}));

    dialog->Send(u"Game.OnStartError", {u"-7"});
    // The counters were not reset: three events came before, and the `appCommand` call reports to
    // `sent` instead, so this event is the fourth.
    ASSERT_TRUE(RunUntil([&] { return dialog->delivered == 4; }));
    EXPECT_EQ(dialog->failed, 0);
}

TEST_F(PagesInHostTest, FirewallPagesAskForTheirLocaleAtTheSecondReady) {
    for (const char16_t* page : {u"Firewall.htm", u"FirewallPost.htm"}) {
        // A new dialog for each page starts with zero counters and no commands, so the sum of 1
        // below belongs to this page alone.
        auto dialog = Open(page, 640, 285);
        ASSERT_TRUE(RunUntil([&] { return dialog->handshakeChecked; }));
        EXPECT_TRUE(dialog->handshakePassed);
        EXPECT_EQ(dialog->commands, (std::vector<Command>{{10, u" "}, {666, u" "}}));
        dialog->Send(u"FWLocale.OnLoad", {u"eng"});
        ASSERT_TRUE(RunUntil([&] { return dialog->delivered + dialog->failed == 1; }));
        EXPECT_EQ(dialog->failed, 0);
    }
}

} // namespace
