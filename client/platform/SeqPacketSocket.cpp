/*
 * Passes whole packets between processes over AF_UNIX sockets. Connect and Listen turn the path
 * into an address first, and on failure give back an empty object with `error` set. Send and
 * Receive do not block: a caller waits in WaitForSocketOrEvent and then acts on the flags it
 * returns. Another thread ends that wait with WakeEvent::Signal, and the woken side calls Drain,
 * or else its next wait returns at once.
 */
#include "platform/SeqPacketSocket.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace platform {

namespace {

std::error_code Errno(int value) {
    return std::error_code(value, std::generic_category());
}

bool MakeAddress(const std::string& path, sockaddr_un& address, std::error_code& error) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A NUL in front would name a socket in Linux's abstract namespace instead of a file, and a
    // later one would cut the path short.
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = Errno(EINVAL);
        return false;
    }
    // One byte stays free for the ending NUL, which the memset has already put there: with Linux's
    // 108-byte sun_path, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path) {
        error = Errno(ENAMETOOLONG);
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

} // namespace

SeqPacketSocket SeqPacketSocket::Connect(const std::string& path, std::error_code& error) {
    error.clear();
    sockaddr_un address;
    if (!MakeAddress(path, address, error))
        return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = Errno(errno);
        return {};
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = Errno(errno);
        return {};
    }
    return SeqPacketSocket(std::move(fd));
}

long SeqPacketSocket::PeerUid() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

ssize_t SeqPacketSocket::Send(const void* data, std::size_t size) {
    // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which by default ends
    // the process; this way it is an ordinary -1.
    const ssize_t sent = ::send(fd_.get(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0)
        return sent;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    return -1;
}

ssize_t SeqPacketSocket::Receive(void* buffer, std::size_t size, bool& truncated, bool& wouldBlock) {
    truncated = false;
    wouldBlock = false;
    // MSG_TRUNC makes recv answer the packet's real length: a 5000-byte packet read into 4096
    // bytes gives 5000 with `truncated` set, and only the first 4096 bytes are in the buffer.
    const ssize_t length = ::recv(fd_.get(), buffer, size, MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0) {
        wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        return -1;
    }
    truncated = static_cast<std::size_t>(length) > size;
    return length;
}

SeqPacketListener SeqPacketListener::Listen(const std::string& path, std::error_code& error) {
    error.clear();
    sockaddr_un address;
    SeqPacketListener listener;
    if (!MakeAddress(path, address, error))
        return listener;
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = Errno(errno);
        return listener;
    }
    ::unlink(path.c_str());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        error = Errno(errno);
        return listener;
    }
    // Handed over only once bind and listen have both succeeded, so a listener with a descriptor
    // can take connections.
    listener.fd_ = std::move(fd);
    return listener;
}

SeqPacketSocket SeqPacketListener::Accept(int timeoutMs) {
    pollfd entry{fd_.get(), POLLIN, 0};
    // A timeout, an interrupted wait and a failed poll all give an empty socket.
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return {};
    // The new socket does not inherit close-on-exec from the listener, so it is asked for again
    // here.
    return SeqPacketSocket(UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)));
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::Signal() {
    // The eventfd adds up what is written: three signals before a Drain make one wake-up, and the
    // single read there takes the 3 and sets the count back to 0.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

void WakeEvent::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_.get(), &count, sizeof count);
}

PollResult WaitForSocketOrEvent(const SeqPacketSocket* socket, bool wantWrite, const WakeEvent& event,
                                int timeoutMs) {
    pollfd entries[2] = {{event.fd(), POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    if (socket != nullptr && socket->valid()) {
        entries[1] = {socket->fd(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        count = 2;
    }
    PollResult result;
    if (::poll(entries, count, timeoutMs) <= 0)
        return result;
    result.woken = (entries[0].revents & POLLIN) != 0;
    if (count == 2) {
        result.readable = (entries[1].revents & POLLIN) != 0;
        result.writable = (entries[1].revents & POLLOUT) != 0;
        // poll reports these two without being asked for them. `readable` may be set along with
        // them, when the peer's last packets still wait to be received.
        result.hangUp = (entries[1].revents & (POLLHUP | POLLERR)) != 0;
    }
    return result;
}

} // namespace platform
