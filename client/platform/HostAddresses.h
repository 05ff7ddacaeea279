#pragma once

// The addresses a host name stands for, as the system's resolver answers.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An IPv4 address in the first four bytes, or an IPv6 address in all sixteen; network byte order.
struct HostAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const HostAddress&) const = default;
};

// The addresses of a host name or a numeric address, each once in the resolver's order; empty when
// it cannot be resolved. Blocks while the resolver asks.
std::vector<HostAddress> ResolveHost(const std::string& host);

} // namespace platform
