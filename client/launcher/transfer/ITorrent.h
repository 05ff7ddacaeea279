#pragma once

// One torrent of a torrent session, as the download steps see it. The listener lists are raised on the
// UI thread (the session's alert thread posts them there, in the engine's order); every operation is
// called from the UI thread.

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "launcher/transfer/TransferStatus.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstdint>

// The engine's torrent states, as passed by stateEvent and answered by GetState.
namespace TorrentEngineState {
inline constexpr int kUnknown = -1;
inline constexpr int kQueuedForChecking = 0;
inline constexpr int kCheckingFiles = 1;
inline constexpr int kDownloadingMetadata = 2;
inline constexpr int kDownloading = 3;
inline constexpr int kFinished = 4;
inline constexpr int kSeeding = 5;
inline constexpr int kAllocating = 6;
inline constexpr int kCheckingResumeData = 7;
} // namespace TorrentEngineState

class ITorrent : public RefCounter {
public:
    ~ITorrent() override = default;

    EventList<> pausedEvent;
    EventList<> resumedEvent;
    EventList<int> stateEvent;
    // peer id text, address text (as in PeerRecord)
    EventList<const nstl::wstring&, const nstl::wstring&> peerConnectedEvent;
    EventList<const nstl::wstring&, const nstl::wstring&> peerDisconnectedEvent;
    EventList<> finishedEvent;
    EventList<> deletedEvent;
    EventList<> deleteFailedEvent;
    EventList<> fileErrorEvent;

    // The paths ("/"-separated UTF-8, as the torrent names them) of the files with a priority above 0.
    virtual bool GetWantedFiles(nstl::vector<nstl::string>& out) = 0;
    virtual int GetState() = 0;
    virtual std::uint64_t GetTotalSize() = 0;
    virtual void GetStatus(TransferStatus& out) = 0;
    virtual void GetPeers(nstl::vector<PeerRecord>& out) = 0;
    virtual nstl::wstring GetTorrentPath() = 0;
    virtual bool IsPaused() = 0;
    virtual void SetPaused(bool paused) = 0;
    // Kilobytes per second; about 0 pauses, below 0 is unlimited.
    virtual void SetDownloadRate(float kilobytesPerSecond) = 0;
    // 0 while paused, -1 when unlimited.
    virtual float GetDownloadRate() = 0;
    virtual nstl::wstring GetTopFolder() = 0;
    virtual bool SelectFiles(const nstl::vector<nstl::string>& wanted, std::uint64_t& wantedSize) = 0;
    virtual void ForceReannounce() = 0;
    // Leaves the error state the engine stopped the torrent in (a failed write) and lets it run again.
    virtual void ClearError() = 0;
};
