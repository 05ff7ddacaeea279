/*
 * Locks whole files with locks that belong to the open file description, not the process. Acquire
 * never waits; on success the descriptor moves into the FileLock, and closing it ends the lock.
 * The query opens its own descriptor, so it also sees locks held elsewhere in this process.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>

namespace platform {

namespace {

struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 reaches to the end of the file, however far it grows.
    lock.l_len = 0;
    lock.l_pid = 0;
    return lock;
}

} // namespace

bool IsFileLockedByAnother(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return false;
    // Asking about a write lock finds readers and writers alike.
    struct flock probe = WholeFile(F_WRLCK);
    // The kernel writes F_UNLCK when nothing conflicts.
    return ::fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

FileLock FileLock::Acquire(const std::string& path, std::error_code& error) {
    error.clear();
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    return FileLock(std::move(fd));
}

} // namespace platform
