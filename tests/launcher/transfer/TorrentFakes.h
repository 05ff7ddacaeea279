/*
 * Replaces the torrent engine with objects that record what a step asks of them and return values
 * set by the test. The session creates a torrent at the first request for a name and returns the
 * same one afterwards, so a test can fetch it and raise its events, which run the handlers that
 * the step attached. Nothing happens by itself: states, progress, peers and the end of a removal
 * change only when the test sets them. Locks and atomics cover the values that the test and a
 * second thread share.
 */
#pragma once

// Stand-ins for the engine side of the torrent steps: a torrent and a session whose events a test raises
// by hand (from its own thread or from one it starts, as the engine's alert thread would).

#include "launcher/transfer/ITorrentSession.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace torrent_test {

class FakeTorrent final : public ITorrent {
public:
    bool GetWantedFiles(nstl::vector<nstl::string>& out) override {
        out = wantedFiles;
        return true;
    }
    // Independent of stateEvent: raising the event does not change this value, and setting the
    // value raises nothing.
    int GetState() override { return state; }
    std::uint64_t GetTotalSize() override { return totalSize; }
    void GetStatus(TransferStatus& out) override { out = status; }
    void GetPeers(nstl::vector<PeerRecord>& out) override {
        std::lock_guard<std::mutex> guard(lock);
        out = peers;
    }
    nstl::wstring GetTorrentPath() override { return torrentPath; }
    bool IsPaused() override { return paused; }
    void SetPaused(bool value) override { paused = value; }
    void SetDownloadRate(float rate) override { downloadRate = rate; }
    float GetDownloadRate() override { return downloadRate; }
    nstl::wstring GetTopFolder() override { return {}; }
    bool SelectFiles(const nstl::vector<nstl::string>& wanted, std::uint64_t& wantedSize) override {
        selected = wanted;
        // The full size is returned whatever was selected, so totals in tests are plain sums of
        // the torrents' sizes.
        wantedSize = totalSize;
        return true;
    }
    void ForceReannounce() override {}
    // Counts the call and unpauses the torrent, but raises no resumedEvent; a test that needs one
    // has to raise it.
    void ClearError() override {
        ++errorsCleared;
        paused = false;
    }

    void SetPeers(nstl::vector<PeerRecord> list) {
        std::lock_guard<std::mutex> guard(lock);
        peers = std::move(list);
    }

    std::mutex lock;
    nstl::vector<nstl::string> wantedFiles;
    nstl::vector<nstl::string> selected;
    nstl::vector<PeerRecord> peers;
    TransferStatus status;
    std::atomic<int> state{-1};
    std::uint64_t totalSize = 0;
    nstl::wstring torrentPath = u"/game/patches/torrents/patch_1.torrent";
    // Starts as true so that a test can tell whether the step resumed the torrent.
    std::atomic<bool> paused{true};
    float downloadRate = -1;
    std::atomic<int> errorsCleared{0};
};

// The id is the same for all peers, so tests tell them apart by address; the rate matters only
// where the order is checked.
inline PeerRecord Peer(const char16_t* address, std::uint32_t downloaded, std::uint32_t uploaded,
                       int downRate = 0) {
    PeerRecord record;
    record.address = address;
    record.id = u"2d4c54";
    record.downloaded = downloaded;
    record.uploaded = uploaded;
    record.downloadRate = downRate;
    return record;
}

} // namespace torrent_test

namespace torrent_test {

// A session whose torrents are FakeTorrents, one per .torrent name, made on demand.
class FakeSession final : public ITorrentSession {
public:
    // The second argument is ignored: a torrent is identified by its file name alone.
    Strong<ITorrent> AddTorrent(const nstl::wstring& file, const nstl::wstring&) override {
        return AddTorrent(file);
    }
    Strong<ITorrent> AddTorrent(const nstl::wstring& file) override {
        std::u16string key(file.c_str(), file.size());
        if (refused.count(key))
            return nullptr;
        // Creates an empty entry for a new name and finds the existing torrent for a known one, so
        // a repeated request neither loses handlers nor resets values.
        Strong<FakeTorrent>& torrent = torrents[key];
        if (!torrent) {
            torrent = Strong<FakeTorrent>(new FakeTorrent);
            torrent->torrentPath = file;
            // Read only at creation, so a test must fill sizes before the step starts; otherwise
            // the torrent gets 1000 bytes.
            torrent->totalSize = sizes.count(key) ? sizes[key] : 1000;
        }
        return Strong<ITorrent>(torrent.Get());
    }
    bool GetStatus(TransferStatus& out) override {
        std::lock_guard<std::mutex> guard(lock);
        // The status is copied out even when the result is false; the flag only says whether it
        // counts as fresh.
        out = status;
        return fresh;
    }
    std::uint64_t GetPayloadReceived() override { return payloadReceived; }
    bool GetPeers(nstl::vector<PeerRecord>& out) override {
        std::lock_guard<std::mutex> guard(lock);
        out = peers;
        // An empty peer list is reported as false.
        return !out.empty();
    }
    bool StartAlertDispatch() override {
        ++dispatchStarts;
        return true;
    }
    void StopAlertDispatch() override { ++dispatchStops; }
    void SetDownloadRateLimit(int rate) override { rateLimit = rate; }
    bool IsPaused() override { return paused; }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    // Only counts the request: the torrents stay in the map, and AllRemoved stays false until the
    // test changes it.
    void FlushAndRemoveAll() override { ++flushes; }
    bool AllRemoved() override { return allRemoved; }

    // The pointer is borrowed from the map. A name that was never added leaves an empty entry
    // behind, which a later AddTorrent fills.
    FakeTorrent* Torrent(const char16_t* file) { return torrents[file].Get(); }

    // Guards status and peers, so a test that changes either while a step is running should hold
    // it.
    std::mutex lock;
    std::map<std::u16string, Strong<FakeTorrent>> torrents;
    std::map<std::u16string, std::uint64_t> sizes;
    std::set<std::u16string> refused;
    TransferStatus status;
    // Whether the snapshot counts as fresh (the engine's alert thread keeps it so).
    std::atomic<bool> fresh{true};
    nstl::vector<PeerRecord> peers;
    std::atomic<std::uint64_t> payloadReceived{0};
    std::atomic<int> dispatchStarts{0};
    std::atomic<int> dispatchStops{0};
    std::atomic<int> flushes{0};
    std::atomic<bool> allRemoved{false};
    bool paused = false;
    int rateLimit = 0;
};

} // namespace torrent_test
