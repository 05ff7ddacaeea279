/*
 * Turns a folder into a flat list of regular files, settling links as the walk meets them.
 * ListSource resolves the source once, resolves each link's target, and lets LiesWithin decide
 * whether that target is still inside. A source that cannot be resolved gives an empty list.
 */
#include "clientforge/worker/SourceWalk.h"

#include <algorithm>
#include <system_error>

namespace Worker {
namespace fs = std::filesystem;

// Comparing parts rather than characters keeps "/a/bc" out of "/a/b": the last parts "bc" and "b"
// differ, though one string begins with the other.
bool LiesWithin(const fs::path& inner, const fs::path& outer) {
    auto innerPart = inner.begin();
    for (auto outerPart = outer.begin(); outerPart != outer.end(); ++outerPart, ++innerPart) {
        // A trailing separator is an empty last part: it asks for nothing more.
        if (outerPart->empty() && std::next(outerPart) == outer.end())
            return true;
        if (innerPart == inner.end() || *innerPart != *outerPart)
            return false;
    }
    return true;
}

std::vector<SourceFile> ListSource(const fs::path& source,
                                   const std::function<void(const fs::path&, const std::string&)>& skipped) {
    std::vector<SourceFile> files;
    std::error_code error;
    // Link targets are resolved too, so both sides of the later comparison must be canonical; a
    // source reached through a link would otherwise seem to contain none of them.
    const fs::path root = fs::canonical(source, error);
    if (error)
        return files;
    // Folder links are not entered: the walk stays on the source's own folders.
    for (fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const fs::file_status status = it->symlink_status(typeError);
        if (typeError)
            continue;
        const fs::path listed = it->path().lexically_relative(source);
        if (fs::is_regular_file(status)) {
            files.push_back({listed, listed});
            continue;
        }
        if (!fs::is_symlink(status))
            continue;
        std::error_code linkError;
        const fs::path target = fs::canonical(it->path(), linkError);
        if (linkError) {
            skipped(it->path(), "names nothing");
        } else if (!LiesWithin(target, root)) {
            skipped(it->path(), "leads out of the client to " + target.string());
        } else if (!fs::is_regular_file(fs::symlink_status(target, linkError))) {
            skipped(it->path(), "names no file");
        } else {
            // Relative to the resolved root, this path has no link left in it, as
            // SourceTree::OpenFile needs.
            files.push_back({listed, target.lexically_relative(root)});
        }
    }
    return files;
}

} // namespace Worker
