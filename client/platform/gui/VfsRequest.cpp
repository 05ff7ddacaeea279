/*
 * Turns a "vfs:" address into relative lookup paths and picks a MIME type from a file name.
 * VfsLookupPaths cuts the address into host and path, decodes both, and passes them through
 * CleanSegments, which normalises separators and refuses anything that would climb out of the
 * root. The order is essential: the checks must see the decoded text.
 */
#include "platform/gui/VfsRequest.h"

#include "platform/gui/PageCommand.h"

#include <algorithm>
#include <array>
#include <utility>

namespace page_host {

namespace {

constexpr std::string_view kScheme = "vfs:";

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCopy(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

// Splits on both separators, drops empty and "." segments and refuses "..", a drive prefix ("c:")
// and NUL bytes. Returns false when refused.
bool CleanSegments(std::string_view path, std::string& out) {
    // For example, "a//./b\c" becomes "a/b/c".
    out.clear();
    std::size_t start = 0;
    // The bound is inclusive so that an empty last segment, as in "a/", is also visited; find and
    // substr accept a start equal to the size.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            return false;
        }
        if (!segment.empty() && segment != ".") {
            // Only the first kept segment can act as a drive: "c:/x" and "./c:/x" are refused,
            // "a/c:" is not.
            if (out.empty() && segment.size() >= 2 && segment[1] == ':') {
                return false;
            }
            if (!out.empty()) {
                out += '/';
            }
            out.append(segment);
        }
        start = end + 1;
    }
    return out.find('\0') == std::string::npos;
}

} // namespace

std::optional<std::vector<std::string>> VfsLookupPaths(std::string_view url) {
    if (url.size() < kScheme.size() || LowerCopy(url.substr(0, kScheme.size())) != kScheme) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kScheme.size());
    // Query and fragment are cut before decoding, so an escaped "%3F" stays part of the file name.
    rest = rest.substr(0, rest.find_first_of("?#"));

    std::string_view host;
    std::string_view rawPath = rest;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        // Without a slash the whole rest is the host and the path is empty, which is refused
        // further down.
        host = rest.substr(0, slash);
        rawPath = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    } else if (rest.starts_with('/')) {
        rawPath.remove_prefix(1);
    }

    // Decoding first lets the checks below recognise "%2e%2e" as ".." and "%5C" as a separator.
    const std::string decodedPath = PercentDecode(rawPath);
    const std::string decodedHost = PercentDecode(host);
    // A second leading separator would make the path absolute once the first one is taken away.
    if (!decodedPath.empty() && (decodedPath[0] == '/' || decodedPath[0] == '\\')) {
        return std::nullopt;
    }
    std::string path;
    std::string cleanHost;
    if (!CleanSegments(decodedPath, path) || path.empty()) {
        return std::nullopt;
    }
    // The host must be a single segment, so a separator that appears through decoding is refused.
    // An empty host or "." leaves cleanHost empty, and only the bare path is returned.
    if (decodedHost.find_first_of("/\\") != std::string::npos || !CleanSegments(decodedHost, cleanHost)) {
        return std::nullopt;
    }

    std::vector<std::string> paths;
    if (!cleanHost.empty()) {
        paths.push_back(cleanHost + "/" + path);
    }
    paths.push_back(path);
    return paths;
}

std::string VfsMimeType(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
        {"htm", "text/html"},
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"css", "text/css"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},
        {"json", "application/json"},
        {"xml", "text/xml"},
        {"txt", "text/plain"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"swf", "application/x-shockwave-flash"},
        {"cur", "image/x-icon"},
    }};
    // The directory is removed first so that a dot in it is not taken for an extension:
    // "v1.2/readme" gets the fallback type.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        // The table holds lower-case names, so "PAGE.HTM" is found as "htm". Only the part after
        // the last dot counts.
        const std::string extension = LowerCopy(name.substr(dot + 1));
        for (const auto& [known, type] : kTypes) {
            if (extension == known) {
                return std::string(type);
            }
        }
    }
    return "application/octet-stream";
}

} // namespace page_host
