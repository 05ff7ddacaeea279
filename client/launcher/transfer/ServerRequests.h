#pragma once

// The requests of one owner to a web server, one at a time: the server client in flight is held, its
// progress, body and errors reach the owner's handlers, and it is polled from the owner's timer. An
// owner that asks for one file after another (often from the handler of the one before) takes a fresh
// client per request, because the client in flight may be the caller of that handler; the earlier one
// is unsubscribed and let go, so nothing it raises later reaches the owner.
//
// `Base` is the owner's reference-counted root (a step's functor, a server client's interface): the
// subscriptions hold the owner only weakly, and a poll holds it, because a handler may let it go.

#include "basic/Strong.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/AbstractServer.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>

namespace HttpHandler {

template <class Base>
class ServerRequests : public Base {
public:
    // A chunk of the body; true lets the client drop it. By default every chunk is kept, and the whole
    // body arrives in OnData.
    virtual bool OnProgress(const char* /*data*/, std::size_t /*length*/) { return false; }
    virtual bool OnData(const char* data, std::size_t length) = 0;
    virtual void OnServerError(int code) = 0;
    virtual void OnLogicError(int code) = 0;
    // Disconnects from the client's error, data and progress lists (headers are left alone) and lets
    // the client go.
    virtual void Unsubscribe() {
        if (!server)
            return;
        server->serverErrorEvent.Disconnect(this);
        server->logicErrorEvent.Disconnect(this);
        server->dataEvent.Disconnect(this);
        server->progressEvent.Disconnect(this);
        server = nullptr;
    }

protected:
    explicit ServerRequests(AbstractServer::IAbstractServer* client = nullptr) : server(client) {}
    ~ServerRequests() override = default;

    // Progress, data and both error lists of the client held to this owner's handlers.
    void Subscribe() {
        if (!server)
            return;
        server->progressEvent.Connect<&ServerRequests::OnProgress>(this);
        server->dataEvent.Connect<&ServerRequests::OnData>(this);
        server->serverErrorEvent.Connect<&ServerRequests::OnServerError>(this);
        server->logicErrorEvent.Connect<&ServerRequests::OnLogicError>(this);
    }

    // Asks a fresh client of `config` for the file, its answer held to `bodyLimit` bytes; the client
    // held before is let go. Every outcome arrives through the handlers.
    void Request(const ServerConfig& config, const nstl::wstring& fileName, std::uint64_t bodyLimit) {
        Strong<AbstractServer::AbstractServerBase> client(new AbstractServer::AbstractServerBase(config));
        client->SetBodyLimit(bodyLimit);
        Unsubscribe();
        server = client.Get();
        Subscribe();
        client->Request(fileName);
    }

    // Polls the client held; false without one, or when its request failed on the poll or on silence.
    bool Poll(std::uint64_t elapsedMs) {
        Strong<ServerRequests> self(this);
        Strong<AbstractServer::IAbstractServer> client = server;
        return client ? client->Update(elapsedMs) : false;
    }

    Strong<AbstractServer::IAbstractServer> server;
};

} // namespace HttpHandler
