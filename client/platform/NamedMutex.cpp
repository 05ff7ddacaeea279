/*
 * Holds a name by keeping a socket bound to it: the constructor calls TryOnce until it succeeds or
 * the retries run out, and the open descriptor is the lock itself. A failed constructor throws
 * nothing, so callers ask IsHeld and LastError afterwards.
 */
#include "platform/NamedMutex.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {
void SleepFor(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace

NamedMutex::NamedMutex(std::string_view name, unsigned delayMs, int retries)
    : NamedMutex(name, delayMs, retries, &SleepFor) {}

NamedMutex::NamedMutex(std::string_view name, unsigned delayMs, int retries, Sleep sleep) {
    for (;;) {
        if (TryOnce(name))
            return;
        if (retries <= 0)
            return;
        if (sleep)
            sleep(delayMs);
        // With retries 2 and the name taken, the order is try, sleep, try, sleep, return.
        if (--retries <= 0)
            return;
    }
}

NamedMutex::~NamedMutex() {
    Close();
}

void NamedMutex::Close() {
    if (socket_ >= 0) {
        ::close(socket_);
        // Resetting to -1 keeps the destructor from closing, after an explicit Close, a number
        // that may by then belong to another descriptor.
        socket_ = -1;
    }
}

bool NamedMutex::TryOnce(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract namespace: a leading NUL, then the name's bytes, no terminator.
    if (name.empty() || name.size() > sizeof(address.sun_path) - 1) {
        lastError_ = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = uint32_t(errno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        lastError_ = error == EADDRINUSE ? kErrorAlreadyExists : uint32_t(error);
        return false;
    }
    socket_ = fd;
    lastError_ = 0;
    return true;
}

} // namespace platform
