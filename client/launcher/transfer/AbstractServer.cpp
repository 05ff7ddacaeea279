/*
 * Turns a file name into a GET on the configured server, after connecting the client's five events
 * to the handlers that relay them.
 */
#include "launcher/transfer/AbstractServer.h"

#include "basic/StrProc.h"

namespace AbstractServer {

bool AbstractServerBase::Request(const nstl::wstring& fileName) {
    nstl::string path = config.basePath;
    // No separator is added: "/" and "a.xdb" give "/a.xdb", so basePath must bring its own
    // trailing slash.
    path += StrProc::ToAnsi(fileName);
    // Subscribed once: a client asked for a second file still relays each event once.
    if (!subscribed_) {
        subscribed_ = true;
        client.headersEvent.Connect<&AbstractServerBase::OnHeaders>(this);
        client.progressEvent.Connect<&AbstractServerBase::OnProgress>(this);
        client.completeEvent.Connect<&AbstractServerBase::OnData>(this);
        client.errorEvent.Connect<&AbstractServerBase::OnServerError>(this);
        client.statusEvent.Connect<&AbstractServerBase::OnLogicError>(this);
    }
    client.Get(config.host, config.port, path, static_cast<std::int64_t>(config.timeout));
    return true;
}

} // namespace AbstractServer
