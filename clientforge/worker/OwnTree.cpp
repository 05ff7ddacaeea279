/*
 * Decides whether entries on disk can be changed by the process's user alone, and reaches a file
 * through folders that pass that test. CheckDestination looks at a single path, while OpenOwnFile
 * walks down from a root, opening each part relative to the folder it holds and judging the opened
 * descriptor. Both get their verdict from WhyNotOwn, which relies on OnlyPlayerMayChange and, for
 * group-writable entries, on PrivateGroup.
 */
#include "clientforge/worker/OwnTree.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Worker {
namespace fs = std::filesystem;

namespace {

std::vector<char> LookupBuffer(int which) {
    // sysconf gives -1 when the system names no limit; the fixed size is used then.
    const long size = ::sysconf(which);
    return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

bool PrivateGroup(gid_t gid) {
    if (gid != ::getegid())
        return false;
    std::vector<char> userBuffer = LookupBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd user{};
    passwd* userFound = nullptr;
    // A missing entry is reported as success with a null result, so both are tested. The names
    // found point into the buffer, which must therefore live until the comparisons below.
    if (::getpwuid_r(::geteuid(), &user, userBuffer.data(), userBuffer.size(), &userFound) != 0 || !userFound)
        return false;
    std::vector<char> groupBuffer = LookupBuffer(_SC_GETGR_R_SIZE_MAX);
    group entry{};
    group* groupFound = nullptr;
    // A group with many members does not fit the first buffer; a private group always does.
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound)
        return false;
    if (std::strcmp(entry.gr_name, user.pw_name) != 0 || user.pw_gid != gid)
        return false;
    // The player may be listed as a member of the group; a different name ends its being private.
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0)
            return false;
    }
    return true;
}

// Why the entry `name` in `folder` could not be opened as it had to be.
std::string WhyNotOpened(int folder, const char* name, int error) {
    struct stat status {};
    // The link test comes first because opening a link as a folder can also fail with ENOTDIR,
    // which would be reported as "not a folder". The error arrives as a parameter since this call
    // may overwrite errno.
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        return "это ссылка";
    if (error == ENOTDIR)
        return "это не папка";
    return std::strerror(error);
}

// Empty when only the player may change the entry; otherwise why not.
std::string WhyNotOwn(const struct stat& status) {
    // OnlyPlayerMayChange tests the owner as well; testing it here first gives a foreign owner its
    // own message.
    if (status.st_uid != ::geteuid())
        return "принадлежит другому пользователю";
    if (!OnlyPlayerMayChange(status))
        return "изменять могут и другие пользователи";
    return {};
}

} // namespace

bool OnlyPlayerMayChange(const struct stat& status) {
    if (status.st_uid != ::geteuid() || (status.st_mode & S_IWOTH) != 0)
        return false;
    // Mode 0755 passes without a group lookup, 0775 passes only with a private group, and 0777 has
    // already failed above.
    return (status.st_mode & S_IWGRP) == 0 || PrivateGroup(status.st_gid);
}

std::optional<TreeFault> CheckDestination(const fs::path& destination) {
    struct stat status {};
    // A destination that is missing, or that cannot be a folder, is for the making to handle.
    if (::lstat(destination.c_str(), &status) != 0)
        return std::nullopt;
    if (S_ISLNK(status.st_mode))
        return TreeFault{destination, "это ссылка"};
    if (!S_ISDIR(status.st_mode))
        return std::nullopt;
    if (std::string why = WhyNotOwn(status); !why.empty())
        return TreeFault{destination, why};
    return std::nullopt;
}

std::optional<HeldFile> OpenOwnFile(const fs::path& root, const fs::path& relative, TreeFault& fault) {
    Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        // Saved at once, because building the paths and the calls inside WhyNotOpened may change
        // errno.
        const int error = errno;
        fault = {root, WhyNotOpened(AT_FDCWD, root.c_str(), error)};
        return std::nullopt;
    }
    fs::path where = root;
    struct stat status {};
    // The status comes from the open descriptor, so the verdict concerns the very folder the next
    // part is opened from, even if the path is renamed meanwhile.
    if (::fstat(folder.get(), &status) != 0) {
        fault = {where, std::strerror(errno)};
        return std::nullopt;
    }
    if (std::string why = WhyNotOwn(status); !why.empty()) {
        fault = {where, why};
        return std::nullopt;
    }

    std::vector<std::string> parts;
    for (const fs::path& part : relative)
        parts.push_back(part.string());
    if (parts.empty()) {
        fault = {where, std::strerror(EINVAL)};
        return std::nullopt;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        where /= name;
        // ".." would climb out of the folder already checked. An empty name comes from a trailing
        // slash: "bin/game/" splits into "bin", "game" and "".
        if (name.empty() || name == "." || name == "..") {
            fault = {where, std::strerror(EINVAL)};
            return std::nullopt;
        }
        const bool last = i + 1 == parts.size();
        // The file itself is only looked at here: what runs is started from its folder later.
        const int flags =
            last ? O_PATH | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Descriptor next(::openat(folder.get(), name.c_str(), flags));
        if (!next) {
            const int error = errno;
            fault = {where, WhyNotOpened(folder.get(), name.c_str(), error)};
            return std::nullopt;
        }
        if (::fstat(next.get(), &status) != 0) {
            fault = {where, std::strerror(errno)};
            return std::nullopt;
        }
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so a link at the end
        // shows only in its status.
        if (last && S_ISLNK(status.st_mode)) {
            fault = {where, "это ссылка"};
            return std::nullopt;
        }
        if (last && !S_ISREG(status.st_mode)) {
            fault = {where, "это не файл"};
            return std::nullopt;
        }
        if (std::string why = WhyNotOwn(status); !why.empty()) {
            fault = {where, why};
            return std::nullopt;
        }
        if (last)
            return HeldFile{std::move(folder), name};
        // The move closes the parent and keeps the child for the next openat. For "bin/run", "bin"
        // replaces the root here, then "run" is checked from it and the result holds the
        // descriptor of "bin" and the name "run".
        folder = std::move(next);
    }
    return std::nullopt;
}

} // namespace Worker
