#include "io/StaleTemporaries.h"

#include "io/ReplacingFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace NFile {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using OpenDir = std::unique_ptr<DIR, DirCloser>;

// A folder opened below `parent` by its name alone, refusing a link in its place.
int OpenFolderBelow(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class Sweep {
public:
    Sweep(const std::function<bool(pid_t)>& isRunning, const std::stop_token& stop)
        : isRunning_(isRunning), stop_(stop) {}

    // Takes ownership of `folder`, an open folder descriptor.
    void Walk(int folder) {
        OpenDir dir(::fdopendir(folder));
        if (!dir) {
            ::close(folder);
            return;
        }
        const int fd = ::dirfd(dir.get());
        // The entries first, then the work: removing while reading may skip or repeat entries.
        std::vector<std::string> folders;
        std::vector<std::string> candidates;
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (entry->d_type == DT_DIR) {
                folders.emplace_back(name);
            } else if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
                    folders.emplace_back(name);
                else if (ReplacingTemporaryOwner(name))
                    candidates.emplace_back(name);
            } else if (entry->d_type == DT_REG && ReplacingTemporaryOwner(name)) {
                candidates.emplace_back(name);
            }
        }
        for (const std::string& name : candidates) {
            if (stop_.stop_requested())
                return;
            RemoveIfStale(fd, name);
        }
        for (const std::string& name : folders) {
            if (stop_.stop_requested())
                return;
            const int below = OpenFolderBelow(fd, name.c_str());
            if (below >= 0)
                Walk(below);
        }
    }

    std::size_t removed() const { return removed_; }

private:
    void RemoveIfStale(int folder, const std::string& name) {
        const std::optional<pid_t> owner = ReplacingTemporaryOwner(name);
        if (!owner || isRunning_(*owner))
            return;
        // Looked at again just before it goes: only a regular file is ours, never a link of that name.
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            return;
        if (::unlinkat(folder, name.c_str(), 0) == 0)
            ++removed_;
    }

    const std::function<bool(pid_t)>& isRunning_;
    const std::stop_token& stop_;
    std::size_t removed_ = 0;
};

} // namespace

std::size_t RemoveStaleTemporaries(const nstl::string& root, const std::function<bool(pid_t)>& isRunning,
                                   std::stop_token stop) {
    if (root.empty() || !isRunning)
        return 0;
    // The root is wherever the installation is, a link to it included; below it no link is followed.
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    Sweep sweep(isRunning, stop);
    sweep.Walk(folder);
    return sweep.removed();
}

} // namespace NFile
