/*
 * Follows a set of torrents with one record each, hooked to the torrent's state and finish events.
 * An event is stored in the record first and relayed through the list afterwards, so a receiver
 * that queries the list sees the new value. Peer statistics are gathered by separate
 * UpdateStatistics calls and written to the log when the torrent finishes.
 */
#include "launcher/transfer/TorrentState.h"

#include "io/Log.h"

#include <string>

namespace {

const char16_t kLogName[] = u"torrents.log";

std::u16string Key(const nstl::wstring& text) {
    return std::u16string(text.c_str(), text.size());
}

} // namespace

nstl::wstring TorrentLogName(ITorrent* torrent) {
    const nstl::wstring path = torrent->GetTorrentPath();
    // With no separator cut stays -1 and the whole path is the name. For "a\b.torrent" cut is 1,
    // so the name starts at 2 and has 11 - 2 = 9 characters.
    int cut = -1;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == u'/' || path[i] == u'\\')
            cut = static_cast<int>(i);
    return nstl::wstring(path.c_str() + cut + 1, path.size() - static_cast<std::size_t>(cut + 1));
}

// Both pointers are plain: the record keeps neither its list nor its torrent alive, so both must
// outlast its use.
TorrentState::TorrentState(TorrentStateList* owner, ITorrent* torrent) : owner_(owner), torrent_(torrent) {}

void TorrentState::OnStateChanged(int state) {
    lastState_ = state;
    owner_->stateRelay.Invoke(state);
}

void TorrentState::OnFinished() {
    finished_ = true;
    WriteStatistics();
    owner_->finishedRelay.Invoke();
}

void TorrentState::UpdateStatistics() {
    nstl::vector<PeerRecord> peers;
    torrent_->GetPeers(peers);
    std::lock_guard<std::mutex> guard(statsLock_);
    for (const PeerRecord& peer : peers) {
        // The address includes the port, so one host on two ports has two entries. A known peer
        // keeps its id and first rates; its byte counts are replaced, not summed: 100, then 250
        // leaves 250. Peers that have disconnected stay in the map.
        auto [entry, added] = peerStats_.try_emplace(Key(peer.address));
        PeerStatistics& stats = entry->second;
        if (added) {
            stats.address = peer.address;
            stats.id = peer.id;
            stats.uploadRate = peer.uploadRate;
            stats.downloadRate = peer.downloadRate;
        }
        stats.downloaded = peer.downloaded;
        stats.uploaded = peer.uploaded;
    }
}

void TorrentState::WriteStatistics() {
    const nstl::wstring name = TorrentLogName(torrent_);
    {
        LogEntry entry = StreamHelper::GetLog(kLogName);
        entry << u"Torrent " << name << u" finished\n";
    }
    {
        LogEntry entry = StreamHelper::GetLog(kLogName);
        entry << "Statistics:\n";
    }
    // Writes what the last UpdateStatistics gathered; the peers are not asked again here.
    std::lock_guard<std::mutex> guard(statsLock_);
    for (const auto& [key, stats] : peerStats_) {
        LogEntry entry = StreamHelper::GetLog(kLogName);
        entry << u"ip: " << stats.address << u", id:" << stats.id << ", dl: " << stats.downloaded
              << ", up: " << stats.uploaded << '\n';
    }
}

void TorrentStateList::Add(ITorrent* torrent) {
    Strong<TorrentState> state(new TorrentState(this, torrent));
    states_.push_back(state);
    torrent->stateEvent.Connect<&TorrentState::OnStateChanged>(state.Get());
    torrent->finishedEvent.Connect<&TorrentState::OnFinished>(state.Get());
    LogEntry entry = StreamHelper::GetLog(kLogName);
    entry << u"Starting downloading torrent: " << TorrentLogName(torrent) << '\n';
}

// A torrent that has not reported a state yet counts as being in state -1.
bool TorrentStateList::AnyInState(int state) const {
    for (const Strong<TorrentState>& record : states_)
        if (record->GetLastState() == state)
            return true;
    return false;
}

void TorrentStateList::UpdateStatistics() {
    for (const Strong<TorrentState>& record : states_)
        record->UpdateStatistics();
}

std::size_t TorrentStateList::FinishedCount() const {
    std::size_t count = 0;
    for (const Strong<TorrentState>& record : states_)
        if (record->HasFinished())
            ++count;
    return count;
}
