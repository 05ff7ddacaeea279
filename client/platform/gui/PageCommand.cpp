/*
 * Decides what a text from the page means. ClassifyPageUrl tests for the "app:" scheme first and
 * has ParseAppCommand split the rest into number and argument; failing that, it searches for a
 * link marker, and a text with neither stays an ordinary navigation. The other checks tell the
 * launcher's own addresses from foreign ones and name the commands a foreign frame may send.
 * Nothing here keeps state.
 */
#include "platform/gui/PageCommand.h"

#include <climits>
#include <cstdint>

namespace page_host {

namespace {

constexpr std::string_view kAppScheme = "app:";
constexpr std::string_view kOpenHref = "OPEN_HREF:";
constexpr std::string_view kOpenHrefInIE = "OPEN_HREF_IN_IE:";

// Changes only ASCII letters, whatever the locale, so the bytes of UTF-8 sequences pass through
// unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The marker keeps its letter case anywhere in a URL, except at its start: there the engine reads it as
// the URL's scheme and writes it in lower case.
std::size_t FindMarker(std::string_view url, std::string_view marker) {
    if (StartsWithNoCase(url, marker)) {
        return 0;
    }
    return url.find(marker);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

int ReadLeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each digit keeps a long digit run from overflowing 64 bits. The limit is one
        // above INT_MAX because that is the magnitude of INT_MIN: "-2147483648" is read exactly,
        // while "99999999999" ends as 2147483647.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) {
            value = static_cast<std::int64_t>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skipping the digits means the output is not decoded again: "%2541" gives "%41", not
            // "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

PageCommand ParseAppCommand(std::string_view afterScheme) {
    PageCommand command;
    command.number = ReadLeadingInt(afterScheme);
    // Only the first '@' separates: "12@a@b" gives 12 and "a@b". "12@" gives an empty text,
    // whereas "12" keeps the default blank.
    const auto at = afterScheme.find('@');
    if (at != std::string_view::npos) {
        command.text = std::string(afterScheme.substr(at + 1));
    }
    return command;
}

NavigationDecision ClassifyPageUrl(std::string_view url, TextOrigin origin) {
    NavigationDecision decision;
    if (StartsWithNoCase(url, kAppScheme)) {
        decision.kind = NavigationKind::AppCommand;
        decision.command = ParseAppCommand(url.substr(kAppScheme.size()));
        // Decoding comes after the split, so an escaped '@' cannot act as the separator:
        // "app:7@a%40b" gives 7 and "a@b".
        if (origin == TextOrigin::Navigation && url.find('@') != std::string_view::npos) {
            decision.command.text = PercentDecode(decision.command.text);
        }
        return decision;
    }
    // The plain marker is looked for first, so a URL holding both opens the text after the plain one.
    std::size_t markerSize = kOpenHref.size();
    // The plain marker cannot match inside "OPEN_HREF_IN_IE:", because its colon directly follows
    // "HREF".
    std::size_t marker = FindMarker(url, kOpenHref);
    if (marker == std::string_view::npos) {
        markerSize = kOpenHrefInIE.size();
        marker = FindMarker(url, kOpenHrefInIE);
        decision.inIE = marker != std::string_view::npos;
    }
    if (marker != std::string_view::npos) {
        decision.kind = NavigationKind::OpenLink;
        // The link is whatever follows the marker, not decoded here whatever the origin; it may be
        // empty.
        decision.link = std::string(url.substr(marker + markerSize));
    }
    return decision;
}

bool IsLauncherPageUrl(std::string_view url) {
    constexpr std::string_view kOrigin = "vfs://launcher";
    if (!StartsWithNoCase(url, kOrigin)) {
        return false;
    }
    // The host ends there: "vfs://launcher.example/" or "vfs://launcher:1@x/" is another origin.
    return url.size() == kOrigin.size() || url[kOrigin.size()] == '/' || url[kOrigin.size()] == '?' ||
           url[kOrigin.size()] == '#';
}

// Every number but these two is refused.
bool IsFrameCommandAllowed(int number) {
    return number == kFrameLoadedCommand || number == kReserveChannelCommand;
}

} // namespace page_host
