/*
 * Splits the check into an interface that carries the events and an HTTP client that raises them.
 * The owner connects its handlers, calls Start and then keeps calling Update, inside which the
 * answer is delivered.
 */
#pragma once

// Asks the patch server whether a left-over patch job still follows the chain the server recommends.

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/AbstractServer.h"
#include "launcher/transfer/ServerRequests.h"
#include "launcher/update/patch/PatchJob.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <cstdint>

class ICheckingServer : public RefCounter {
public:
    ~ICheckingServer() override = default;
    virtual bool Start() = 0;
    virtual bool Update(std::uint64_t elapsedMs) = 0;

    // Valid and invalid are both verdicts on a history that could be read. The two error events
    // mean that no verdict was reached, and they carry the code.
    EventList<> chainValidEvent;
    EventList<> chainInvalidEvent;
    EventList<int> serverErrorEvent;
    EventList<int> logicErrorEvent;
};

class HttpCheckingClient final : public HttpHandler::ServerRequests<ICheckingServer> {
public:
    // Null for an empty version text or a job without descriptions.
    static Strong<HttpCheckingClient> Create(const ServerConfig& server,
                                             const nstl::wstring& installedVersion, const MultiPatch* job);

    bool Start() override;
    bool Update(std::uint64_t elapsedMs) override;

private:
    HttpCheckingClient(const ServerConfig& server, nstl::vector<nstl::wstring> versions);

    bool OnData(const char* data, std::size_t length) override;
    void OnServerError(int code) override { serverErrorEvent.Invoke(code); }
    void OnLogicError(int code) override { logicErrorEvent.Invoke(code); }

    ServerConfig server_;
    // The installed version, then the target of each patch in job order. Create refuses an empty
    // job, so there are at least two entries.
    nstl::vector<nstl::wstring> versions_;
};
