#include "platform/ProcessImage.h"

#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// A program file whose own name ends in the mark is still there under that name.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
} // namespace

bool GetProcessImagePath(pid_t pid, std::string& path) {
    if (pid <= 0)
        return false;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0)
            return false;
        if (size_t(length) < target.size()) {
            target.resize(size_t(length));
            break;
        }
        // readlink cuts silently: grow until the whole target fits.
        target.resize(target.size() * 2);
    }
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() && std::string_view(target).ends_with(deleted) &&
        !IsSameFile(link, target))
        target.resize(target.size() - deleted.size());
    path = std::move(target);
    return true;
}

} // namespace platform
