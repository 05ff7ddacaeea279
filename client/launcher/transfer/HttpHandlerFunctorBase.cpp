/*
 * Ends a step's exchange with its server client, by Stop or by destruction, and by default lets
 * body chunks be dropped.
 */
#include "launcher/transfer/HttpHandlerFunctorBase.h"

namespace HttpHandler {

HttpHandlerFunctorBase::~HttpHandlerFunctorBase() {
    ReleaseTimer();
    ServerRequests::Unsubscribe();
    server = nullptr;
}

bool HttpHandlerFunctorBase::OnProgress(const char* /*data*/, std::size_t /*length*/) {
    return true;
}

void HttpHandlerFunctorBase::Stop() {
    ReleaseTimer();
    Unsubscribe();
}

} // namespace HttpHandler
