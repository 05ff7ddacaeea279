// The firewall pages in the real page host, under a display: the player's answer, a closed window
// and a page that never confirms that it runs.

#include "launcher/shell/FirewallDlg.h"

#include "launcher/resources/PageArchive.h"
#include "launcher/shell/VfsProtocol.h"
#include "platform/gui/GuiTestDriver.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using gui_test::InitGui;
using gui_test::RunUntil;

class FirewallDlgTest : public ::testing::Test {
protected:
    // A function-local static is created at first use and lives until the program ends, so the
    // folder registered with the protocol exists for every test of the suite.
    static testing_support::TempDir& Folder() {
        static testing_support::TempDir folder;
        return folder;
    }

    static void SetUpTestSuite() {
        if (!InitGui()) {
            return;
        }
        // A page of the resources folder beside the launcher that never answers "AppReady".
        Folder().write(
            "Resources/Launcher/res/Silent.htm",
            "<html><body style='background:#123'><script>function MessageProc(e){}</script></body></html>");
        // The archive is loaded first because its block is handed to the protocol in the next
        // statement.
        LoadPageArchive(Resources::PageArchive());
        RegisterVfsProtocol(nstl::string((Folder().path().string() + "/Resources/").c_str()),
                            nstl::wstring(u"LauncherResources.pak"), PageArchiveBlock());
    }

    void SetUp() override {
        if (!InitGui()) {
            GTEST_SKIP() << "no display";
        }
    }

    // Returns while the page is still loading; a test waits for `IsPageReady()` before it lets the
    // page send anything.
    std::unique_ptr<FirewallDlg> Open(const char16_t* url) {
        auto dialog = std::make_unique<FirewallDlg>(nstl::wstring(url), nstl::wstring(u"eng"),
                                                    nstl::wstring(), nullptr);
        EXPECT_TRUE(dialog->OnInitDialog());
        dialog->Show();
        return dialog;
    }

    // Sends a command the way the page's own buttons do.
    static void PageSends(FirewallDlg& dialog, const char16_t* command) {
        bool sent = false;
        dialog.Browser().Script().CallFunction(nstl::wstring(u"appCommand"),
                                               nstl::vector<nstl::wstring>{nstl::wstring(command)},
                                               [&](bool ok) { sent = ok; });
        // The command may close the dialog before the call reports back, so either event ends the
        // wait. A failing ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(RunUntil([&] { return sent || dialog.IsEnded(); }));
    }
};

TEST_F(FirewallDlgTest, PlayersAnswerEndsTheDialog) {
    struct Case {
        const char16_t* url;
        const char16_t* command;
        int result;
    } cases[] = {
        {FirewallDlg::kQuestionUrl, u"77", FirewallDialogResult::kOk},
        {FirewallDlg::kQuestionUrl, u"1002", FirewallDialogResult::kCancel},
        {FirewallDlg::kExplanationUrl, u"77", FirewallDialogResult::kOk},
        {FirewallDlg::kExplanationUrl, u"1002", FirewallDialogResult::kCancel},
    };
    for (const Case& c : cases) {
        auto dialog = Open(c.url);
        // The expected value comes from the address itself: a page counts as the later one when
        // its URL contains "Post".
        EXPECT_EQ(dialog->IsPost(), std::u16string_view(c.url).find(u"Post") != std::u16string_view::npos);
        ASSERT_TRUE(RunUntil([&] { return dialog->IsPageReady(); }));
        // The dialog must still be open here, or the result checked below would not come from the
        // player's command.
        EXPECT_FALSE(dialog->IsEnded()) << "the handshake holds";
        PageSends(*dialog, c.command);
        ASSERT_TRUE(RunUntil([&] { return dialog->IsEnded(); }));
        EXPECT_EQ(dialog->Result(), c.result);
    }
}

TEST_F(FirewallDlgTest, ClosingTheWindowIsNoConsent) {
    auto dialog = Open(FirewallDlg::kQuestionUrl);
    ASSERT_TRUE(RunUntil([&] { return dialog->IsPageReady(); }));
    // The command is passed straight to the dialog, not through the page, so the end can be
    // checked at once without waiting.
    dialog->OnCommand(CHtmlDialog::kCloseCommand, nullptr);
    EXPECT_TRUE(dialog->IsEnded());
    EXPECT_EQ(dialog->Result(), FirewallDialogResult::kCancel);
}

// The page does define `MessageProc`, so there is a function to call, but it does nothing and no
// confirmation follows. The dialog has to end by itself, with a result that differs from both the
// player's yes and the player's no.
TEST_F(FirewallDlgTest, SilentPageEndsAsFailedNotAsAgreed) {
    auto dialog = Open(u"vfs://Launcher/res/Silent.htm");
    ASSERT_TRUE(RunUntil([&] { return dialog->IsEnded(); }));
    EXPECT_FALSE(dialog->IsPageReady());
    EXPECT_EQ(dialog->Result(), FirewallDialogResult::kPageFailed);
}

} // namespace
