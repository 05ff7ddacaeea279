#pragma once

// The patch server's client: asks which game and launcher versions are current, decides between up to
// date, launcher outdated and a chain of patches, and fetches the chain's .torrent files. One run per
// client; its owner polls it from a window timer and every handler runs inside that poll.

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/AbstractServer.h"
#include "launcher/transfer/PatchInfo.h"
#include "launcher/transfer/ServerRequests.h"
#include "launcher/update/server/ServerVersion.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <cstdint>

class IPatchServer : public RefCounter {
public:
    ~IPatchServer() override = default;
    virtual bool Start() = 0;
    virtual bool Update(std::uint64_t elapsedMs) = 0;

    // Every torrent file of the chain has arrived: (patches, isOldVersion).
    EventList<PatchInfos*, bool> resultEvent;
    // Nothing to download.
    EventList<> doneEvent;
    EventList<> launcherOutdatedEvent;
    EventList<int> serverErrorEvent;
    // -1, -4, -5 from the status; -3 an unreadable document; -2 no chain from the installed version.
    EventList<int> logicErrorEvent;
};

class HttpPatchClient final : public HttpHandler::ServerRequests<IPatchServer> {
public:
    // Null when the installed version text is empty.
    static Strong<HttpPatchClient> Create(const ServerConfig& server, const nstl::wstring& installedVersion);

    bool Start() override;
    bool Update(std::uint64_t elapsedMs) override;

    PatchInfos* GetPatches() const { return patches_.Get(); }

    // The server-list address: host, port (80 when absent) and path; false when the URL has no
    // "//" or no "/" after the host.
    static bool SplitUrl(const nstl::string& url, nstl::string* host, std::uint16_t* port,
                         nstl::string* path);

private:
    enum class Stage { CurrentVersion, PatchesHistory, Torrent, ServerList };

    HttpPatchClient(const ServerConfig& server, const nstl::wstring& installedVersion);

    // The file of the stage, from the server of the stage.
    void Ask(const nstl::wstring& fileName);
    bool OnData(const char* data, std::size_t length) override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;

    void OnCurrentVersion(const char* data, std::size_t length);
    void OnPatchesHistory(const char* data, std::size_t length);
    void OnTorrentFile(const char* data, std::size_t length);
    void RequestNextTorrent();
    void FetchServerList();
    void SaveServerList(const char* data, std::size_t length);

    ServerConfig server_;
    nstl::wstring installedVersion_;
    Strong<PatchInfos> patches_;
    Stage stage_ = Stage::CurrentVersion;
    bool isOldVersion_ = false;
    bool probing_ = false;
    nstl::vector<PatchesTree::UpdateItem> chain_;
    int index_ = -1;
};
