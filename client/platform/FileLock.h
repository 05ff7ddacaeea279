#pragma once

// Files held by another program, in place of the Windows sharing modes and named mutexes: the holder
// keeps an open-file-description lock on the whole file; others only look (F_OFD_GETLK) and never
// take it.

#include "platform/UniqueFd.h"

#include <string>
#include <system_error>

namespace platform {

// Whether another open file description holds a lock on any part of the file. A file that does not
// exist or cannot be opened holds no lock.
bool IsFileLockedByAnother(const std::string& path);

// An exclusive lock held on a whole file while the object lives (the file is created when missing,
// mode 0600).
class FileLock {
public:
    FileLock() = default;
    // Fails (invalid object, `error` set) when another holder has it.
    static FileLock Acquire(const std::string& path, std::error_code& error);
    bool valid() const { return fd_.valid(); }
    explicit operator bool() const { return valid(); }

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

} // namespace platform
