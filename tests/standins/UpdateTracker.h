#pragma once

// The update server's tiny BitTorrent tracker: it remembers which loopback peers announced which
// torrent and answers each announce with the others, in the compact form.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace update_server {

// Percent-decodes a URL text ("%41" -> 'A'); '+' stays '+'. False on a broken escape.
bool PercentDecode(std::string_view text, std::string& decoded);

class Tracker {
public:
    // `query`: the text after '?' of an announce request. Answers the bencoded body.
    std::string Announce(std::string_view query);

private:
    std::mutex mutex_;
    // info hash (20 raw bytes) -> the ports of the peers on 127.0.0.1
    std::map<std::string, std::set<std::uint16_t>> swarms_;
};

} // namespace update_server
