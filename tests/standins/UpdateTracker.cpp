/*
 * Turns the query text of a BitTorrent announce into a bencoded answer. Announce splits the text
 * into name and value pairs, decodes each value, and checks the hash and then the port before it
 * touches the shared table of ports per hash. One lock covers both the update and the listing of
 * the other peers. A rejected announce leaves the table as it was and gets a failure reason
 * instead.
 */
#include "UpdateTracker.h"

#include <cstdlib>

namespace update_server {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Failure(std::string_view reason) {
    return "d14:failure reason" + std::to_string(reason.size()) + ":" + std::string(reason) + "e";
}

} // namespace

bool PercentDecode(std::string_view text, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" fails here, while "%41" passes with i at 0
        // and a size of 3.
        if (i + 2 >= text.size())
            return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

std::string Tracker::Announce(std::string_view query) {
    std::string infoHash;
    std::string event;
    long port = 0;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = pair.substr(0, equals);
        std::string value;
        if (!PercentDecode(pair.substr(equals + 1), value))
            return Failure("bad escape");
        if (name == "info_hash")
            infoHash = value;
        else if (name == "port")
            port = std::strtol(value.c_str(), nullptr, 10);
        else if (name == "event")
            event = value;
    }
    // Counted after decoding, so 60 characters of escapes make 20 bytes. A query without a hash
    // leaves it empty and fails here too.
    if (infoHash.size() != 20)
        return Failure("bad info_hash");
    if (port <= 0 || port > 65535)
        return Failure("bad port");

    std::string peers;
    {
        std::lock_guard lock(mutex_);
        auto& swarm = swarms_[infoHash];
        if (event == "stopped")
            swarm.erase(static_cast<std::uint16_t>(port));
        else
            swarm.insert(static_cast<std::uint16_t>(port));
        for (const std::uint16_t other : swarm) {
            if (other == port || event == "stopped")
                continue;
            // Every peer is on this machine: the tracker hands out loopback addresses only.
            peers += std::string{'\x7f', '\0', '\0', '\x01'};
            // The port goes high byte first: 6881 is 0x1AE1 and becomes 1A E1, which makes six
            // bytes per peer.
            peers.push_back(static_cast<char>(other >> 8));
            peers.push_back(static_cast<char>(other & 0xff));
        }
    }
    return "d8:intervali5e12:min intervali1e5:peers" + std::to_string(peers.size()) + ":" + peers + "e";
}

} // namespace update_server
