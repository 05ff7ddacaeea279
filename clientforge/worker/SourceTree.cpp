#include "clientforge/worker/SourceTree.h"

#include <cerrno>
#include <fcntl.h>

namespace Worker {
namespace fs = std::filesystem;

SourceTree::SourceTree(const fs::path& root)
    : root_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

Descriptor SourceTree::OpenFile(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            errno = EINVAL;
            return Descriptor();
        }
        parts.push_back(name);
    }
    if (!root_ || parts.empty()) {
        errno = root_ ? EINVAL : EBADF;
        return Descriptor();
    }
    const std::string file = parts.back();
    parts.pop_back();

    // Keep the held folders this file shares with the one before it; open the rest one below the other.
    std::size_t kept = 0;
    while (kept < names_.size() && kept < parts.size() && names_[kept] == parts[kept])
        ++kept;
    names_.resize(kept);
    folders_.resize(kept);
    for (std::size_t i = kept; i < parts.size(); ++i) {
        const int above = i == 0 ? root_.get() : folders_.back().get();
        Descriptor folder(::openat(above, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            return Descriptor();
        names_.push_back(parts[i]);
        folders_.push_back(std::move(folder));
    }
    const int holder = folders_.empty() ? root_.get() : folders_.back().get();
    // Not waited on either when it has become a pipe.
    return Descriptor(::openat(holder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

} // namespace Worker
