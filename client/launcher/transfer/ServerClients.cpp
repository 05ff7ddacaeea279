#include "launcher/transfer/ServerClients.h"

#include "launcher/transfer/BodyLimits.h"

#include <new>

namespace {

// Null when memory runs out: the owner treats it as a failed start. Each client holds its answer to
// the size of the file it fetches.
template <class Client>
Strong<Client> MakeClient(const ServerConfig& config, std::uint64_t bodyLimit) {
    try {
        Strong<Client> client(new Client(config));
        client->SetBodyLimit(bodyLimit);
        return client;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

namespace GOverrideServer {
Strong<HttpGlobalOverrideClient> HttpGlobalOverrideClient::Create(const ServerConfig& config) {
    return MakeClient<HttpGlobalOverrideClient>(config, BodyLimit::kDocument);
}
} // namespace GOverrideServer

namespace LauncherServer {
Strong<HttpLauncherClient> HttpLauncherClient::Create(const ServerConfig& config) {
    return MakeClient<HttpLauncherClient>(config, BodyLimit::kTorrent);
}
} // namespace LauncherServer

namespace SysPZServer {
Strong<HttpSysPZClient> HttpSysPZClient::Create(const ServerConfig& config) {
    return MakeClient<HttpSysPZClient>(config, BodyLimit::kProgram);
}
} // namespace SysPZServer
