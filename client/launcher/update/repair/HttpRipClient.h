#pragma once

// The update server's client for a repair or a full download: reads the patch history for the names of
// the rip's torrent and version file, then fetches the rip torrent, the launcher's torrent and the
// version file, one request after another, and hands them over as one RipPatchInfo. One run per client;
// its owner polls it from a window timer and every handler runs inside that poll.

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/AbstractServer.h"
#include "launcher/transfer/ServerRequests.h"
#include "launcher/update/repair/RipPatchInfo.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>

class IRipServer : public RefCounter {
public:
    ~IRipServer() override = default;
    virtual bool Start() = 0;
    virtual bool Update(std::uint64_t elapsedMs) = 0;

    // Every file has arrived.
    EventList<RipPatchInfo*> resultEvent;
    // Transport codes 3, 6, 8, 9, 11.
    EventList<int> serverErrorEvent;
    // -1, -4, -5 from the status; -3 an unreadable patch history or a rip torrent path that leaves the
    // download folder.
    EventList<int> logicErrorEvent;
};

class HttpRipClient final : public HttpHandler::ServerRequests<IRipServer> {
public:
    static Strong<HttpRipClient> Create(const ServerConfig& server);

    bool Start() override;
    bool Update(std::uint64_t elapsedMs) override;

    RipPatchInfo* GetInfo() const { return info_.Get(); }

private:
    enum class Stage { kIdle, kHistory, kRipTorrent, kLauncherTorrent, kVersionFile, kDone };

    explicit HttpRipClient(const ServerConfig& server) : server_(server) {}

    // The largest answer of the file the stage asks for.
    static std::uint64_t BodyLimitOf(Stage stage);

    // The file of the stage.
    void Ask(const nstl::wstring& fileName);
    bool OnData(const char* data, std::size_t length) override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;

    void OnHistory(const char* data, std::size_t length);

    ServerConfig server_;
    Strong<RipPatchInfo> info_;
    nstl::wstring versionFilePath_;
    Stage stage_ = Stage::kIdle;
};
