#pragma once

// Local message sockets (AF_UNIX, SOCK_SEQPACKET) in place of the named message pipes the launcher
// shares with the portal client: each send is one packet and each receive takes one whole packet, so
// the packet framing of the pipe protocol carries over unchanged.

#include "platform/UniqueFd.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <system_error>

namespace platform {

class SeqPacketSocket {
public:
    SeqPacketSocket() = default;
    explicit SeqPacketSocket(UniqueFd fd) : fd_(std::move(fd)) {}

    // Connects to the socket at `path`. A path too long for a socket address is refused
    // (filename_too_long), never cut to another name.
    static SeqPacketSocket Connect(const std::string& path, std::error_code& error);

    bool valid() const { return fd_.valid(); }
    explicit operator bool() const { return valid(); }
    int fd() const { return fd_.get(); }
    void Close() { fd_.reset(); }

    // The user id of the process at the other end; -1 when it cannot be read.
    long PeerUid() const;

    // Sends one packet without blocking: the bytes sent, 0 when the socket cannot take it now, -1 on
    // failure (the link is gone).
    ssize_t Send(const void* data, std::size_t size);
    // Receives one packet without blocking into the buffer: its whole length (which may exceed the
    // buffer, the rest being lost: `truncated` says so), 0 when the peer closed, -1 when nothing
    // waits (`wouldBlock`) or on failure.
    ssize_t Receive(void* buffer, std::size_t size, bool& truncated, bool& wouldBlock);

private:
    UniqueFd fd_;
};

// A listening socket (for the tests' portal-client stand-in).
class SeqPacketListener {
public:
    // Binds and listens at `path`, replacing a socket file left there. Refuses a path too long.
    static SeqPacketListener Listen(const std::string& path, std::error_code& error);
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // Waits up to `timeoutMs` (-1: no limit) for a connection.
    SeqPacketSocket Accept(int timeoutMs);

private:
    UniqueFd fd_;
};

// A wake-up signal another thread can raise (an eventfd).
class WakeEvent {
public:
    WakeEvent();
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void Signal();
    // Clears the signal.
    void Drain();

private:
    UniqueFd fd_;
};

// Waits up to `timeoutMs` for the socket (readable; writable too when `wantWrite`) or the event.
struct PollResult {
    bool readable = false;
    bool writable = false;
    bool hangUp = false;
    bool woken = false;
};
PollResult WaitForSocketOrEvent(const SeqPacketSocket* socket, bool wantWrite, const WakeEvent& event,
                                int timeoutMs);

} // namespace platform
