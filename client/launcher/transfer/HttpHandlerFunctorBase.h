#pragma once

// The functor base of the steps that talk to one server client: it holds the client besides the step's
// timer, and lets both go in order (timer first, so that no tick reaches a half-released step).

#include "basic/Strong.h"
#include "launcher/step/StepFunctor.h"
#include "launcher/transfer/AbstractServer.h"
#include "launcher/transfer/ServerRequests.h"

#include <cstddef>
#include <cstdint>

namespace HttpHandler {

class HttpHandlerFunctorBase : public ServerRequests<AbstractFunctor::StepFunctor> {
public:
    explicit HttpHandlerFunctorBase(AbstractServer::IAbstractServer* server) : ServerRequests(server) {}
    ~HttpHandlerFunctorBase() override;

    // A chunk of the body; true (the default) lets the client drop it.
    bool OnProgress(const char* data, std::size_t length) override;
    // ReleaseTimer, then Unsubscribe.
    virtual void Stop();
    using StepFunctor::ReleaseTimer;
};

} // namespace HttpHandler
