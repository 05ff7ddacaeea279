#pragma once

// Links the page sends out ("OPEN_HREF:") are opened by the desktop's default handler. Only web and
// mail links leave: a page (or a remote frame inside it) must not be able to open local files or
// start programs through another scheme.

#include <string>
#include <string_view>

namespace page_host {

bool IsExternalLinkAllowed(std::string_view url);

class ILinkOpener {
public:
    virtual ~ILinkOpener() = default;
    // Opens an allowed link; false when the desktop could not.
    virtual bool Open(const std::string& url) = 0;
};

// The desktop's default handler for the link's scheme, started by GIO with an argument vector.
class DesktopLinkOpener final : public ILinkOpener {
public:
    bool Open(const std::string& url) override;
};

enum class LinkOutcome {
    Opened,
    // Not a link that may leave; reported.
    Refused,
    // Allowed, but the desktop has nothing to open it with (no browser or mail program).
    NotOpened,
};

// Checks the link, reports a refused one and hands an allowed one to `opener`.
LinkOutcome OpenExternalLink(ILinkOpener& opener, const std::string& url);

} // namespace page_host
