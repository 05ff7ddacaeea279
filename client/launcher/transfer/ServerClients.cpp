#include "launcher/transfer/ServerClients.h"

#include <new>

namespace {

// Null when memory runs out: the owner treats it as a failed start.
template <class Client>
Strong<Client> MakeClient(const ServerConfig& config) {
    try {
        return Strong<Client>(new Client(config));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

namespace GOverrideServer {
Strong<HttpGlobalOverrideClient> HttpGlobalOverrideClient::Create(const ServerConfig& config) {
    return MakeClient<HttpGlobalOverrideClient>(config);
}
} // namespace GOverrideServer

namespace LauncherServer {
Strong<HttpLauncherClient> HttpLauncherClient::Create(const ServerConfig& config) {
    return MakeClient<HttpLauncherClient>(config);
}
} // namespace LauncherServer

namespace SysPZServer {
Strong<HttpSysPZClient> HttpSysPZClient::Create(const ServerConfig& config) {
    return MakeClient<HttpSysPZClient>(config);
}
} // namespace SysPZServer
