#pragma once

// The records through which the patch and launcher-files downloads follow their torrents: each record
// keeps its torrent's last engine state and the statistics of every peer seen, writes "torrents.log",
// and relays state changes and the end of the torrent to the step through the list's two relays.
//
// All of it runs on the UI thread: the torrent's events (and so the relays' receivers and the finish
// lines) are posted there by the session.

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/transfer/ITorrent.h"
#include "nstl/String.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

struct PeerStatistics {
    nstl::wstring address;
    nstl::wstring id;
    int uploadRate = 0;
    int downloadRate = 0;
    std::uint32_t downloaded = 0;
    std::uint32_t uploaded = 0;
};

class TorrentStateList;

class TorrentState : public RefCounter {
public:
    TorrentState(TorrentStateList* owner, ITorrent* torrent);

    void OnStateChanged(int state);
    void OnFinished();
    // Takes the torrent's peers: new addresses are added whole, known ones get their byte counts renewed.
    void UpdateStatistics();
    void WriteStatistics();

    int GetLastState() const { return lastState_.load(); }
    // Whether the torrent has finished at least once (a recheck may finish it again).
    bool HasFinished() const { return finished_.load(); }
    ITorrent* GetTorrent() const { return torrent_; }

private:
    TorrentStateList* owner_;
    std::atomic<int> lastState_{-1};
    std::atomic<bool> finished_{false};
    ITorrent* torrent_;
    std::mutex statsLock_;
    std::map<std::u16string, PeerStatistics> peerStats_;
};

class TorrentStateList {
public:
    EventList<int> stateRelay;
    EventList<> finishedRelay;

    // Follows the torrent from now on and writes the start line.
    void Add(ITorrent* torrent);
    bool AnyInState(int state) const;
    void UpdateStatistics();
    // How many of the torrents have finished (each counted once).
    std::size_t FinishedCount() const;
    std::size_t size() const { return states_.size(); }
    TorrentState* operator[](std::size_t i) const { return states_[i].Get(); }

private:
    std::vector<Strong<TorrentState>> states_;
};

// The torrent's name in the log: the file-name part of its (lower-cased) .torrent path.
nstl::wstring TorrentLogName(ITorrent* torrent);
