#pragma once

// Server clients: each fetches one file from one configured web server through an HttpClient and
// relays its events under the names the steps use. A file name becomes basePath + the name as UTF-8,
// unescaped (the client itself turns blanks into %20 and refuses control bytes).

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/HttpClient.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>

namespace AbstractServer {

class IAbstractServer : public RefCounter {
public:
    ~IAbstractServer() override = default;

    virtual bool Start(const nstl::wstring& fileName) = 0;
    // False once the request failed on silence or on the poll (the server error has been relayed),
    // or when the server was released inside the call.
    virtual bool Update(std::uint64_t elapsedMs) = 0;
    virtual void OnHeaders(const HttpClient::HeaderMap* headers) = 0;
    virtual bool OnProgress(const char* data, std::size_t length) = 0;
    virtual void OnData(const char* data, std::size_t length) = 0;
    virtual void OnServerError(int code) = 0;
    virtual void OnLogicError(int code) = 0;
    virtual bool Request(const nstl::wstring& fileName) = 0;

    EventList<const HttpClient::HeaderMap*> headersEvent;
    // A true answer from any subscriber lets the client drop the bytes.
    EventList<const char*, std::size_t> progressEvent;
    // The complete body (what progress subscribers did not take).
    EventList<const char*, std::size_t> dataEvent;
    // Transport codes 3, 6, 8, 9, 11.
    EventList<int> serverErrorEvent;
    // Status codes -1, -4, -5 (the parsing clients add -2 and -3).
    EventList<int> logicErrorEvent;
};

class AbstractServerBase : public IAbstractServer {
public:
    explicit AbstractServerBase(const ServerConfig& config) : config(config) {}
    ~AbstractServerBase() override = default;

    bool Start(const nstl::wstring& fileName) override { return Request(fileName); }
    bool Update(std::uint64_t elapsedMs) override { return client.Update(elapsedMs); }
    void OnHeaders(const HttpClient::HeaderMap* headers) override { headersEvent.Invoke(headers); }
    bool OnProgress(const char* data, std::size_t length) override {
        return progressEvent.Invoke(data, length);
    }
    void OnData(const char* data, std::size_t length) override { dataEvent.Invoke(data, length); }
    void OnServerError(int code) override { serverErrorEvent.Invoke(code); }
    void OnLogicError(int code) override { logicErrorEvent.Invoke(code); }
    // Always true: every outcome arrives through the lists.
    bool Request(const nstl::wstring& fileName) override;

    const ServerConfig& GetConfig() const { return config; }
    // The body limit of the held client (256 MiB unless set).
    void SetBodyLimit(std::uint64_t bytes) { client.SetBodyLimit(bytes); }

protected:
    ServerConfig config;
    HttpClient client;

private:
    bool subscribed_ = false;
};

} // namespace AbstractServer
