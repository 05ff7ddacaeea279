#include "platform/gui/ExternalLink.h"

#include "nstl/Report.h"

#include <array>
#include <gio/gio.h>

namespace page_host {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string Unescape(std::string_view text) {
    const std::string escaped(text);
    char* plain = g_uri_unescape_string(escaped.c_str(), nullptr);
    // An escape that stands for a NUL does not decode: such a text is refused as a whole.
    std::string result = plain ? plain : std::string("\n");
    g_free(plain);
    return result;
}

// A mail link opens a message to be written, nothing more: it names its addresses, and of the fields
// a mail link can carry only the subject, the body and the copies are passed. Other fields ask some mail
// programs to attach local files or to change headers.
bool IsMailLinkAllowed(std::string_view url) {
    std::string_view rest = url.substr(7);
    if (rest.find('#') != std::string_view::npos) {
        return false;
    }
    const std::size_t question = rest.find('?');
    const std::string address = Unescape(rest.substr(0, question));
    if (address.empty() || address.find('@') == std::string::npos ||
        address.find_first_of("?&\r\n") != std::string::npos) {
        return false;
    }
    if (question == std::string_view::npos) {
        return true;
    }
    std::string_view query = rest.substr(question + 1);
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        const std::string name = Unescape(field.substr(0, equals));
        bool known = false;
        for (const char* allowed : {"subject", "body", "cc", "bcc"}) {
            known = known || g_ascii_strcasecmp(name.c_str(), allowed) == 0;
        }
        if (!known) {
            return false;
        }
        if (amp == std::string_view::npos) {
            return true;
        }
        query = query.substr(amp + 1);
    }
}

} // namespace

bool IsExternalLinkAllowed(std::string_view url) {
    static constexpr std::array<std::string_view, 3> kSchemes{"http", "https", "mailto"};
    for (const char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    const std::string text(url);
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) {
        return false;
    }
    char* scheme = g_uri_parse_scheme(text.c_str());
    bool allowed = false;
    for (const std::string_view known : kSchemes) {
        allowed = allowed || (scheme && g_ascii_strcasecmp(scheme, std::string(known).c_str()) == 0);
    }
    g_free(scheme);
    if (allowed && StartsWithNoCase(text, "mailto:")) {
        return IsMailLinkAllowed(text);
    }
    if (allowed) {
        // A web link must name a host.
        GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
        allowed = parsed && g_uri_get_host(parsed) && *g_uri_get_host(parsed);
        if (parsed) {
            g_uri_unref(parsed);
        }
    }
    return allowed;
}

bool DesktopLinkOpener::Open(const std::string& url) {
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) {
        nstl::Report("ExternalLink.cpp", __LINE__, error->message);
        g_error_free(error);
    }
    return opened;
}

LinkOutcome OpenExternalLink(ILinkOpener& opener, const std::string& url) {
    if (!IsExternalLinkAllowed(url)) {
        // The link itself stays out of the report: it may carry line breaks from the page.
        nstl::Report("ExternalLink.cpp", __LINE__,
                     "Link refused: only http, https and mailto links are opened");
        return LinkOutcome::Refused;
    }
    return opener.Open(url) ? LinkOutcome::Opened : LinkOutcome::NotOpened;
}

} // namespace page_host
