#pragma once

#include "clientforge/worker/Descriptor.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Worker {

// The client's folders held open from its root down. A file is opened from the folder above it, and
// each folder from the one above that, never by its path and never through a link: whatever is renamed
// or swapped for a link once the walk has listed the files, nothing outside the client is read. The
// folders of the file opened last stay open, since the walk hands the files over folder by folder.
class SourceTree {
public:
    // Opens the root; the path to it is the player's choice and is taken as it is.
    explicit SourceTree(const std::filesystem::path& root);

    bool IsOpen() const { return bool(root_); }

    // The file at `relative` (below the root, no "." or ".." parts) opened for reading; an invalid
    // descriptor with errno set when a part on the way is no longer a folder, the file is a link, or
    // either cannot be opened.
    Descriptor OpenFile(const std::filesystem::path& relative);

private:
    Descriptor root_;
    std::vector<std::string> names_;  // the held folders' names, outermost first
    std::vector<Descriptor> folders_; // folders_[i]: names_[0] / ... / names_[i] below the root
};

} // namespace Worker
