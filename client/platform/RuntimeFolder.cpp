#include "platform/RuntimeFolder.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A trailing '/' would make the kernel follow a link in the last part despite O_NOFOLLOW.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsPrivateFolder(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return false;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::string UserRuntimeFolder(const std::optional<std::string>& xdgRuntimeDir,
                              const std::string& fallbackParent) {
    if (xdgRuntimeDir && !xdgRuntimeDir->empty()) {
        const std::string folder = WithoutTrailingSlashes(*xdgRuntimeDir);
        if (IsPrivateFolder(folder))
            return folder;
    }
    if (fallbackParent.empty())
        return {};
    std::string parent = WithoutTrailingSlashes(fallbackParent);
    const std::string folder =
        (parent == "/" ? parent : parent + "/") + "launcher-" + std::to_string(::geteuid());
    // An existing entry is never changed here: whatever is there must pass the check as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder) ? folder : std::string();
}

std::string UserRuntimeFolder() {
    // Read straight from the process environment: the launcher never changes its own environment
    // while it runs, so this is safe from any thread.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    return UserRuntimeFolder(xdg ? std::optional<std::string>(xdg) : std::nullopt, "/tmp");
}

} // namespace platform
