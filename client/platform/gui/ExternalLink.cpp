#include "platform/gui/ExternalLink.h"

#include "nstl/Report.h"

#include <array>
#include <gio/gio.h>

namespace page_host {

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
    if (allowed && g_ascii_strncasecmp(text.c_str(), "mailto:", 7) != 0) {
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

bool OpenExternalLink(ILinkOpener& opener, const std::string& url) {
    if (!IsExternalLinkAllowed(url)) {
        // The link itself stays out of the report: it may carry line breaks from the page.
        nstl::Report("ExternalLink.cpp", __LINE__,
                     "Link refused: only http, https and mailto links are opened");
        return false;
    }
    return opener.Open(url);
}

} // namespace page_host
