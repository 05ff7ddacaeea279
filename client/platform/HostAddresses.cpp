/*
 * Asks getaddrinfo for a host's addresses and copies each IPv4 or IPv6 result into a HostAddress,
 * skipping other families and repeats. An empty host or a failed lookup gives an empty list.
 */
#include "platform/HostAddresses.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {
namespace {

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

} // namespace

std::vector<HostAddress> ResolveHost(const std::string& host) {
    std::vector<HostAddress> addresses;
    if (host.empty())
        return addresses;
    addrinfo hints{};
    // With one socket type fixed, the resolver does not list the same address again for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    // Frees the whole linked list on every way out, including an exception from push_back.
    const std::unique_ptr<addrinfo, AddressListFree> list(found);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // Starts zeroed, so the twelve bytes an IPv4 address leaves unused compare equal in the
        // duplicate search.
        HostAddress address;
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.bytes.data(), &in->sin_addr.s_addr, 4);
        } else if (entry->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address.v6 = true;
            std::memcpy(address.bytes.data(), in6->sin6_addr.s6_addr, 16);
        } else {
            continue;
        }
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    return addresses;
}

} // namespace platform
