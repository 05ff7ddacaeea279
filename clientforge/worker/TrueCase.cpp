/*
 * Maps a relative path onto the names really on disk, one folder at a time. Parts cuts the path up
 * and EntryAnyCase matches one part in the folder found so far, so each lookup depends on the one
 * before. FindAnyCase gives up at the first miss, while ResolveAnyCase still builds a full path.
 */
#include "clientforge/worker/TrueCase.h"

#include "clientforge/worker/TextCase.h"

#include <vector>

namespace Worker {
namespace {

std::vector<std::string> Parts(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts are dropped: "\Bin//a.dll" gives "Bin" and "a.dll".
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = relative.size();
        if (end > start)
            parts.emplace_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> EntryAnyCase(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    // The link itself is looked at, not its target, so a dangling link still counts as an entry.
    if (name != "." && name != ".." &&
        std::filesystem::exists(std::filesystem::symlink_status(folder / name, error)))
        return name;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string candidate = it->path().filename().string();
        if (SameNameAnyCase(candidate, name))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> FindAnyCase(const std::filesystem::path& root,
                                                 std::string_view relative) {
    std::filesystem::path found = root;
    for (const std::string& part : Parts(relative)) {
        if (part == "." || part == "..")
            return std::nullopt;
        const auto entry = EntryAnyCase(found, part);
        if (!entry)
            return std::nullopt;
        found /= *entry;
    }
    return found;
}

std::filesystem::path ResolveAnyCase(const std::filesystem::path& root, std::string_view relative) {
    std::filesystem::path found = root;
    bool missing = false;
    for (const std::string& part : Parts(relative)) {
        std::optional<std::string> entry;
        if (!missing && part != "." && part != "..")
            entry = EntryAnyCase(found, part);
        // Once a part is missing, nothing below it is looked up. With only "Bin" on disk,
        // "bin/new/a.dll" becomes "Bin/new/a.dll" below the root.
        missing = missing || !entry;
        found /= entry ? *entry : part;
    }
    return found;
}

} // namespace Worker
