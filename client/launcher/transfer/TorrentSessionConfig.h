#pragma once

// How a torrent session sets its engine up. Every download step fills it the same way; the defaults are
// the shipped program's, and tests switch the outside services off and let the system pick a port.

#include "nstl/String.h"

#include <string>
#include <utility>
#include <vector>

struct TorrentSessionConfig {
    // Listening: the first port, then up to (last - first) further ones when it is taken. A first port of
    // 0 lets the system choose.
    std::string listenAddress = "0.0.0.0";
    int listenPortFirst = 6968;
    int listenPortLast = 6978;

    // The HTTP mirrors' base URLs, each added to every torrent as a web seed.
    std::vector<std::string> webSeeds;

    bool enableDht = true;
    bool enableLsd = true;
    bool enableUpnp = true;
    bool enableNatPmp = true;
    // host, port
    std::vector<std::pair<std::string, int>> dhtRouters = {
        {"router.bittorrent.com", 6881}, {"router.utorrent.com", 6881}, {"dht.transmissionbt.com", 6881}};

    // Several peers behind one address (a household, or every stand-in of a test on 127.0.0.1).
    bool multipleConnectionsPerIp = false;

    // Appends the non-empty pieces of a ";"-separated list of mirror URLs, in order.
    void AddWebSeeds(const nstl::wstring& list);
};

// The set-up every download step's session uses: the installation's network settings, with the
// built-in mirror list when the installation names none.
TorrentSessionConfig ConfiguredSessionConfig();
