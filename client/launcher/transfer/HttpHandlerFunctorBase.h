#pragma once

// The functor base of the steps that talk to one server client: it holds the client besides the step's
// timer, and lets both go in order (timer first, so that no tick reaches a half-released step).

#include "basic/Strong.h"
#include "launcher/step/StepFunctor.h"
#include "launcher/transfer/AbstractServer.h"

#include <cstddef>
#include <cstdint>

namespace HttpHandler {

class HttpHandlerFunctorBase : public AbstractFunctor::StepFunctor {
public:
    explicit HttpHandlerFunctorBase(AbstractServer::IAbstractServer* server) : server(server) {}
    ~HttpHandlerFunctorBase() override;

    // A chunk of the body; true (the default) lets the client drop it.
    virtual bool OnProgress(const char* data, std::size_t length);
    virtual bool OnData(const char* data, std::size_t length) = 0;
    virtual void OnServerError(int code) = 0;
    virtual void OnLogicError(int code) = 0;
    // ReleaseTimer, then Unsubscribe.
    virtual void Stop();
    using StepFunctor::ReleaseTimer;
    // Disconnects from the server's error, data and progress lists (headers are left alone) and lets
    // the server go.
    virtual void Unsubscribe();

protected:
    // For derived constructors: progress, data and both error lists to this functor's operations.
    void Subscribe();

    Strong<AbstractServer::IAbstractServer> server;
};

} // namespace HttpHandler
