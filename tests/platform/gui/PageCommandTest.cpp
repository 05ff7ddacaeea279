/*
 * Checks how a page's URL text is turned into a decision: a numbered command, a link to open, or a
 * plain navigation. Two tables drive ClassifyPageUrl, one for commands and one for links, and each
 * row becomes a test of its own. The remaining tests cover the two checks on the sender, which
 * command numbers a frame may send and which URLs count as the launcher's own page.
 */
#include "platform/gui/PageCommand.h"

#include <climits>
#include <gtest/gtest.h>

using namespace page_host;

namespace {

// One row: the text, how it arrived, and the number and text expected from it. The origin matters
// because percent escapes are decoded only for a navigation.
struct CommandCase {
    const char* url;
    TextOrigin origin;
    int number;
    const char* text;
};

class AppCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(AppCommandTest, ReadsNumberAndText) {
    const CommandCase& c = GetParam();
    const NavigationDecision d = ClassifyPageUrl(c.url, c.origin);
    // The command fields mean something only for this kind, so a wrong kind ends the test before
    // they are compared.
    ASSERT_EQ(d.kind, NavigationKind::AppCommand) << c.url;
    EXPECT_EQ(d.command.number, c.number) << c.url;
    EXPECT_EQ(d.command.text, c.text) << c.url;
}

// The first "@" ends the number and the rest is the text, further "@" and ":" included:
// "app:202@a:b:c" gives 202 and "a:b:c". Without an "@" the text is a single space, while
// "app:12@" gives an empty one. The number is read leniently: leading blanks are skipped, reading
// stops at the first non-digit (" 42x" is 42), no digits give 0, and values too large for an int
// stop at INT_MAX or INT_MIN. Malformed escapes such as "%zz" and "%4" stay as written.
INSTANTIATE_TEST_SUITE_P(
    Texts, AppCommandTest,
    ::testing::Values(CommandCase{"APP:70", TextOrigin::PostedText, 70, " "},
                      CommandCase{"app:70", TextOrigin::PostedText, 70, " "},
                      CommandCase{"aPp:70", TextOrigin::Navigation, 70, " "},
                      CommandCase{"app:202@a:b:c", TextOrigin::PostedText, 202, "a:b:c"},
                      CommandCase{"app:202@first@second", TextOrigin::PostedText, 202, "first@second"},
                      CommandCase{"app:abc", TextOrigin::PostedText, 0, " "},
                      CommandCase{"app:", TextOrigin::PostedText, 0, " "},
                      CommandCase{"app:12@", TextOrigin::PostedText, 12, ""},
                      CommandCase{"app: 42x@t", TextOrigin::PostedText, 42, "t"},
                      CommandCase{"app:-5", TextOrigin::PostedText, -5, " "},
                      CommandCase{"app:99999999999", TextOrigin::PostedText, INT_MAX, " "},
                      CommandCase{"app:-99999999999", TextOrigin::PostedText, INT_MIN, " "},
                      // The engine escapes what a navigation carries; a posted text is taken as written.
                      CommandCase{"app:100@a%20b%40c", TextOrigin::Navigation, 100, "a b@c"},
                      CommandCase{"app:100@a%20b", TextOrigin::PostedText, 100, "a%20b"},
                      CommandCase{"app:100@%D0%9F%zz%4", TextOrigin::Navigation, 100, "\xD0\x9F%zz%4"}));

// For Proceed rows the link is expected to be empty and inIE false, so a plain navigation leaves
// no link behind.
struct LinkCase {
    const char* url;
    NavigationKind kind;
    const char* link;
    bool inIE;
};

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, FindsTheMarkerAnywhere) {
    const LinkCase& c = GetParam();
    const NavigationDecision d = ClassifyPageUrl(c.url, TextOrigin::Navigation);
    EXPECT_EQ(d.kind, c.kind) << c.url;
    EXPECT_EQ(d.link, c.link) << c.url;
    EXPECT_EQ(d.inIE, c.inIE) << c.url;
}

// The link is whatever follows the marker, and the text before it is dropped. In the row with two
// markers the earlier one asks for IE, yet the plain marker after it decides: the link is "two"
// and inIE is false.
INSTANTIATE_TEST_SUITE_P(
    Urls, LinkTest,
    ::testing::Values(
        LinkCase{"OPEN_HREF:http://a.example/x", NavigationKind::OpenLink, "http://a.example/x", false},
        // At the start the engine has written the marker as a lower-case scheme.
        LinkCase{"open_href:http://a.example/x", NavigationKind::OpenLink, "http://a.example/x", false},
        LinkCase{"open_href_in_ie:http://a.example/", NavigationKind::OpenLink, "http://a.example/", true},
        LinkCase{"vfs://Launcher/res/OPEN_HREF:https://b.example/?q=1", NavigationKind::OpenLink,
                 "https://b.example/?q=1", false},
        LinkCase{"vfs://Launcher/res/OPEN_HREF_IN_IE:https://b.example/", NavigationKind::OpenLink,
                 "https://b.example/", true},
        // Inside a URL the marker keeps its letter case.
        LinkCase{"vfs://Launcher/res/open_href:https://b.example/", NavigationKind::Proceed, "", false},
        LinkCase{"http://x.example/OPEN_HREF_IN_IE:one/OPEN_HREF:two", NavigationKind::OpenLink, "two",
                 false},
        LinkCase{"vfs://Launcher/res/launcher.htm", NavigationKind::Proceed, "", false},
        LinkCase{"about:blank", NavigationKind::Proceed, "", false}));

TEST(PageCommandTest, OnlyFrameLoadAndChannelReservationPassFromFrames) {
    // The neighbours 11, 13, 7834 and 7836 are listed so that a range check in place of exact
    // numbers would fail here.
    for (int number : {0, 1, 11, 13, 666, 1002, 1004, 2001, 7834, 7836, 10002}) {
        EXPECT_FALSE(IsFrameCommandAllowed(number)) << number;
    }
    EXPECT_TRUE(IsFrameCommandAllowed(7835));
    EXPECT_TRUE(IsFrameCommandAllowed(12));
}

// Scheme and host are compared without regard to case, and the host has to end right after
// "Launcher": at a slash, a question mark or the end of the text. A port, a user part, a longer
// host name or a single slash after the scheme makes it another page, as does the launcher's URL
// standing inside another one's path.
TEST(PageCommandTest, OnlyTheLauncherOriginIsTheLaunchersOwnPage) {
    const struct {
        const char* url;
        bool own;
    } cases[] = {
        {"vfs://Launcher/res/launcher.htm", true},
        {"VFS://launcher/res/Firewall.htm?x#y", true},
        {"vfs://Launcher", true},
        {"vfs://Launcher?q", true},
        {"vfs://Remote/frame.htm", false},
        {"vfs://Launcher.example/res/launcher.htm", false},
        {"vfs://Launcher:80/res/launcher.htm", false},
        {"vfs://Launcher@evil/res/launcher.htm", false},
        {"vfs:/Launcher/res/launcher.htm", false},
        {"http://Launcher/res/launcher.htm", false},
        {"http://127.0.0.1:8080/vfs://Launcher/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLauncherPageUrl(c.url), c.own) << c.url;
    }
}

} // namespace
