#pragma once

// The simple server clients: no behaviour beyond the relay, each its own class so that the step that
// owns one names its server.

#include "basic/Strong.h"
#include "launcher/transfer/AbstractServer.h"

namespace GOverrideServer {
// Fetches the global override, "GlobalCFG.xdb".
class HttpGlobalOverrideClient final : public AbstractServer::AbstractServerBase {
public:
    static Strong<HttpGlobalOverrideClient> Create(const ServerConfig& config);

private:
    using AbstractServerBase::AbstractServerBase;
};
} // namespace GOverrideServer

namespace LauncherServer {
// Fetches the launcher's own torrent, "Launcher.torrent".
class HttpLauncherClient final : public AbstractServer::AbstractServerBase {
public:
    static Strong<HttpLauncherClient> Create(const ServerConfig& config);

private:
    using AbstractServerBase::AbstractServerBase;
};
} // namespace LauncherServer

namespace SysPZServer {
// Fetches the portal client's loader program.
class HttpSysPZClient final : public AbstractServer::AbstractServerBase {
public:
    static Strong<HttpSysPZClient> Create(const ServerConfig& config);

private:
    using AbstractServerBase::AbstractServerBase;
};
} // namespace SysPZServer
