#pragma once

// The texts that name a peer in the peer records, the torrents' peer events and the torrent log.

#include "launcher/transfer/TransferStatus.h"
#include "nstl/String.h"

#include <libtorrent/peer_id.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/socket.hpp>

namespace TorrentPeerText {

// The IP address, " : " and the port.
nstl::wstring Address(const lt::tcp::endpoint& endpoint);
// The 20-byte peer id in hexadecimal.
nstl::wstring Id(const lt::peer_id& id);
PeerRecord Record(const lt::peer_info& peer);

} // namespace TorrentPeerText
