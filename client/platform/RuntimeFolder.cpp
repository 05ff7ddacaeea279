#include "platform/RuntimeFolder.h"

#include "platform/Environment.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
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

bool IsPrivateFolder(const std::optional<std::string>& path) {
    return path && !path->empty() && IsPrivateFolder(WithoutTrailingSlashes(*path));
}

} // namespace

std::string UserRuntimeFolder(const std::optional<std::string>& xdgRuntimeDir,
                              const std::optional<std::string>& handedFolder,
                              const std::string& fallbackParent, std::string& ownFolder) {
    if (IsPrivateFolder(xdgRuntimeDir))
        return WithoutTrailingSlashes(*xdgRuntimeDir);
    if (IsPrivateFolder(handedFolder))
        return WithoutTrailingSlashes(*handedFolder);
    if (fallbackParent.empty())
        return {};
    std::string parent = WithoutTrailingSlashes(fallbackParent);
    const std::string folder =
        (parent == "/" ? parent : parent + "/") + "launcher-" + std::to_string(::geteuid());
    // An existing entry is never changed here: whatever is there must pass the check as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (IsPrivateFolder(folder))
        return folder;
    // The name is someone else's: a name nobody can take first instead, which the programs we start
    // learn from their environment.
    if (IsPrivateFolder(ownFolder))
        return ownFolder;
    std::string pattern = folder + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || !IsPrivateFolder(pattern))
        return {};
    ownFolder = pattern;
    return ownFolder;
}

std::string UserRuntimeFolder() {
    // Read straight from the process environment, which the launcher never changes while it runs, so
    // this is safe from any thread; the folder of rule 4 is made once for all of them.
    static std::mutex lock;
    static std::string ownFolder;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const char* handed = std::getenv(kRuntimeFolderVariable);
    const std::lock_guard guard(lock);
    const std::string before = ownFolder;
    std::string folder =
        UserRuntimeFolder(xdg ? std::optional<std::string>(xdg) : std::nullopt,
                          handed ? std::optional<std::string>(handed) : std::nullopt, "/tmp", ownFolder);
    if (ownFolder != before)
        LauncherEnvironment::Set(kRuntimeFolderVariable, ownFolder);
    return folder;
}

} // namespace platform
