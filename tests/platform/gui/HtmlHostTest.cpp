/*
 * Runs small pages in a WebKitGTK view inside a test dialog and checks what passes between page
 * and host: commands out, events and calls in, links, script dialogs, snapshots and the window's
 * position. A test registers its pages, opens a dialog on page.htm, shows it and iterates the GTK
 * loop until the recorded commands, callbacks or captured reports reach the awaited state. Answers
 * need the loop to run, so a check that something is absent comes after a wait for something later
 * or related. Remote sites are played by other vfs hosts or by LoopbackPageServer.
 */
#include "LoopbackPageServer.h"
#include "PageFixture.h"
#include "platform/gui/GuiText.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cairo.h>
#include <cstring>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

using gui_test::PageHostTest;
using gui_test::ReceivedCommand;
using gui_test::RunUntil;

namespace {

// Pages that call send() begin with this head. The script's path is root-relative, which is what
// the first test's two lookups of host.js depend on.
const char kHead[] =
    "<html><head><meta charset=\"utf-8\"><title>Page</title><script src=\"/js/host.js\"></script></head>";

// Counts report texts containing the part, each text once however often the part occurs in it. The
// texts are fetched again on each call, so it can serve as a loop condition.
std::size_t CountReports(const testing_support::ReportCapture& reports, const std::string& part) {
    const auto texts = reports.texts();
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

// One command proves both scripts: without host.js the call to send would throw and nothing would
// arrive, and localValue exists only if local.js was found beside the page.
TEST_F(PageHostTest, PageLoadsFromTheResolverAndRootRelativeReferencesResolve) {
    AddPage("Launcher/res/page.htm",
            std::string(kHead) +
                "<body><script src=\"local.js\"></script>"
                "<script>send('app:5@' + typeof send + ',' + localValue);</script></body></html>");
    AddPage("Launcher/res/local.js", "var localValue = 'local';");
    auto dialog = Open("page.htm");
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return !dialog->commands.empty(); }));

    EXPECT_EQ(dialog->commands[0], (ReceivedCommand{5, u"function,local"}));
    ASSERT_TRUE(RunUntil([&] { return dialog->DocumentReady(); }));
    // The engine may report the title after the load has finished.
    EXPECT_TRUE(RunUntil([&] { return gui_test::Str(dialog->Browser().Title()) == u"Page"; }));
    // "/js/host.js" was asked for under the host first, then found without it.
    const auto& requests = resolver()->requests;
    EXPECT_NE(std::find(requests.begin(), requests.end(), "Launcher/js/host.js"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "js/host.js"), requests.end());
}

TEST_F(PageHostTest, CommandsArriveInOrderWithTheirText) {
    // The commands cover a missing text, a scheme in capitals, further colons and at signs inside
    // the text, non-Latin letters, an id that is no number, and a clicked link.
    AddPage("Launcher/res/page.htm",
            std::string(kHead) +
                "<body><a id=\"link\" href=\"app:300@from a link\">go</a><script>"
                "send('app:70'); send('APP:71@a:b@c');"
                "send('app:202@\u0422\u0430\u043b\u0432\u043e\u0440\u044b: %20x@y'); send('app:abc');"
                "document.getElementById('link').click();"
                "</script></body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->commands.size() >= 5; }));

    // The text begins after the first '@', so APP:71@a:b@c gives 71 with "a:b@c". Without an '@'
    // the text is a single space, and abc becomes id 0. A sent %20 stays as written.
    const std::vector<ReceivedCommand> expected{{70, u" "},
                                                {71, u"a:b@c"},
                                                {202, u"\u0422\u0430\u043b\u0432\u043e\u0440\u044b: %20x@y"},
                                                {0, u" "},
                                                {300, u"from a link"}};
    EXPECT_EQ(dialog->commands, expected);
}

TEST_F(PageHostTest, FramesMaySendOnlyTheFrameLoadAndTheChannelReservation) {
    testing_support::ReportCapture reports;
    // Another host is another origin, as a remote page in a frame is.
    AddPage("Launcher/res/page.htm",
            std::string(kHead) + "<body><iframe src=\"vfs://Remote/frame.htm\"></iframe></body></html>");
    // Access through top crosses origins, where the browser throws; the catch blocks let the
    // script go on to its last step, the navigation.
    AddPage("Remote/frame.htm", std::string(kHead) +
                                    "<body><script>"
                                    "send('app:1002'); send('app:12@1:100'); send('app:666');"
                                    "try { top.launcherHost.postMessage('app:1004'); } catch (e) {}"
                                    "try { top.document.dispatchEvent(new CustomEvent('launcher-command',"
                                    " { detail: 'app:1004', cancelable: true })); } catch (e) {}"
                                    "location.href = 'app:7835@via%20navigation';"
                                    "</script></body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    // The navigation is the last thing the frame does, so once 7835 is in, what the frame sent
    // earlier has been handled too.
    ASSERT_TRUE(RunUntil([&] {
        return std::any_of(dialog->commands.begin(), dialog->commands.end(),
                           [](const ReceivedCommand& c) { return c.id == 7835; });
    }));

    // The sent 12 keeps its text, while the navigated command has its %20 decoded to a space.
    const std::vector<ReceivedCommand> expected{{12, u"1:100"}, {7835, u"via navigation"}};
    EXPECT_EQ(dialog->commands, expected);
    // The two refusals are 1002 and 666. The attempts through top must add neither a command nor
    // another such report.
    EXPECT_EQ(CountReports(reports, "from a frame was refused"), 2u);
}

// The main page itself navigates here, yet is held to a frame's rights: 1002, which it may send
// through send(), is refused when it comes as a navigation.
TEST_F(PageHostTest, NavigatedCommandsOfThePageGetOnlyWhatAFrameMaySend) {
    testing_support::ReportCapture reports;
    AddPage("Launcher/res/page.htm",
            std::string(kHead) + "<body><script>location.href = 'app:1002';</script></body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    // The wait is for the refusal, because an empty command list would also be seen before the
    // page had run at all.
    ASSERT_TRUE(RunUntil([&] { return CountReports(reports, "from a frame was refused") == 1; }));
    EXPECT_TRUE(dialog->commands.empty());
    EXPECT_FALSE(dialog->IsEnded());
}

TEST_F(PageHostTest, MarkedLinksOpenOutsideAndFileLinksAreRefused) {
    testing_support::ReportCapture reports;
    auto opener = std::make_shared<gui_test::RecordingOpener>();
    // Two routes are tried: a link that asks for a new window, and a navigation of the page
    // itself. Both carry the OPEN_HREF: mark, but the second names a file.
    AddPage(
        "Launcher/res/page.htm",
        std::string(kHead) +
            "<body><a id=\"news\" target=\"_blank\" href=\"OPEN_HREF:http://a.example/news\">news</a><script>"
            "document.getElementById('news').click();"
            "location.href = 'OPEN_HREF:file:///etc/passwd';"
            "</script></body></html>");
    auto dialog = Open("page.htm");
    // A user's click may open a new window; the page's scripted click stands in for one.
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(dialog->Browser().View()), TRUE);
    // Set before the loop is run for this page, because its script follows both links as soon as
    // it loads.
    dialog->SetLinkOpener(opener);
    dialog->Show();
    // Both outcomes are awaited together, so the test does not depend on which of the two routes
    // finishes first.
    ASSERT_TRUE(
        RunUntil([&] { return !opener->opened.empty() && CountReports(reports, "Link refused") == 1; }));

    // The opener gets the address without its OPEN_HREF: mark, and gets the http link alone.
    EXPECT_EQ(opener->opened, std::vector<std::string>{"http://a.example/news"});
    EXPECT_TRUE(dialog->commands.empty());
    // The page itself stayed where it was.
    EXPECT_TRUE(dialog->DocumentReady());
    EXPECT_TRUE(dialog->notOpened.empty()) << "a refused link is no link the desktop failed to open";
}

TEST_F(PageHostTest, ALinkTheDesktopCannotOpenIsToldToTheDialog) {
    auto opener = std::make_shared<gui_test::RecordingOpener>();
    // Makes the recording opener report failure, though it still records the address it was given.
    opener->answer = false;
    AddPage("Launcher/res/page.htm", std::string(kHead) +
                                         "<body><script>location.href = 'OPEN_HREF:https://a.example/forum';"
                                         "</script></body></html>");
    auto dialog = Open("page.htm");
    dialog->SetLinkOpener(opener);
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return !dialog->notOpened.empty(); }));
    // The dialog is told the bare address as UTF-16, the opener had it as UTF-8; a refused link,
    // as in the test above, reaches neither.
    EXPECT_EQ(dialog->notOpened, std::vector<std::u16string>{u"https://a.example/forum"});
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://a.example/forum"});
}

TEST_F(PageHostTest, EventsSentBeforeTheLoadArriveInOrderAsArguments) {
    testing_support::ReportCapture reports;
    // Each function sends back its argument count and the arguments joined by '|', so a lost,
    // merged or split argument changes the command's text.
    AddPage("Launcher/res/page.htm",
            std::string(kHead) +
                "<body><script>"
                "function MessageProc(list) { send('app:300@' + list.length + '|' + list.join('|')); }"
                "function Spread() { send('app:301@' + arguments.length + '|' + "
                "Array.prototype.join.call(arguments, '|')); }"
                "</script></body></html>");
    auto dialog = Open("page.htm");
    CHtmlScript& script = dialog->Browser().Script();
    // Holds both kinds of quote, a closing script tag, a template placeholder and a trailing
    // backslash. Any of them could end or alter a script if the text were pasted into its source
    // unescaped.
    const nstl::wstring hostile(u"\"'</script>${x}\\");
    script.CallMessageProc(nstl::wstring(u"First"), {nstl::wstring(u"1"), nstl::wstring(u"0")});
    script.CallMessageProc(nstl::wstring(u"Second"));
    script.CallMessageProc(
        nstl::wstring(u"Third"),
        {hostile, nstl::wstring(u"\u0422\u0430\u043b\u0432\u043e\u0440\u044b \U0001F600")});
    script.CallFunction(nstl::wstring(u"Spread"), {nstl::wstring(u"x"), nstl::wstring(u"y")});
    // All four calls wait, three events and one function call, since the page has not been shown
    // or the loop run yet.
    EXPECT_EQ(script.PendingCount(), 4u);
    // Three reports for four waiting calls: the number matches the events, so the queued function
    // call is expected to add none.
    EXPECT_EQ(CountReports(reports, "HTML Script is not ready"), 3u);

    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->commands.size() >= 4; }));
    // An event reaches MessageProc as one list with its name in front, so First with 1 and 0 has
    // length 3. A function gets separate arguments without its name, so Spread counts 2.
    const std::vector<ReceivedCommand> expected{
        {300, u"3|First|1|0"},
        {300, u"1|Second"},
        {300, u"3|Third|\"'</script>${x}\\|\u0422\u0430\u043b\u0432\u043e\u0440\u044b \U0001F600"},
        {301, u"2|x|y"}};
    EXPECT_EQ(dialog->commands, expected);
    EXPECT_EQ(script.PendingCount(), 0u);
    EXPECT_TRUE(script.lastError().empty());
}

// One page variant of the handshake. A null messageProc leaves the page unregistered, while an
// empty one gives a page whose script defines nothing.
struct HandshakeCase {
    const char* name;
    const char* messageProc;
    bool passes;
};

class HandshakeTest : public PageHostTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, AnswerMustHaveArrivedWhenAppReadyCompletes) {
    if (GetParam().messageProc) {
        AddPage("Launcher/res/page.htm",
                std::string(kHead) + "<body><script>" + GetParam().messageProc + "</script></body></html>");
    }
    auto dialog = Open("page.htm");
    // Set before Show, so that it is in place by the time the document is ready for the event.
    dialog->sendAppReady = true;
    dialog->Show();
    // Waits for the check to have been made, not for it to pass; in the failing cases
    // handshakePassed would stay false and tell nothing about when to look.
    ASSERT_TRUE(RunUntil([&] { return dialog->handshakeChecked; }));
    EXPECT_EQ(dialog->handshakePassed, GetParam().passes);
}

// The cases part a function that runs without answering from one that does not exist, and a sent
// answer from a navigated one. The case name becomes part of the test's name, so it must be unique
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Pages, HandshakeTest,
    ::testing::Values(
        HandshakeCase{"Answers", "function MessageProc(l) { if (l[0] == 'AppReady') send('app:666'); }",
                      true},
        HandshakeCase{"AnswersAfterOtherCommands",
                      "function MessageProc(l) { send('app:10'); send('app:11@0|'); send('app:666'); }",
                      true},
        HandshakeCase{"NeverAnswers", "function MessageProc(l) { }", false},
        // A navigated answer cannot be told from a frame's, so it does not count.
        HandshakeCase{"AnswersByNavigating", "function MessageProc(l) { location.href = 'app:666'; }", false},
        HandshakeCase{"HasNoMessageProc", "", false},
        // A page missing from the archive still ends in a document, which cannot answer.
        HandshakeCase{"PageMissing", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageHostTest, ScriptErrorFillsLastError) {
    AddPage("Launcher/res/page.htm", std::string(kHead) +
                                         "<body><script>function Thrower() { throw new TypeError('boom'); }"
                                         "</script></body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->DocumentReady(); }));
    CHtmlScript& script = dialog->Browser().Script();

    // An empty optional means the callback has not run yet, which a plain bool could not tell from
    // a call that failed.
    std::optional<bool> missing;
    // This page defines no MessageProc, so the event has nothing to call and its callback must get
    // false.
    script.CallMessageProc(nstl::wstring(u"Ev"), [&](bool ok) { missing = ok; });
    ASSERT_TRUE(RunUntil([&] { return missing.has_value(); }));
    EXPECT_FALSE(*missing);
    const std::u16string first = gui_test::Str(script.lastError());
    // rfind with position 0 can match at the very start alone, so this checks the prefix without
    // searching the rest.
    EXPECT_EQ(first.rfind(u"Applicaion script error:\n", 0), 0u) << std::string(first.begin(), first.end());
    EXPECT_NE(first.find(u"Unknown name."), std::u16string::npos) << page_host::ToUtf8(first);

    std::optional<bool> thrown;
    // Here the function exists but throws, and the thrown message has to show up in lastError in
    // place of the earlier one.
    script.CallFunction(nstl::wstring(u"Thrower"), {}, [&](bool ok) { thrown = ok; });
    ASSERT_TRUE(RunUntil([&] { return thrown.has_value(); }));
    EXPECT_FALSE(*thrown);
    EXPECT_NE(gui_test::Str(script.lastError()).find(u"boom"), std::u16string::npos);
}

TEST_F(PageHostTest, ScriptDialogsGoToTheHost) {
    AddPage("Launcher/res/page.htm", std::string(kHead) +
                                         "<body><script>"
                                         "var answer = confirm('Sure?'); alert('Done');"
                                         "send('app:302@' + answer);</script></body></html>");
    auto dialog = Open("page.htm");
    // Set before the page runs, because confirm() holds the script until the host has answered.
    dialog->confirmAnswer = false;
    dialog->Show();
    // The command is sent after both dialogs have returned, so its arrival means that both
    // messages are recorded.
    ASSERT_TRUE(RunUntil([&] { return !dialog->commands.empty(); }));
    // An assertion that stops the test, since the lines below index into the list.
    ASSERT_EQ(dialog->messages.size(), 2u);
    EXPECT_EQ(dialog->messages[0], std::make_pair(std::u16string(u"Sure?"), ScriptMessageKind::Confirm));
    EXPECT_EQ(dialog->messages[1], std::make_pair(std::u16string(u"Done"), ScriptMessageKind::Alert));
    // The host's answer travels back into the page: confirm() returns false, and the page sends it
    // as text.
    EXPECT_EQ(dialog->commands[0], (ReceivedCommand{302, u"false"}));
}

TEST_F(PageHostTest, SnapshotShowsThePage) {
    // Two plain bands, red over blue, each 400 by 150, fill the 400 by 300 view exactly and meet
    // at y = 150.
    AddPage(
        "Launcher/res/page.htm",
        "<html><body style=\"margin:0\">"
        "<div style=\"position:absolute;left:0;top:0;width:400px;height:150px;background:#ff0000\"></div>"
        "<div style=\"position:absolute;left:0;top:150px;width:400px;height:150px;background:#0000ff\"></div>"
        "</body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->DocumentReady(); }));

    testing_support::TempDir folder;
    const std::string png = (folder / "page.png").string();
    std::optional<bool> written;
    dialog->Browser().SaveSnapshot(png, [&](bool ok) { written = ok; });
    ASSERT_TRUE(RunUntil([&] { return written.has_value(); }));
    // Stops here on failure, as there would be no file to read back.
    ASSERT_TRUE(*written);

    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 400);
    EXPECT_EQ(cairo_image_surface_get_height(image), 300);
    // Cairo asks for a flush before the pixels are read directly, so that pending drawing has
    // reached memory.
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // Cairo keeps these pixels as 32-bit words in native byte order, with red in bits 16 to 23.
    // Rows are a stride apart, which may exceed width times 4. The mask drops the top byte, so
    // opaque red 0xFFFF0000 compares as 0xFF0000. The copy avoids reading through a wrongly typed
    // pointer.
    const auto pixel = [&](int x, int y) {
        std::uint32_t value;
        std::memcpy(&value, data + y * stride + x * 4, 4);
        return value & 0x00FFFFFFu;
    };
    // The points keep 5 pixels clear of the outer edges and of the seam, as with y 145 and 155
    // around 150, so blending at a border cannot disturb them, yet a shifted or scaled picture
    // would.
    const struct {
        int x, y;
        std::uint32_t rgb;
    } points[] = {{5, 5, 0xFF0000},   {200, 75, 0xFF0000},  {395, 145, 0xFF0000},
                  {5, 155, 0x0000FF}, {200, 225, 0x0000FF}, {395, 295, 0x0000FF}};
    for (const auto& p : points) {
        EXPECT_EQ(pixel(p.x, p.y), p.rgb) << p.x << "," << p.y;
    }
    cairo_surface_destroy(image);
}

// The snapshot above is then drawn on the processor as well.
TEST_F(PageHostTest, ThePageIsDrawnWithoutGl) {
    AddPage("Launcher/res/page.htm", "<html><body></body></html>");
    auto dialog = Open("page.htm");
    // Read without showing the dialog, so the policy has to be in force as soon as Open returns.
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(dialog->Browser().Widget()));
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

TEST_F(PageHostTest, ClosingTheWindowAsksTheHostToExit) {
    AddPage("Launcher/res/page.htm", "<html><body></body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->DocumentReady(); }));
    // GTK delivers the delete event from the main loop, so the command arrives during the wait and
    // not inside this call.
    gtk_window_close(dialog->Window());
    ASSERT_TRUE(RunUntil([&] { return !dialog->commands.empty(); }));
    // The missing text tells this command from one sent by a page, which would carry at least a
    // single space.
    EXPECT_EQ(dialog->commands[0], (ReceivedCommand{1002, std::nullopt}));
    // Closing is a request: the window stays up until the host decides to end the dialog.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog->Window())));
}

TEST_F(PageHostTest, RunModalEndsWithTheCodeTheHostGives) {
    AddPage("Launcher/res/page.htm",
            std::string(kHead) + "<body><script>send('app:1002');</script></body></html>");
    auto dialog = Open("page.htm");
    // Names the command on which the test dialog ends itself; RunModal is then expected to return
    // that same number.
    dialog->endCommand = 1002;
    // A bound on the loop, should the page never send its command.
    const guint guard = g_timeout_add_seconds(
        30,
        [](gpointer d) -> gboolean {
            // The code -1 differs from 1002, so a page that stays silent fails the comparison
            // instead of hanging the program.
            static_cast<gui_test::TestDialog*>(d)->EndDialog(-1);
            return G_SOURCE_REMOVE;
        },
        dialog.get());
    EXPECT_EQ(dialog->RunModal(), 1002);
    g_source_remove(guard);
}

// A left press as the desktop would deliver it to the page's view, at view coordinates.
bool PressOn(GtkWidget* view, int x, int y) {
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // The event owns a reference to its window, which gdk_event_free drops. Without the extra
    // reference here the view's window would lose one it still needs.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = x;
    event->button.y_root = y;
    event->button.button = GDK_BUTTON_PRIMARY;
    // An event built by hand carries no device, so the seat's pointer is set as the source, as
    // with a real press.
    gdk_event_set_device(event,
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
    // True when some handler claimed the event. The page's own reaction comes later, while the
    // loop runs.
    const bool handled = gtk_widget_event(view, event);
    gdk_event_free(event);
    return handled;
}

// A left click as the desktop would deliver it: a press and a release at view coordinates.
void ClickOn(GtkWidget* view, int x, int y) {
    // Press and release are separate events, each with its own window reference, because freeing
    // an event releases the one it holds.
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = x;
        event->button.y_root = y;
        event->button.button = GDK_BUTTON_PRIMARY;
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
        gtk_widget_event(view, event);
        gdk_event_free(event);
    }
}

// Looks at any position in the list, for waits where the order of several senders is not fixed.
bool HasCommand(const gui_test::TestDialog& dialog, int id) {
    return std::any_of(dialog.commands.begin(), dialog.commands.end(),
                       [id](const ReceivedCommand& c) { return c.id == id; });
}

// A remote page in one of the page's frames, with a link to another remote page for the whole window:
// the user's click must not put that page in the main frame, where it would hold the whole command set
// and receive the host's events.
TEST_F(PageHostTest, ARemoteFrameCannotReplaceThePageNorSendItsCommands) {
    testing_support::ReportCapture reports;
    gui_test::LoopbackPageServer site;
    // Without a listening server the addresses built below would carry port 0, so the test ends
    // here.
    ASSERT_TRUE(site.IsListening());
    // Should this page ever run in the main frame, its 10002 would show up among the commands or
    // the refusals.
    site.Serve("/top.htm", "<html><body><script>"
                           "window.launcherHost.postMessage('app:10002@false');"
                           "</script></body></html>");
    // The link fills the whole 400 by 300 frame, so a click at its centre must hit it. Of the
    // three messages posted, 1002 and 10002 are to be refused and 7835 let through.
    site.Serve("/frame.htm", "<html><body style=\"margin:0\">"
                             "<a target=\"_top\" href=\"" +
                                 site.Url("/top.htm") +
                                 "\" style=\"display:block;width:400px;height:300px\">news</a><script>"
                                 "window.launcherHost.postMessage('app:1002');"
                                 "window.launcherHost.postMessage('app:10002@false');"
                                 "window.launcherHost.postMessage('app:7835@news');"
                                 "</script></body></html>");
    AddPage("Launcher/res/page.htm",
            std::string(kHead) + "<body style=\"margin:0\"><iframe src=\"" + site.Url("/frame.htm") +
                "\" style=\"position:absolute;left:0;top:0;width:400px;height:300px;border:0\"></iframe>"
                "<script>function MessageProc(list) { send('app:301@' + list.join('|')); }</script>"
                "</body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    // 7835 is the frame's last message, so both refusals are counted by then. The view must also
    // be mapped, since the click needs its window.
    ASSERT_TRUE(RunUntil([&] {
        return dialog->DocumentReady() && HasCommand(*dialog, 7835) &&
               gtk_widget_get_mapped(dialog->Browser().Widget());
    }));
    EXPECT_EQ(CountReports(reports, "from a frame was refused"), 2u);

    ClickOn(dialog->Browser().Widget(), 200, 150);
    ASSERT_TRUE(RunUntil([&] { return CountReports(reports, "may not replace the launcher's page") == 1; }));
    // The request reached the site, which shows that the click did start the navigation; what was
    // stopped is the replacement of the page.
    const auto requests = site.Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/top.htm"), requests.end())
        << "the click asked for the page";

    // The launcher's page is still the one in the main frame, and still the one the host talks to.
    dialog->Browser().Script().CallMessageProc(nstl::wstring(u"Still"), {nstl::wstring(u"here")});
    ASSERT_TRUE(RunUntil([&] { return HasCommand(*dialog, 301); }));
    // The event's answer proves that the original page's MessageProc still runs, and the exact
    // list leaves no room for a command from top.htm.
    const std::vector<ReceivedCommand> expected{{7835, u"news"}, {301, u"Still|here"}};
    EXPECT_EQ(dialog->commands, expected);
    EXPECT_STREQ(webkit_web_view_get_uri(dialog->Browser().View()), "vfs://Launcher/res/page.htm");
    EXPECT_FALSE(dialog->IsEnded());
}

// The whole command set follows the document's origin, not its place: a page of the launcher's own in a
// frame has it, a page of another origin at the same place does not.
TEST_F(PageHostTest, TheCommandSetFollowsTheOriginOfTheDocument) {
    testing_support::ReportCapture reports;
    AddPage("Launcher/res/page.htm", std::string(kHead) +
                                         "<body><iframe src=\"vfs://Launcher/res/own.htm\"></iframe>"
                                         "<iframe src=\"vfs://Other/res/other.htm\"></iframe></body></html>");
    AddPage("Launcher/res/own.htm",
            std::string(kHead) + "<body><script>send('app:5@own');</script></body></html>");
    AddPage("Other/res/other.htm", std::string(kHead) +
                                       "<body><script>send('app:5@other'); send('app:7835@other');"
                                       "</script></body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    // Each frame loads on its own, so either command may come first and both are awaited.
    ASSERT_TRUE(RunUntil([&] { return HasCommand(*dialog, 5) && HasCommand(*dialog, 7835); }));
    // The one refusal is the 5 from the other origin, sent before its 7835 and so already counted.
    EXPECT_EQ(CountReports(reports, "from a frame was refused"), 1u);
    std::vector<ReceivedCommand> got = dialog->commands;
    // Sorted by id because the order between the two frames is not fixed.
    std::sort(got.begin(), got.end(),
              [](const ReceivedCommand& a, const ReceivedCommand& b) { return a.id < b.id; });
    EXPECT_EQ(got, (std::vector<ReceivedCommand>{{5, u"own"}, {7835, u"other"}}));
}

// A remote page cannot put the launcher's own pages into a frame of its own either: such a document
// would be of the launcher's origin.
TEST_F(PageHostTest, ARemotePageCannotFrameTheLaunchersPages) {
    gui_test::LoopbackPageServer site;
    ASSERT_TRUE(site.IsListening());
    // The remote page tries to nest own.htm, whose command 5 would be allowed if it ran, being of
    // the launcher's origin.
    site.Serve("/frame.htm",
               "<html><body><iframe src=\"vfs://Launcher/res/own.htm\"></iframe></body></html>");
    AddPage("Launcher/res/page.htm",
            std::string(kHead) + "<body><iframe src=\"" + site.Url("/frame.htm") +
                "\"></iframe><script>function MessageProc(list) { send('app:301@' + list[0]); }</script>"
                "</body></html>");
    AddPage("Launcher/res/own.htm",
            std::string(kHead) + "<body><script>send('app:5@nested');</script></body></html>");
    auto dialog = Open("page.htm");
    dialog->Show();
    // The page's load ends after every frame in it has loaded, and an event's answer arrives after
    // everything the frames sent before.
    ASSERT_TRUE(RunUntil([&] { return dialog->DocumentReady(); }));
    dialog->Browser().Script().CallMessageProc(nstl::wstring(u"Probe"));
    ASSERT_TRUE(RunUntil([&] { return HasCommand(*dialog, 301); }));

    EXPECT_EQ(dialog->commands, (std::vector<ReceivedCommand>{{301, u"Probe"}}));
    // The nested page must not even be looked up in the resolver, so it is stopped before its
    // content is fetched.
    const auto& requests = resolver()->requests;
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "Launcher/res/own.htm"), requests.end());
    const auto served = site.Requests();
    // Shows that the remote frame was really loaded; otherwise the missing command would prove
    // nothing.
    EXPECT_NE(std::find(served.begin(), served.end(), "/frame.htm"), served.end());
}

TEST_F(PageHostTest, APressOnTheDragStripNeverReachesThePage) {
    // The page sends the coordinates of each press it sees, so a press that slipped through the
    // strip would be listed.
    AddPage("Launcher/res/page.htm", std::string(kHead) +
                                         "<body style=\"margin:0;width:400px;height:300px\"><script>"
                                         "document.addEventListener('mousedown', function (e) { "
                                         "send('app:303@' + e.clientX + ',' + e.clientY); });"
                                         "</script></body></html>");
    auto dialog = Open("page.htm", nstl::wstring(), page_host::DragRect{0, 0, 390, 24});
    dialog->Show();
    ASSERT_TRUE(RunUntil(
        [&] { return dialog->DocumentReady() && gtk_widget_get_mapped(dialog->Browser().Widget()); }));

    // With a strip of {0, 0, 390, 24}, the point (389, 24) still belongs to it, while x = 390 is
    // already outside. Had the first press reached the page, "389,24" would be in the list.
    EXPECT_TRUE(PressOn(dialog->Browser().Widget(), 389, 24));
    PressOn(dialog->Browser().Widget(), 390, 10);
    ASSERT_TRUE(RunUntil([&] { return !dialog->commands.empty(); }));
    EXPECT_EQ(dialog->commands, (std::vector<ReceivedCommand>{{303, u"390,10"}}));
}

// A stored position and whether the window should take it up. The values are unsigned as stored,
// so 0xFFFFFFFF becomes -1 when cast to int.
struct PositionCase {
    const char* name;
    std::uint32_t h, v;
    bool restored;
};

class WindowPositionTest : public PageHostTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(WindowPositionTest, SavedPositionIsRestoredOnlyOnAMonitorAndSavedAgain) {
    AddPage("Launcher/res/page.htm", "<html><body></body></html>");
    // Written before Open, under the same key that is passed to it, so the values are there
    // whenever the dialog reads them.
    store->WriteDword("Software\\LauncherTest", "hPos", GetParam().h);
    store->WriteDword("Software\\LauncherTest", "vPos", GetParam().v);
    auto dialog =
        Open("page.htm", nstl::wstring(u"Software\\LauncherTest"), page_host::DragRect{0, 0, 390, 24});
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->DocumentReady(); }));
    if (GetParam().restored) {
        // A window is moved through the display server, so the new position becomes known only
        // after the loop has run.
        ASSERT_TRUE(RunUntil([&] {
            return dialog->PosX() == static_cast<int>(GetParam().h) &&
                   dialog->PosY() == static_cast<int>(GetParam().v);
        }));
    } else {
        int x = 0;
        int y = 0;
        gtk_window_get_position(dialog->Window(), &x, &y);
        // Comparing x is enough, as a restored window would match in both coordinates.
        EXPECT_NE(x, static_cast<int>(GetParam().h));
    }
    EXPECT_FALSE(gtk_window_get_decorated(dialog->Window()));

    dialog->TrackPosition(33, 44);
    // Destroying the dialog must leave the last tracked position in the store, so the values are
    // read back after it is gone.
    dialog.reset();
    EXPECT_EQ(store->ReadDword("Software\\LauncherTest", "hPos"), 33u);
    EXPECT_EQ(store->ReadDword("Software\\LauncherTest", "vPos"), 44u);
}

// The cases are a position on the screen, one beyond it, and the all-ones value in both fields.
INSTANTIATE_TEST_SUITE_P(Positions, WindowPositionTest,
                         ::testing::Values(PositionCase{"OnTheMonitor", 100, 120, true},
                                           PositionCase{"OffEveryMonitor", 5000, 5000, false},
                                           PositionCase{"NeverMoved", 0xFFFFFFFFu, 0xFFFFFFFFu, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
