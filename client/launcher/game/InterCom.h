#pragma once

// The message layer of the portal-client link: the launcher's requests as small XML documents, and
// the client's answers parsed and handed to a table of callbacks by their root element.

#include "launcher/game/InterComClient.h"
#include "nstl/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TiXmlElement;

namespace PZInterCom {

struct PackProgress {
    std::int64_t ReadyTotal = 0;
    std::int64_t ReadyDone = 0;
    std::int64_t DownloadTotal = 0;
    std::int64_t DownloadDone = 0;
};

struct PackInfo {
    std::string Name;
    int ReadyBuild = 0;
    int ServerBuild = 0;
    bool Enabled = false;
    int Priority = 0;
    // Only when the element has "ReadyDone".
    std::optional<PackProgress> Progress;
};

struct GameBuildInfo {
    std::vector<PackInfo> Packs;
    int ApiVersion = 0;
    int PlayhallBuild = 0;
    int ServerBuild = 0;
    bool FullPackSet = false;
    std::string BuildInfo;
    std::int64_t LastServerVerified = 0;
};

struct DownloadProgress {
    std::int64_t ReadyTotal = 0;
    std::int64_t ReadyDone = 0;
    std::int64_t DownloadTotal = 0;
    std::int64_t DownloadDone = 0;
    std::int64_t AlreadyDownloaded = 0;
    std::int64_t DownloadRate = 0;
};

struct NetworkParams {
    int DownloadRateLimit = 0;
    int UploadRateLimit = 0;
    int MaxConnnectionCount = 0;
};

struct PackState {
    std::string name;
    int priority = 0;
    int enable = 0;
};

// Every callback receives the user data first; a null one is skipped.
struct IntercomCallbacks {
    void* userData = nullptr;
    void (*spare)(void*) = nullptr;
    void (*protocolError)(void*, const std::uint8_t* bytes, std::size_t count) = nullptr;
    void (*packInfos)(void*, const GameBuildInfo&) = nullptr;
    void (*newBuildInfo)(void*, const GameBuildInfo&) = nullptr;
    void (*newBuildDetected)(void*, int newBuild, const std::string& buildInfo) = nullptr;
    void (*networkParams)(void*, const NetworkParams&) = nullptr;
    void (*progress)(void*, const DownloadProgress&, const GameBuildInfo*) = nullptr;
    void (*reconnected)(void*) = nullptr;
    void (*packagesFileError)(void*, int errorCode) = nullptr;
    void (*parameters)(void*, std::int64_t processId, int apiVersion, bool lightMode,
                       int clientAccepted) = nullptr;
};

// The request documents as printed (root element only, four-blank indentation, "\n" after each line).
std::string PrintTerminate();
std::string PrintGetPackInfos();
std::string PrintSetPackStateEx(const std::vector<PackState>& states);
std::string PrintSetClientAcceptedBuild(int build);

// The transport with a handler per root element name.
class CInterComClientEx : public CInterComClient {
public:
    using Handler = bool (*)(CInterComClientEx& link, const IntercomCallbacks& callbacks,
                             const TiXmlElement& root);

    CInterComClientEx(LinkSettings settings, LinkSeams seams)
        : CInterComClient(std::move(settings), std::move(seams)) {}
    void Register(const std::string& root, Handler handler) { handlers[root] = handler; }
    const Handler* Find(const std::string& root) const;
    bool GetLightMode() const { return lightMode; }
    void SetLightMode(bool mode) { lightMode = mode; }

private:
    std::map<std::string, Handler> handlers;
    bool lightMode = false;
};

// What the game step needs of the facade; the progressive download's tests put in a fake.
class IInterCom {
public:
    virtual ~IInterCom() = default;
    virtual bool IsConnected() = 0;
    virtual void Disconnect() = 0;
    virtual bool SendTerminate() = 0;
    virtual bool SendGetPackInfos() = 0;
    virtual bool SendSetPackStateEx(const std::vector<PackState>& states) = 0;
    virtual bool SendSetClientAcceptedBuild(int build) = 0;
    virtual bool ReceiveOne() = 0;
};

class CInterCom final : public IInterCom {
public:
    // `clientPath` is the light client's program; `installRoot` names the socket pair.
    CInterCom(HelloValues hello, const nstl::wstring& clientPath, const nstl::wstring& installRoot,
              const IntercomCallbacks& callbacks, const std::string& runtimeFolder,
              LinkSeams seams = LinkSeams::Default());

    bool IsConnected() override { return link->IsConnected(); }
    void Disconnect() override { link->RequestClose(); }
    bool SendTerminate() override;
    bool SendGetPackInfos() override;
    bool SendSetPackStateEx(const std::vector<PackState>& states) override;
    bool SendSetClientAcceptedBuild(int build) override;
    bool ReceiveOne() override;

    CInterComClientEx& GetLink() { return *link; }
    bool GetEnvironmentFlag() const { return environmentFlag; }
    const HelloValues& GetHello() const { return hello; }

private:
    bool SendText(const std::string& text);

    IntercomCallbacks callbacks;
    HelloValues hello;
    bool environmentFlag = false;
    std::unique_ptr<CInterComClientEx> link;
};

// The game id pair of the client's configuration ("A.B" -> A, B) when the second value is 0.
void ReadClientGameId(const nstl::wstring& clientPath, HelloValues& hello);

// Parses one received document and calls its callback; false (after the protocol-error callback)
// for text that does not parse, has no root or a root without a handler.
bool Dispatch(CInterComClientEx& link, const IntercomCallbacks& callbacks, const std::uint8_t* bytes,
              std::size_t count);

} // namespace PZInterCom
