#pragma once

// The page's outbound texts: "app:" number ["@" text] commands and links marked "OPEN_HREF:" or
// "OPEN_HREF_IN_IE:". Both arrive either as a navigation the page attempts or as a text it posts to
// the host's message channel; both are classified here, without any toolkit.

#include <string>
#include <string_view>

namespace page_host {

struct PageCommand {
    int number = 0;
    // The text after the first '@'; a single blank when the command has none.
    std::string text = " ";
};

enum class NavigationKind {
    Proceed,    // an ordinary navigation: let the engine follow it
    AppCommand, // "app:" in any letter case: never followed, handed to the host
    OpenLink,   // a marked link: never followed, opened outside the page
};

struct NavigationDecision {
    NavigationKind kind = NavigationKind::Proceed;
    PageCommand command;
    std::string link;
    bool inIE = false;
};

// How the text reached the host decides whether its argument is percent-decoded: the engine escapes
// what a navigation carries, while a posted text arrives as the page wrote it.
enum class TextOrigin { Navigation, PostedText };

NavigationDecision ClassifyPageUrl(std::string_view url, TextOrigin origin);

// The number is read as the C runtime's integer conversion reads it: leading blanks, an optional
// sign, then digits up to the first non-digit (no digits gives 0; overflow saturates).
PageCommand ParseAppCommand(std::string_view afterScheme);
int ReadLeadingInt(std::string_view text);

// "%XX" escapes decoded to bytes; a '%' not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// Whether the address lies in the launcher's own pages ("vfs://Launcher/..."; scheme and host in any
// letter case). The main frame shows nothing else, and only a document of that origin holds the whole
// command set.
bool IsLauncherPageUrl(std::string_view url);

// Frames other than the launcher's own page (remote pages in the page's frames) may only report
// their load and reserve the download channel. The launcher's page-command table names both as well
// and checks at compile time that the numbers agree.
inline constexpr int kFrameLoadedCommand = 7835;
inline constexpr int kReserveChannelCommand = 12;
bool IsFrameCommandAllowed(int number);

} // namespace page_host
