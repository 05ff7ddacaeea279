#pragma once

// What a "vfs:" request names, worked out without the engine. The engine resolves a root-relative
// "/x.js" on "vfs://Launcher/res/page.htm" to "vfs://Launcher/x.js", while the page archive holds
// "x.js" at its root; so a request is looked up as host + path first and as the path alone second.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace page_host {

// Answers "vfs:" requests with whole entries of the page archive. Paths are relative, '/'-separated
// and already checked: no "..", no leading separator.
class IVfsResolver {
public:
    virtual ~IVfsResolver() = default;
    // Fills `content` with the whole entry and returns true, or returns false when there is none.
    virtual bool Read(const std::string& path, std::string& content) = 0;
};

// The archive paths to try for a request URL, in order; nothing when the URL is not a "vfs:" URL or
// names a path that could leave the archive (a ".." segment, an absolute path, a NUL byte).
std::optional<std::vector<std::string>> VfsLookupPaths(std::string_view url);

// The MIME type for an entry, from its extension (any letter case).
std::string VfsMimeType(std::string_view path);

} // namespace page_host
