#pragma once

// Stand-ins for the engine side of the torrent steps: a torrent and a session whose events a test raises
// by hand (from its own thread or from one it starts, as the engine's alert thread would).

#include "launcher/transfer/ITorrentSession.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace torrent_test {

class FakeTorrent final : public ITorrent {
public:
    bool GetWantedFiles(nstl::vector<nstl::string>& out) override {
        out = wantedFiles;
        return true;
    }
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
        wantedSize = totalSize;
        return true;
    }
    void ForceReannounce() override {}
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
    std::atomic<bool> paused{true};
    float downloadRate = -1;
    std::atomic<int> errorsCleared{0};
};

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
