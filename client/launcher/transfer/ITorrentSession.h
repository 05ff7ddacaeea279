#pragma once

// One torrent engine session of a download step. The step adds its torrents (paused), subscribes to
// them, starts the alert dispatch and only then resumes them, so no engine event is lost. The step's
// destructor stops the dispatch first, so no handler meets a receiver that is being destroyed. Every
// operation is called on the UI thread, and the torrents' events are raised there.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/transfer/ITorrent.h"
#include "launcher/transfer/TransferStatus.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstdint>

class ITorrentSession : public RefCounter {
public:
    ~ITorrentSession() override = default;

    // The .torrent file is named relative to the session's data folder. With a folder: the data goes
    // there, and the torrent is added only when every one of its files already exists in it.
    virtual Strong<ITorrent> AddTorrent(const nstl::wstring& torrentFile, const nstl::wstring& folder) = 0;
    virtual Strong<ITorrent> AddTorrent(const nstl::wstring& torrentFile) = 0;

    // Copies the status snapshot; true while it is fresh (refreshed within the last 2000 ms).
    virtual bool GetStatus(TransferStatus& out) = 0;
    // The payload bytes received by all torrents, as of the last snapshot: unlike the snapshot's `done`
    // (verified data), it grows while a large piece is still arriving.
    virtual std::uint64_t GetPayloadReceived() = 0;
    // Every peer of every torrent; false when there is none.
    virtual bool GetPeers(nstl::vector<PeerRecord>& out) = 0;

    virtual bool StartAlertDispatch() = 0;
    // Ends the dispatch: no torrent event is raised any more, those not yet delivered are dropped. Safe to
    // call more than once.
    virtual void StopAlertDispatch() = 0;

    // Kilobytes per second; 0 or less is unlimited.
    virtual void SetDownloadRateLimit(int kilobytesPerSecond) = 0;
    virtual bool IsPaused() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;

    // Flushes every torrent's data to disk and then removes the torrent from the engine (its files stay).
    virtual void FlushAndRemoveAll() = 0;
    virtual bool AllRemoved() = 0;
};
