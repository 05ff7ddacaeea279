// The main window in the real page host, under a display: the handshake with the carried page, the
// host commands, the hand-over line and the window a second launcher brings back.

#include "launcher/shell/HTMLViewer.h"

#include "launcher/resources/PageArchive.h"
#include "launcher/shell/LauncherApp.h"
#include "launcher/shell/MainState.h"
#include "launcher/shell/VfsProtocol.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/gui/GuiTestDriver.h"
#include "support/TempDir.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using gui_test::InitGui;
using gui_test::RunUntil;

// The list is a function static because the terminate hook set in SetUpTestSuite captures nothing
// and still has to reach it. Each call of the hook adds its restart flag, and SetUp empties the
// list, so a test sees its own calls.
std::vector<bool>& Terminations() {
    static std::vector<bool> restarts;
    return restarts;
}

// Answers kOk at once in place of a real box, so a modal message can't hold up the test, and keeps
// what was asked for later checks.
class RecordingBox : public IMessageBox {
public:
    int Show(const nstl::wstring& text, const nstl::wstring& caption, unsigned style) override {
        // Copied by pointer and length into standard strings, which stay valid after the call and
        // compare directly with u"" literals.
        shown.push_back({std::u16string(text.c_str(), text.size()),
                         std::u16string(caption.c_str(), caption.size()), style});
        return MessageBoxAnswer::kOk;
    }
    struct Shown {
        std::u16string text;
        std::u16string caption;
        unsigned style;
    };
    std::vector<Shown> shown;
};

class HTMLViewerTest : public ::testing::Test {
protected:
    // One folder serves the whole suite: the protocol is registered once with its path, so the
    // pages below it have to outlive the single tests.
    static testing_support::TempDir& Folder() {
        static testing_support::TempDir folder;
        return folder;
    }

    static void SetUpTestSuite() {
        // Returning here skips nothing by itself. SetUp asks InitGui again for each test and skips
        // it there.
        if (!InitGui()) {
            return;
        }
        // A page beside the carried ones that never answers "AppReady".
        Folder().write("bin/Resources/Launcher/res/Silent.htm",
                       "<html><body><script>function MessageProc(e){}</script></body></html>");
        // A page that takes its time over "AppReady" before it answers.
        Folder().write("bin/Resources/Launcher/res/SlowReady.htm",
                       "<html><body><script>function MessageProc(e){ if (e != 'AppReady') return;"
                       " var start = Date.now(); while (Date.now() - start < 400) {}"
                       " window.launcherHost.postMessage('app:666'); }</script></body></html>");
        LoadPageArchive(Resources::PageArchive());
        RegisterVfsProtocol(nstl::string((Folder().path().string() + "/bin/Resources/").c_str()),
                            nstl::wstring(u"LauncherResources.pak"), PageArchiveBlock());
        // The hook records and returns where the process would otherwise end, which lets a test
        // look at the viewer afterwards.
        HTMLViewer::SetTerminateProcess(
            [](bool restart, const AppParams*) { Terminations().push_back(restart); });
    }

    void SetUp() override {
        // A skip leaves SetUp early, but TearDown still runs. It copes because it only sets the
        // shared pointers to null.
        if (!InitGui()) {
            GTEST_SKIP() << "no display";
        }
        Terminations().clear();
        // The process id in the name keeps test runs side by side from taking each other's lock.
        // SecondLauncherBringsTheWindowBack builds the same name, so the two have to change
        // together.
        lock = SingleInstance::AcquireLock("Global\\LauncherViewerTest-" + std::to_string(::getpid()),
                                           [](unsigned) {});
        SingleInstance::SetHeldLock(lock.get());
        params = new AppParams;
        SetAppParams(params);
    }

    // The fixture's members are destroyed after this, so the shared pointers are cleared while the
    // lock and the parameters still exist.
    void TearDown() override {
        SingleInstance::SetHeldLock(nullptr);
        SetAppParams(nullptr);
    }

    // Returns without waiting for the page, so a test can act before the handshake is over. The
    // viewer keeps the address of the fixture's line, where a hand-over is written.
    std::unique_ptr<HTMLViewer> Open(const char16_t* url = LauncherApp::kMainPageUrl) {
        auto viewer =
            std::make_unique<HTMLViewer>(&line, nstl::wstring(url), params.Get(), nstl::wstring(), nullptr);
        EXPECT_TRUE(viewer->OnInitDialog());
        viewer->Show();
        return viewer;
    }

    std::unique_ptr<HTMLViewer> OpenReady() {
        auto viewer = Open();
        // A dialog that ends early also stops the wait. The check below then reports the page that
        // did not become ready, with no need to run out the time limit.
        EXPECT_TRUE(RunUntil([&] { return viewer->IsPageReady() || viewer->IsEnded(); }));
        EXPECT_TRUE(viewer->IsPageReady());
        EXPECT_TRUE(viewer->GetMainState());
        return viewer;
    }

    std::unique_ptr<platform::NamedMutex> lock;
    Strong<AppParams> params;
    nstl::wstring line;
};

TEST_F(HTMLViewerTest, CarriedPageAnswersTheHandshake) {
    auto viewer = OpenReady();
    EXPECT_FALSE(viewer->IsEnded());
    EXPECT_TRUE(viewer->IsCaptionless()) << "the drag strip takes the caption away";
    // GTK gives the title back as UTF-8, so the expected text is spelled out in bytes.
    EXPECT_EQ(std::string(gtk_window_get_title(viewer->Window())),
              "\xD0\xA2\xD0\xB0\xD0\xBB\xD0\xB2\xD0\xBE\xD1\x80"
              "\xD1\x8B \xD0\x9E\xD0\xBD\xD0\xBB\xD0\xB0\xD0\xB9"
              "\xD0\xBD");
}

TEST_F(HTMLViewerTest, SilentPageEndsTheDialog) {
    auto viewer = Open(u"vfs://Launcher/res/Silent.htm");
    ASSERT_TRUE(RunUntil([&] { return viewer->IsEnded(); }));
    EXPECT_FALSE(viewer->IsPageReady());
    // The result tells the two endings apart: Ok for a page that did not answer, Cancel for an
    // exit or a hand-over.
    EXPECT_EQ(viewer->Result(), kDialogResultOk);
    EXPECT_FALSE(viewer->GetMainState());
}

TEST_F(HTMLViewerTest, ExitEndsInOrder) {
    auto viewer = OpenReady();
    // The window's close arrives as the exit command with no text.
    viewer->OnCommand(PageCommand::kExit, nullptr);
    EXPECT_TRUE(viewer->IsEnded());
    EXPECT_EQ(viewer->Result(), kDialogResultCancel);
    EXPECT_FALSE(viewer->GetMainState()) << "the state tree is torn down";
    // With the dialog flag unset, an exit ends the dialog and leaves the process alone. The table
    // of terminate cases covers an exit with the flag set.
    EXPECT_TRUE(Terminations().empty());
}

// The page's answer to "AppReady" comes while the main loop goes on: a window close in that time is
// carried out as an exit once the page has answered, not taken for a page that never ran.
TEST_F(HTMLViewerTest, CloseDuringTheHandshakeWaitsForThePagesAnswer) {
    auto viewer = Open(u"vfs://Launcher/res/SlowReady.htm");
    // SlowReady.htm spins for 400 ms before it posts its answer. The document is loaded by then
    // but the page is not ready, and the close has to fall into that gap.
    ASSERT_TRUE(RunUntil([&] { return viewer->DocumentReady() || viewer->IsEnded(); }));
    ASSERT_FALSE(viewer->IsPageReady());
    gtk_window_close(viewer->Window());
    ASSERT_TRUE(RunUntil([&] { return viewer->IsEnded(); }));
    EXPECT_TRUE(viewer->IsPageReady());
    // Had the close been taken for a silent page, the result would be Ok, as in
    // SilentPageEndsTheDialog.
    EXPECT_EQ(viewer->Result(), kDialogResultCancel);
    EXPECT_FALSE(viewer->GetMainState());
}

TEST_F(HTMLViewerTest, TerminateEndsTheProcessRestartingOnlyWhenAsked) {
    // The expected list holds one restart flag. "true" in any letter case and "1" ask for a
    // restart; "false", a blank or no text do not. An exit reaches the hook only with
    // exitTerminates set, and then without a restart.
    struct Case {
        int command;
        const char16_t* text;
        bool exitTerminates;
        std::vector<bool> terminations;
    } cases[] = {
        {PageCommand::kTerminate, u"true", false, {true}},
        {PageCommand::kTerminate, u"TRUE", false, {true}},
        {PageCommand::kTerminate, u"1", false, {true}},
        {PageCommand::kTerminate, u"false", false, {false}},
        {PageCommand::kTerminate, u" ", false, {false}},
        {PageCommand::kTerminate, nullptr, false, {false}},
        {PageCommand::kExit, u" ", true, {false}},
        {PageCommand::kExit, nullptr, true, {false}},
    };
    // One viewer can serve all the cases because the recorded termination leaves it running and
    // its state whole.
    auto viewer = OpenReady();
    for (const Case& c : cases) {
        Terminations().clear();
        viewer->SetDialogFlag(c.exitTerminates);
        // The string has to live through the call, since OnCommand takes its address. A case
        // without text passes a null pointer, not an empty string.
        const nstl::wstring text(c.text ? c.text : u"");
        viewer->OnCommand(c.command, c.text ? &text : nullptr);
        EXPECT_EQ(Terminations(), c.terminations) << c.command;
        EXPECT_FALSE(viewer->IsEnded()) << "the process would have ended at once";
        EXPECT_TRUE(viewer->GetMainState()) << "nothing is torn down";
    }
    viewer->SetDialogFlag(false);
}

TEST_F(HTMLViewerTest, HandedOverJobReachesTheStartUp) {
    auto viewer = OpenReady();
    viewer->EndWithCommand(nstl::wstring(u"../Patches/patching.cmd"));
    EXPECT_TRUE(viewer->IsEnded());
    EXPECT_EQ(viewer->Result(), kDialogResultCancel);
    // EndWithCommand wrote into the string whose address Open gave to the viewer; this is how the
    // job gets out of the dialog.
    EXPECT_EQ(line, nstl::wstring(u"../Patches/patching.cmd"));
    EXPECT_FALSE(viewer->GetMainState());
}

TEST_F(HTMLViewerTest, CommandsBeforeThePageIsReadyAreDropped) {
    auto viewer = Open();
    const nstl::wstring text(u"rus");
    // The main loop has not run since Open, so the page can't have answered yet and the command is
    // refused.
    EXPECT_FALSE(viewer->OnCommand(100, &text));
    EXPECT_FALSE(viewer->GetMainState());
    // The dropped command must not disturb the handshake, which still completes.
    ASSERT_TRUE(RunUntil([&] { return viewer->IsPageReady(); }));
}

TEST_F(HTMLViewerTest, SecondLauncherBringsTheWindowBack) {
    auto viewer = OpenReady();
    GtkWidget* window = GTK_WIDGET(viewer->Window());
    gtk_widget_hide(window);
    ASSERT_FALSE(gtk_widget_get_visible(window));
    // The request runs on a second thread because this one has to keep the main loop going for the
    // window to be shown.
    auto asked =
        std::async(std::launch::async, [name = "Global\\LauncherViewerTest-" + std::to_string(::getpid())] {
            return SingleInstance::ShowRunningWindow(name);
        });
    // A wait of zero only polls the future, so the main loop isn't blocked between looks.
    ASSERT_TRUE(
        RunUntil([&] { return asked.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(asked.get());
    EXPECT_TRUE(gtk_widget_get_visible(window));
}

TEST_F(HTMLViewerTest, VersionTitleTakesTheVersionAsText) {
    // The percent signs would be taken for conversions if the version were used as a format; they
    // have to come out unchanged.
    const nstl::wstring title = VersionTitle(nstl::wstring(u"1.2.%s.%n"));
    EXPECT_EQ(std::u16string(title.c_str(), title.size()), u"Талворы Онлайн (1.2.%s.%n)");
}

TEST_F(HTMLViewerTest, PageThatNeverAnswersShowsTheScriptFailureMessage) {
    // The main page of another launcher folder takes the place of the carried one.
    testing_support::TempDir other;
    other.write("bin/Resources/Launcher/res/launcher.htm",
                "<html><body><script>function MessageProc(e){}</script></body></html>");
    RegisterVfsProtocol(nstl::string((other.path().string() + "/bin/Resources/").c_str()),
                        nstl::wstring(u"LauncherResources.pak"), PageArchiveBlock());
    auto box = std::make_shared<RecordingBox>();
    SetMessageBox(box);
    // The current folder belongs to the whole process. It is put back before the temporary folder
    // is removed and before later tests run.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(other / "bin");
    nstl::wstring handOver;
    {
        // The inner block destroys the application before the folder, the message box and the
        // protocol are put back.
        LauncherApp app(Resources::PageArchive());
        handOver = app.RunMainDialog(*params);
    }
    std::filesystem::current_path(previous);
    SetMessageBox(nullptr);
    // Later tests load their pages from the suite's folder again. This stands before the ASSERT
    // below, which could leave the test early and skip it.
    RegisterVfsProtocol(nstl::string((Folder().path().string() + "/bin/Resources/").c_str()),
                        nstl::wstring(u"LauncherResources.pak"), PageArchiveBlock());
    EXPECT_TRUE(handOver.empty());
    ASSERT_EQ(box->shown.size(), 1u);
    const nstl::wstring expected = LoadResString(StringId::kPageFailedMessage);
    EXPECT_EQ(box->shown[0].text, std::u16string(expected.c_str(), expected.size()));
    EXPECT_EQ(box->shown[0].caption, u"Launcher.exe");
    EXPECT_EQ(box->shown[0].style, MessageBoxStyle::kIconError);
}

} // namespace
