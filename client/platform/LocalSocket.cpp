/*
 * Connects, accepts, checks the peer and exchanges short texts over Unix stream sockets. A
 * listener goes through ListenWithoutBlocking first, since AcceptWaiting relies on the
 * non-blocking flag to return at once when nobody waits. Both exchange functions ask for
 * non-blocking transfers call by call, so they do not depend on the descriptor's own mode.
 */
#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace platform {

UniqueFd ConnectAbstract(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract namespace: a leading NUL, then the name's bytes, no terminator.
    if (name.empty() || name.size() > sizeof(address.sun_path) - 1) {
        return {};
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length must count the name exactly, as trailing zero bytes would be part of an abstract
    // name: a 5-byte name gives offset + 1 + 5.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return {};
    }
    return fd;
}

bool ListenWithoutBlocking(int fd, int backlog) {
    if (::listen(fd, backlog) != 0) {
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

UniqueFd AcceptWaiting(int listenFd) {
    for (;;) {
        const int accepted = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0 || errno != EINTR) {
            return UniqueFd(accepted);
        }
    }
}

bool PeerIsSameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer)) {
        return false;
    }
    return peer.uid == ::geteuid();
}

bool ReceiveExactly(int fd, std::string_view expected, int waitMs) {
    std::string received;
    char buffer[64];
    while (received.size() < expected.size()) {
        pollfd item{fd, POLLIN, 0};
        const int ready = ::poll(&item, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        // One read may take in more than is still expected. If 4 bytes are expected and 6 arrive
        // together, the comparison at the end fails.
        const ssize_t count = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        received.append(buffer, std::size_t(count));
    }
    return received == expected;
}

bool SendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A full send buffer ends here too (EAGAIN), and part of the text may already have gone
        // out.
        if (count <= 0) {
            return false;
        }
        text.remove_prefix(std::size_t(count));
    }
    return true;
}

} // namespace platform
