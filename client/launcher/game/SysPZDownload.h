#pragma once

// The portal client's loader download (command 3701): one HTTP request for the loader program, written
// beside the installation into "-gup-", then one for its detached signature, the loader's path with
// ".sig" on the same server. The loader takes its name (and the right to run) only when that signature
// verifies over every byte written with the key built into the launcher; otherwise the written bytes
// are removed and the page hears of an error. The page hears of the transfer every 500 ms and of its
// end once.

#include "basic/Strong.h"
#include "gamebase/Sha256.h"
#include "gamebase/key/BuiltInKey.h"
#include "io/ReplacingFile.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/PageView.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "launcher/transfer/DownloadViews.h"
#include "launcher/transfer/HttpHandlerFunctorBase.h"
#include "nstl/List.h"
#include "nstl/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class IMainDialog;

namespace SysPZDownload {

// The publisher's server that carries the loader, and the path of the file on it.
ServerConfig LoaderServer();
// Replaces LoaderServer's answer for the whole process (tests point it at their own server); an empty
// function restores the publisher's.
void SetLoaderServerSource(std::function<ServerConfig()> source);

class SysPZDownloadView final : public HttpHandler::IHttpHandlerView, private PageView {
public:
    static constexpr int kTimerId = 728;

    static Strong<SysPZDownloadView> Create(IMainDialog* dialog);

    Strong<Timer> CreateTimer() override;
    void OnStart() override;
    void OnAbort() override;
    void OnComplete() override;
    void OnUncorrectableError() override {}
    void OnDiskSpaceError() override;
    void OnAccessRightsError() override;
    IMainDialog* GetDialog() override { return dialog; }
    void OnProgressValues(const TransferStatus&, std::uint64_t) override {}
    void OnServerError(int code) override;
    void OnLogicError(int code) override;

private:
    explicit SysPZDownloadView(IMainDialog* dialog) : PageView(dialog, u"SysPZDownload") {}
};

class SysPZDownloadFunctorBase : public HttpHandler::HttpHandlerFunctorBase {
public:
    using HttpHandlerFunctorBase::HttpHandlerFunctorBase;
    // The loader's path, only once its download has completed: a loader that did not arrive whole is
    // never run. False (and `path` emptied) before that.
    virtual bool GetPath(nstl::wstring& path);

protected:
    nstl::wstring loaderPath;
    bool completed = false;
};

class SysPZDownloadFunctor final : public SysPZDownloadFunctorBase {
public:
    // The size the progress reports before (or without) a "Content-Length".
    static constexpr std::int64_t kDefaultExpectedSize = 4194304;
    // A failed write with no more than this much free on the volume is a full disk.
    static constexpr double kDiskFullBytes = 4194304;
    static constexpr std::uint64_t kTickMs = 500;
    // What the loader's signature file is asked for as: the loader's own path and this.
    static constexpr const char16_t* kSignatureSuffix = u".sig";
    // The longest signature file taken (a 4096-bit key signs in 512 bytes).
    static constexpr std::size_t kMaxSignatureBytes = 1024;
    // The logic error of a signature that is empty, too long or does not verify: a body received that
    // cannot be read as the expected file.
    static constexpr int kBadSignature = -3;

    enum Code {
        kComplete = 1,
        kProgress = 2,
        kDiskFull = 3,
        kWriteRefused = 4,
        kServerError = 5,
        kLogicError = 6
    };

    // Makes the view, the client for `server` and the functor; `installRoot` is the installation root
    // ("../" of the working folder) and `nowMs` the millisecond clock of the rate (the process's
    // precise clock when empty).
    static Strong<SysPZDownloadFunctor> Create(const ServerConfig& server, IMainDialog* dialog,
                                               const nstl::wstring& installRoot,
                                               std::function<std::uint64_t()> nowMs = {});
    // The same over a server client of the caller's, trusting the signatures of `signatureKey` (a DER
    // RSAPublicKey).
    static Strong<SysPZDownloadFunctor>
    Create(AbstractServer::IAbstractServer* server, IMainDialog* dialog, const nstl::wstring& installRoot,
           std::function<std::uint64_t()> nowMs = {},
           std::span<const std::uint8_t> signatureKey = Game::BuiltInPublicKey());
    ~SysPZDownloadFunctor() override;

    bool Start() override;
    void Tick(std::uint64_t elapsedMs) override;
    bool OnProgress(const char* data, std::size_t length) override;
    bool OnData(const char* data, std::size_t length) override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;
    void OnHeaders(const HttpClient::HeaderMap* headers);
    // The headers' subscription goes with the others.
    void Unsubscribe() override;

private:
    // The loader's body, then its signature (asked for at the first tick after the body has ended).
    enum class Phase { kLoader, kSignatureWanted, kSignature, kFinished };

    SysPZDownloadFunctor(AbstractServer::IAbstractServer* server, SysPZDownloadView* view,
                         const nstl::wstring& installRoot, std::function<std::uint64_t()> nowMs,
                         std::span<const std::uint8_t> signatureKey);
    void OpenOutput();
    bool WriteLoader(const char* data, std::size_t length);
    void LoaderEnded();
    void SignatureEnded();
    // Removes the written bytes and queues the logic error `code`.
    void Refuse(int code);
    // A failed write: a full disk or a refusal, by the free space left.
    void QueueWriteFailure();
    void QueueOnly(int code);
    int FrontCode() const { return queue.empty() ? 0 : *queue.begin(); }
    void Dispatch(int code);

    Strong<SysPZDownloadView> view;
    Strong<DiskSpaceChecker> diskSpace;
    std::int64_t expectedSize = kDefaultExpectedSize;
    // The size the server announced; -1 without one.
    std::int64_t announcedSize = -1;
    std::uint64_t written = 0;
    std::uint32_t rate = 0;
    std::uint64_t lastChunkTime = 0;
    std::unique_ptr<NFile::ReplacingFile> output;
    Phase phase = Phase::kLoader;
    Game::Sha256 loaderHash;
    Game::Sha256::Digest loaderDigest{};
    std::string signature;
    std::vector<std::uint8_t> signatureKey;
    nstl::list<int> queue;
    int serverError = 0;
    int logicError = 0;
    std::uint64_t sinceDispatch = 0;
    bool polling = true;
    nstl::wstring installRoot;
    std::function<std::uint64_t()> nowMs;
};

using SysPZDownloadState = HolderState<SysPZDownloadFunctorBase, 41234>;

} // namespace SysPZDownload
