#pragma once

// The TCP sockets a process listens on, read from /proc: which of its descriptors are sockets, and
// which of those the kernel's tables (IPv4 and IPv6) show listening. Used to wait for a program that
// cannot report its port (aria2c) and to check what a session exposes.

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct ListeningSocket {
    bool loopback = false; // bound to 127.0.0.0/8 or ::1
    std::uint16_t port = 0;
};

// The listening sockets of `process` (0: this process). Empty when the process is gone or cannot be
// read.
std::vector<ListeningSocket> ListeningSockets(pid_t process = 0);

} // namespace testing_support
