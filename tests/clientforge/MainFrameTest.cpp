// The window in this process on the test's display, with the player's answers, the started programs
// and the timers' ticks given by the test.

#include "clientforge/window/MainFrame.h"

#include "GeneratedClient.h"
#include "clientforge/resources/StringTable.h"
#include "clientforge/window/InstalledClient.h"
#include "platform/RegistryStore.h"
#include "support/TempDir.h"

#include <deque>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <thread>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/weakref.h>

namespace {

namespace fs = std::filesystem;
using namespace clientforge_testing;
using namespace ClientForge;

// Starts the toolkit once for the whole test process and ends it after the last test. The main
// loop is never run, so the tests deliver pending events and idle processing themselves.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Without a display `ready` stays false, and the fixture skips its tests instead of
        // failing.
        if (!std::getenv("DISPLAY"))
            return;
        // Static because the toolkit takes argc by reference and may keep the argument pointers
        // after this method returns.
        static int argc = 1;
        static char name[] = "test_clientforge_MainFrameTest";
        static char* argv[] = {name, nullptr};
        // The toolkit owns its application object and deletes it in its clean-up.
        wxApp::SetInstance(new wxApp());
        // CallOnInit runs only if the toolkit started, and both must succeed before any test may
        // create a window.
        ready = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    void TearDown() override {
        if (ready) {
            // OnExit has to come first, as the clean-up deletes the application object.
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
    static inline bool ready = false;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

struct Message {
    std::string text;
    std::string caption;
    long style;
};

struct Started {
    std::vector<std::string> argv;
    // Empty when the request sets no bound on the wait.
    std::optional<std::chrono::milliseconds> waitAtMost;
    std::string folder; // the held folder it was to run in; empty for none
};

// What the player answers and what the window asked for, kept by the test beyond the window's life.
struct Desk {
    // Answers are taken from the front, one for each dialog; an entry without a value stands for a
    // cancelled dialog.
    std::deque<std::optional<wxString>> folders;
    std::deque<int> answers;
    std::vector<std::string> folderPrompts;
    std::vector<Message> messages;
    std::vector<Started> started;
};

// Stands in for dialogs and program starts: it records each request on the desk and answers at
// once, so nothing blocks and no program runs. The window owns this object, while the desk is
// shared with the fixture and can be read after the window is gone.
class FakeServices : public IFrameServices {
public:
    explicit FakeServices(std::shared_ptr<Desk> desk) : desk_(std::move(desk)) {}
    std::optional<wxString> ChooseFolder(wxWindow*, const wxString& message, const wxString& start) override {
        desk_->folderPrompts.push_back(message.utf8_string() + "|" + start.utf8_string());
        // With no answer queued the dialog counts as cancelled.
        if (desk_->folders.empty())
            return std::nullopt;
        auto answer = desk_->folders.front();
        desk_->folders.pop_front();
        return answer;
    }
    int ShowMessage(wxWindow*, const wxString& message, const wxString& caption, long style) override {
        desk_->messages.push_back({message.utf8_string(), caption.utf8_string(), style});
        // With no answer queued the player agrees, so a test has to queue wxID_CANCEL to refuse a
        // question.
        if (desk_->answers.empty())
            return wxID_OK;
        const int answer = desk_->answers.front();
        desk_->answers.pop_front();
        return answer;
    }
    StartResult Start(const StartRequest& request) override {
        std::error_code error;
        // startIn is a descriptor number, which means nothing once it is closed, so it is turned
        // into a path now through /proc. A negative number means no folder, and a failed look-up
        // gives an empty string instead of an exception.
        desk_->started.push_back(
            {request.argv, request.waitAtMost,
             request.startIn < 0
                 ? std::string()
                 : fs::read_symlink("/proc/self/fd/" + std::to_string(request.startIn), error).string()});
        return StartResult::Started;
    }

private:
    std::shared_ptr<Desk> desk_;
};

std::string Text(int id) {
    return StringTable::Text(id).utf8_string();
}

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GuiEnvironment::ready)
            GTEST_SKIP() << "no display";
        // This test process's own registry; the window reads it where the launcher's store keeps it.
        ::setenv("LAUNCHER_REGISTRY_DIR", (dir / "registry").c_str(), 1);
        // The pointer is not deleted by the fixture: toolkit windows delete themselves, and the
        // weak reference turns null when that happens. The environment variable must be set before
        // this, so that the window never sees the player's real registry.
        frame = new wxMainFrame(StringTable::Text(192), std::make_unique<FakeServices>(desk), false);
        frame->SetClientSize(kClientWidth, kClientHeight);
        frame->Show();
    }
    void TearDown() override {
        // The reference is null if the test was skipped or the window already went away by itself.
        if (frame)
            frame->Destroy();
        // Destroy only puts a top-level window on the list of pending deletions; idle processing
        // deletes it, so it can't reach into the next test.
        if (GuiEnvironment::ready)
            wxTheApp->ProcessIdle();
    }

    void SetEntry(const char* name, const std::string& location) {
        platform::RegistryStore(dir / "registry")
            .SetString(platform::RegistryHive::CurrentUser,
                       std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name,
                       "InstallLocation", location);
    }

    // Calls the handler directly with an event from a timer that never runs, so the tests choose
    // the moment of each tick and don't wait.
    void StartupTick() {
        wxTimer timer;
        wxTimerEvent event(timer);
        frame->OnStartupTimer(event);
    }
    void EnableTick() {
        wxTimer timer;
        wxTimerEvent event(timer);
        frame->OnEnableTimer(event);
    }
    // Sends the event to the button's own handler, from where a command event travels up to the
    // frame as after a real click. The id must belong to an existing control.
    void Press(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(frame->FindWindow(id));
        frame->FindWindow(id)->GetEventHandler()->ProcessEvent(event);
    }
    wxTextCtrl* Field(int id) const { return wxDynamicCast(frame->FindWindow(id), wxTextCtrl); }
    wxButton* StartButton() const { return wxDynamicCast(frame->FindWindow(kStartButtonId), wxButton); }
    std::string Value(int id) const { return Field(id)->GetValue().utf8_string(); }

    // Hands the window the worker's events until the condition holds; the worker runs meanwhile.
    template <class Condition>
    void DeliverUntil(Condition condition) {
        while (!condition()) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::yield();
        }
    }
    // Lets the worker finish, then hands the window everything it queued.
    void FinishCopy() {
        if (const auto worker = frame->Worker())
            worker->Join();
        wxTheApp->ProcessPendingEvents();
    }

    // Goes through the browse button, so the window also derives the destination from the chosen
    // source, as it does for a player.
    void FillFields(const fs::path& client) {
        desk->folders.push_back(wxString::FromUTF8(client.string()));
        Press(kBrowseSourceId);
    }

    testing_support::TempDir dir;
    std::shared_ptr<Desk> desk = std::make_shared<Desk>();
    wxWeakRef<wxMainFrame> frame;
};

// What a registry entry points to: no entry, the existing folder, a folder that was never created,
// or the existing folder with a trailing separator.
enum class Where { None, Client, Gone, ClientWithSeparator };

struct StartupCase {
    const char* name;
    Where russian;
    Where english;
    // Queues the client's folder as the answer; false leaves the queue empty, which cancels the
    // dialog.
    bool dialogGivesClient; // when asked
    bool dialogAsked;
    bool filled;
    bool sourceWithSeparator;
};

class StartupLookup : public MainFrameTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupLookup, FillsTheFieldsFromTheRegistryOrTheDialog) {
    const StartupCase& c = GetParam();
    const fs::path client = dir / "Games" / "Talvor Online";
    fs::create_directories(client);
    const auto location = [&](Where where) -> std::optional<std::string> {
        switch (where) {
        case Where::Client:
            return client.string();
        case Where::ClientWithSeparator:
            return client.string() + "/";
        case Where::Gone:
            // This path is not created, so the entry exists but leads nowhere and the look-up has
            // to move on.
            return (dir / "Games" / "gone").string();
        case Where::None:
            break;
        }
        return std::nullopt;
    };
    // The first name has precedence over the second, and a case without an entry writes nothing at
    // all.
    if (const auto ru = location(c.russian))
        SetEntry(kUninstallNames[0], *ru);
    if (const auto en = location(c.english))
        SetEntry(kUninstallNames[1], *en);
    if (c.dialogGivesClient)
        desk->folders.push_back(wxString::FromUTF8(client.string()));

    StartupTick();
    if (c.dialogAsked) {
        ASSERT_EQ(desk->folderPrompts.size(), 1u);
        EXPECT_EQ(desk->folderPrompts[0], Text(193) + "|" + wxGetHomeDir().utf8_string());
    } else {
        EXPECT_TRUE(desk->folderPrompts.empty());
    }
    if (c.filled) {
        EXPECT_EQ(Value(kSourceFieldId), client.string() + (c.sourceWithSeparator ? "/" : ""));
        // The source keeps its separator but the destination drops it: both "Talvor Online" and
        // "Talvor Online/" give "Talvor Online" followed by text 195. Otherwise the suffix would
        // become a folder inside the client.
        EXPECT_EQ(Value(kDestinationFieldId), client.string() + Text(195));
    } else {
        EXPECT_EQ(Value(kSourceFieldId), "");
        EXPECT_EQ(Value(kDestinationFieldId), "");
    }
    // The button follows the fields only on this tick, so it has to come before the check.
    EnableTick();
    EXPECT_EQ(StartButton()->IsEnabled(), c.filled);
}

// The names are already valid for GoogleTest and need no conversion. In "first_entry_gone" the
// second entry fills the fields, while in "entries_gone_dialog" both fail and the dialog is asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupLookup,
    ::testing::Values(
        StartupCase{"russian_entry", Where::Client, Where::None, false, false, true, false},
        StartupCase{"russian_entry_first", Where::Client, Where::Gone, false, false, true, false},
        StartupCase{"first_entry_gone", Where::Gone, Where::Client, false, false, true, false},
        StartupCase{"no_entry_dialog", Where::None, Where::None, true, true, true, false},
        StartupCase{"entries_gone_dialog", Where::Gone, Where::Gone, true, true, true, false},
        StartupCase{"dialog_cancelled", Where::None, Where::None, false, true, false, false},
        StartupCase{"trailing_separator", Where::None, Where::ClientWithSeparator, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, TheFirstEnablingTickFocusesTheButtonAndAnEmptyDestinationDisablesIt) {
    EnableTick();
    EXPECT_FALSE(StartButton()->IsEnabled());
    // The folder does not exist; filled fields alone are enough to enable the button.
    FillFields(dir / "client");
    // Asks GTK for the focus inside this window, which is defined even when the window is not the
    // active one on the display.
    const auto focusOf = [this] { return gtk_window_get_focus(GTK_WINDOW(frame->GetHandle())); };
    EXPECT_NE(focusOf(), StartButton()->GetHandle());
    EnableTick();
    EXPECT_TRUE(StartButton()->IsEnabled());
    EXPECT_EQ(focusOf(), StartButton()->GetHandle());

    // Only the first enabling tick moves the focus.
    frame->FindWindow(kBrowseDestinationId)->SetFocus();
    EnableTick();
    EXPECT_NE(focusOf(), StartButton()->GetHandle());

    Field(kDestinationFieldId)->SetValue("");
    // Still enabled, because clearing the field changes nothing until the next tick.
    EXPECT_TRUE(StartButton()->IsEnabled());
    EnableTick();
    EXPECT_FALSE(StartButton()->IsEnabled());
}

TEST_F(MainFrameTest, ASuccessfulCopyOpensTheBinFolderStartsTheLauncherAndCloses) {
    const fs::path client = dir / "Talvor Online";
    WriteClient(client, 4096);
    FillFields(client);
    const fs::path copy = client.string() + Text(195);

    Press(kStartButtonId);
    // The checks up to the gauge hold even if the worker is already done, as its events stay
    // queued until FinishCopy delivers them.
    EXPECT_EQ(StartButton()->GetLabel().utf8_string(), "Отмена");
    EXPECT_FALSE(Field(kSourceFieldId)->IsEnabled());
    EXPECT_FALSE(Field(kDestinationFieldId)->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(kBrowseSourceId)->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(kBrowseDestinationId)->IsEnabled());
    EXPECT_NE(frame->FindWindow(kGaugeId), nullptr);

    FinishCopy();
    EXPECT_TRUE(desk->messages.empty());
    ASSERT_EQ(desk->started.size(), 2u);
    // The paths use the client's own spelling, "Bin" and "Launcher.EXE", not the lower case of the
    // lists. The order matters too: the folder is opened first with a bound on the wait, then the
    // launcher starts without one, in the copy's Bin folder.
    EXPECT_EQ(desk->started[0].argv, (std::vector<std::string>{kFolderOpener, (copy / "Bin").string()}));
    EXPECT_EQ(desk->started[0].waitAtMost, kOpenerBound);
    EXPECT_EQ(desk->started[1].argv, std::vector<std::string>{(copy / kClientLauncher).string()});
    EXPECT_EQ(desk->started[1].waitAtMost, std::nullopt);
    EXPECT_EQ(desk->started[1].folder, (copy / "Bin").string());
    ASSERT_TRUE(frame);
    // Closing only schedules the deletion, so the window still exists here and goes with the idle
    // processing below.
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame.get()));
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(frame);
}

TEST_F(MainFrameTest, CancellingTheQuestionShowsTheCancelTextAndKeepsTheFields) {
    const fs::path client = dir / "Talvor Online";
    // This file is on the include list but not on the critical one, so its absence leads to a
    // question instead of an error.
    WriteClient(client, 1024, {"Data/Types/Types.XML"});
    FillFields(client);
    // The first answer refuses the question, the second dismisses the message that follows.
    desk->answers = {wxID_CANCEL, wxID_OK};

    Press(kStartButtonId);
    // The second message is recorded while an event is being handled, and the condition is tested
    // again only after that handling has returned, so the window has finished resetting itself for
    // the checks below.
    DeliverUntil([this] { return desk->messages.size() >= 2; });
    EXPECT_EQ(desk->messages[0].caption, "Не найдены файлы клиента:");
    // The missing file is named by its lower-case pattern, not by the client's spelling
    // "Data/Types/Types.XML".
    EXPECT_EQ(desk->messages[0].text,
              "\\data\\types\\types.xml\n\n Файлы будут загружены из интернета во время игры.\n Продолжить?");
    EXPECT_EQ(desk->messages[1].text, Text(268));
    EXPECT_EQ(desk->messages[1].caption, Text(268));
    EXPECT_EQ(desk->messages[1].style, wxOK | wxICON_ERROR);

    EXPECT_EQ(frame->Worker(), nullptr);
    EXPECT_EQ(StartButton()->GetLabel().utf8_string(), "Запуск");
    EXPECT_TRUE(Field(kSourceFieldId)->IsEnabled());
    EXPECT_TRUE(Field(kDestinationFieldId)->IsEnabled());
    EXPECT_EQ(Value(kSourceFieldId), client.string());
    EXPECT_EQ(Value(kDestinationFieldId), client.string() + Text(195));
    EXPECT_EQ(frame->FindWindow(kGaugeId), nullptr);
    EXPECT_TRUE(desk->started.empty());
    // FilesBelow gives an empty map for a missing folder too, so this holds whether or not the
    // destination was created.
    EXPECT_TRUE(FilesBelow(client.string() + Text(195)).empty());
}

TEST_F(MainFrameTest, MissingCriticalFilesAreListedInTheError) {
    const fs::path client = dir / "Talvor Online";
    WriteClient(client, 1024, {"Bin/ZLIB1.dll"});
    FillFields(client);
    Press(kStartButtonId);
    // Joining works here because a missing critical file ends the copy without a question.
    FinishCopy();
    ASSERT_EQ(desk->messages.size(), 1u);
    EXPECT_EQ(desk->messages[0].text, "Не найдены критически важные файлы игры:\n\\bin\\zlib1.dll\n");
    EXPECT_EQ(desk->messages[0].caption, StringTable::ErrorText(13).utf8_string());
    EXPECT_EQ(StartButton()->GetLabel().utf8_string(), "Запуск");
}

TEST_F(MainFrameTest, ClosingDuringACopyEndsTheWorkerBeforeTheWindowGoes) {
    const fs::path client = dir / "Talvor Online";
    // The worker will wait for an answer to its question that the window never gets to show.
    WriteClient(client, 1024, {"Data/Types/Types.XML"});
    FillFields(client);
    Press(kStartButtonId);
    // Keeps the worker reachable for the checks after the window has closed.
    const auto worker = frame->Worker();
    ASSERT_NE(worker, nullptr);

    frame->Close(true);
    // Checked directly after Close, before any event is delivered: the close itself has to release
    // a worker waiting for an answer and see it end.
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_EQ(worker->ResultCode(), 12);
    // Whatever the worker queued for the window is handled now and must not bring up a message.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(frame);
    EXPECT_TRUE(desk->messages.empty());
    EXPECT_TRUE(desk->started.empty());
}

} // namespace
