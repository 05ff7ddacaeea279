#include "launcher/transfer/HttpHandlerFunctorBase.h"

namespace HttpHandler {

HttpHandlerFunctorBase::~HttpHandlerFunctorBase() {
    ReleaseTimer();
    HttpHandlerFunctorBase::Unsubscribe();
    server = nullptr;
}

bool HttpHandlerFunctorBase::OnProgress(const char* /*data*/, std::size_t /*length*/) {
    return true;
}

void HttpHandlerFunctorBase::Stop() {
    ReleaseTimer();
    Unsubscribe();
}

void HttpHandlerFunctorBase::Unsubscribe() {
    if (!server)
        return;
    server->serverErrorEvent.Disconnect(this);
    server->logicErrorEvent.Disconnect(this);
    server->dataEvent.Disconnect(this);
    server->progressEvent.Disconnect(this);
    server = nullptr;
}

void HttpHandlerFunctorBase::Subscribe() {
    if (!server)
        return;
    server->progressEvent.Connect<&HttpHandlerFunctorBase::OnProgress>(this);
    server->dataEvent.Connect<&HttpHandlerFunctorBase::OnData>(this);
    server->serverErrorEvent.Connect<&HttpHandlerFunctorBase::OnServerError>(this);
    server->logicErrorEvent.Connect<&HttpHandlerFunctorBase::OnLogicError>(this);
}

} // namespace HttpHandler
