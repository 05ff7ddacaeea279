#pragma once

// The torrent engine session of one download step (libtorrent). The engine runs its own network and
// disk threads; its alerts are drained by one thread of ours. That thread refreshes a status snapshot
// each second under the session's lock, which the step's UI timer copies, and removes the flushed
// torrents; the events of the session's torrents it only queues, in the engine's order, and posts to
// the main loop (PostToUiThread), so that every receiver of a torrent's event runs on the UI thread.
//
// Ownership: the step holds the session, and so does every Torrent; the session holds its torrents only
// weakly. The session is made, used and released on the UI thread. The engine goes when the session
// goes, after the alert thread has been joined; events still queued then are dropped.

#include "launcher/transfer/ITorrentSession.h"
#include "launcher/transfer/TorrentSessionConfig.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <libtorrent/fwd.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Torrent;

// Verified bytes of a torrent's wanted files, at most `wanted`.
std::uint64_t VerifiedWantedBytes(const lt::torrent_status& status, std::uint64_t wanted);

class TorrentSession final : public ITorrentSession {
public:
    using Clock = std::function<std::uint64_t()>; // milliseconds, any epoch

    // Null when the folder does not exist or the engine cannot be set up. The clock (a steady one when
    // none is given) dates the snapshot.
    static Strong<TorrentSession> Create(const TorrentSessionConfig& config, const nstl::wstring& dataFolder,
                                         int uploadLimit, Clock clock = {});
    ~TorrentSession() override;
    TorrentSession(const TorrentSession&) = delete;
    TorrentSession& operator=(const TorrentSession&) = delete;

    Strong<ITorrent> AddTorrent(const nstl::wstring& torrentFile, const nstl::wstring& folder) override;
    Strong<ITorrent> AddTorrent(const nstl::wstring& torrentFile) override;
    bool GetStatus(TransferStatus& out) override;
    std::uint64_t GetPayloadReceived() override;
    bool GetPeers(nstl::vector<PeerRecord>& out) override;
    bool StartAlertDispatch() override;
    void StopAlertDispatch() override;
    void SetDownloadRateLimit(int kilobytesPerSecond) override;
    bool IsPaused() override;
    void Pause() override;
    void Resume() override;
    void FlushAndRemoveAll() override;
    bool AllRemoved() override;

    // The peers of one torrent; false when there is none.
    bool GetPeersOf(const lt::torrent_handle& handle, nstl::vector<PeerRecord>& out);
    // Takes a new snapshot unless the last one is less than a second old.
    void RefreshStatus();

    const TorrentSessionConfig& GetConfig() const { return config_; }
    // The data folder, full and UTF-8.
    const nstl::string& GetDataFolder() const { return dataFolder_; }
    lt::session& Engine() { return *engine_; }

    // The bytes of the torrent's wanted files (its files are selected after it was added).
    void SetWantedSize(const lt::torrent_handle& handle, std::uint64_t bytes);
    // Called by a Torrent that is going (UI thread): no event of it is raised any more.
    void Forget(const lt::torrent_handle& handle);

private:
    struct Wake;
    struct Inbox;
    struct Entry {
        lt::torrent_handle handle;
        std::uint64_t wanted;
    };

    TorrentSession(const TorrentSessionConfig& config, nstl::string dataFolder, int uploadLimit, Clock clock,
                   std::unique_ptr<lt::session> engine);
    Strong<ITorrent> Add(const nstl::wstring& torrentFile, const nstl::string* saveFolder);
    void AlertLoop();
    void ReplayCurrentStates();
    void Dispatch(lt::alert* alert);
    // Alert thread: queues `raise` for the alert's torrent; PostQueued hands the queue to the UI thread.
    void Queue(const lt::torrent_handle& handle, std::function<void(Torrent&)> raise);
    void PostQueued();
    // UI thread: raises the queued events of the torrents that are still alive, in order.
    static void Deliver(const std::shared_ptr<Inbox>& inbox);
    void Raise(const lt::torrent_handle& handle, const std::function<void(Torrent&)>& raise);
    void OnCacheFlushed(const lt::torrent_handle& handle);

    TorrentSessionConfig config_;
    nstl::string dataFolder_;
    int uploadLimit_;
    Clock clock_;
    std::unique_ptr<lt::session> engine_;

    std::mutex lock_; // torrents_, snapshot_, peerLists_, lastRefresh_
    std::map<lt::torrent_handle, Entry> torrents_;
    TransferStatus snapshot_;
    std::uint64_t payloadReceived_ = 0;
    std::map<lt::torrent_handle, std::vector<lt::peer_info>> peerLists_;
    std::uint64_t lastRefresh_;

    // UI thread only: the torrents whose events are raised, until they go; and whether the dispatch runs.
    std::map<lt::torrent_handle, Torrent*> live_;
    bool dispatching_ = false;

    std::atomic<bool> removing_{false};
    std::atomic<bool> allRemoved_{false};

    std::shared_ptr<Wake> wake_;
    std::shared_ptr<Inbox> inbox_;
    std::thread alertThread_;
};
