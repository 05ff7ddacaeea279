#pragma once

// One torrent of a TorrentSession: added paused and not auto-managed (it must not start before the
// step's subscriptions and the alert dispatch are in place), with the system's fixed per-torrent
// settings and the session's web seeds. Pad files are left out of every list and size.

#include "launcher/transfer/ITorrent.h"
#include "launcher/transfer/TorrentSession.h"

#include <chrono>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <vector>

class Torrent final : public ITorrent {
public:
    // Null when the .torrent cannot be read or decoded, when `checkFiles` is set and a file of the
    // torrent is missing from the save folder, or when the engine refuses it. Paths are full and UTF-8.
    static Strong<Torrent> Add(TorrentSession* session, const nstl::string& torrentPath,
                               const nstl::string& resumePath, const nstl::string& saveFolder,
                               bool checkFiles, int uploadLimit);
    ~Torrent() override;

    bool GetWantedFiles(nstl::vector<nstl::string>& out) override;
    int GetState() override;
    std::uint64_t GetTotalSize() override { return totalSize_; }
    void GetStatus(TransferStatus& out) override;
    void GetPeers(nstl::vector<PeerRecord>& out) override;
    nstl::wstring GetTorrentPath() override { return torrentPath_; }
    bool IsPaused() override;
    void SetPaused(bool paused) override;
    void SetDownloadRate(float kilobytesPerSecond) override;
    float GetDownloadRate() override;
    nstl::wstring GetTopFolder() override { return topFolder_; }
    bool SelectFiles(const nstl::vector<nstl::string>& wanted, std::uint64_t& wantedSize) override;
    void ForceReannounce() override;
    void ClearError() override;

    // Writes the engine's resume data, bencoded, to the resume path.
    void SaveResumeData(const lt::add_torrent_params& params);

    const lt::torrent_handle& GetHandle() const { return handle_; }
    int GetUploadLimit();
    int GetMaxConnections();

    // Whether every file of the torrent exists in the folder (full, UTF-8).
    static bool AllFilesExist(const lt::torrent_info& metadata, const nstl::string& folder);

private:
    Torrent(TorrentSession* session, lt::torrent_handle handle,
            std::shared_ptr<const lt::torrent_info> metadata, const nstl::string& torrentPath,
            const nstl::string& resumePath);

    void WaitForPriorities(const std::vector<lt::download_priority_t>& priorities);
    static constexpr std::chrono::seconds kPriorityWait{10};

    Strong<TorrentSession> session_;
    lt::torrent_handle handle_;
    std::shared_ptr<const lt::torrent_info> metadata_;
    std::uint64_t totalSize_ = 0;
    // What SelectFiles gave the engine, per file index.
    std::vector<bool> wanted_;
    nstl::string resumePath_;
    nstl::wstring torrentPath_; // lower-cased
    nstl::wstring topFolder_;
};

// The metadata of a .torrent file (decoded with a nesting limit of 1000); null when the file is empty,
// unreadable or not a torrent.
std::shared_ptr<const lt::torrent_info> ReadTorrentFile(const nstl::string& path);

// The paths of the torrent's files (pad files left out), "/"-separated UTF-8. False when the .torrent
// cannot be read.
bool ListTorrentFiles(const nstl::wstring& torrentPath, nstl::vector<nstl::string>& out);
