#pragma once

// The progress record of a download and the record of one connected peer.

#include "nstl/Algorithm.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstdint>

struct TransferStatus {
    std::uint32_t percent = 0; // 0 to 100, filled by the functor
    std::uint32_t peers = 0;   // connected peers
    std::uint64_t done = 0;    // bytes downloaded
    std::int32_t downloadRate = 0;
    std::uint32_t uploaded = 0;
    std::int64_t uploadRate = 0;
};

struct PeerRecord {
    nstl::wstring address; // the IP address, " : " and the port
    nstl::wstring id;      // made from the 20-byte peer id
    int uploadRate = 0;    // 0 while nothing has been uploaded to the peer
    int downloadRate = 0;
    std::uint32_t downloaded = 0;
    std::uint32_t uploaded = 0;
};

using PeerRecords = nstl::vector<PeerRecord>;

// The order the page shows peers in: the fastest download first; equal rates keep their order.
void SortPeersFastestFirst(PeerRecords& peers);
