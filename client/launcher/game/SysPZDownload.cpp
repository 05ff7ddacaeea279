/*
 * Downloads the loader and its signature and reports the progress to the page. Start opens the
 * output and sends the first request; after that the client's events write bytes, move the phase
 * on and put codes into a queue. Tick polls the client, sends the signature request once the
 * loader's body has ended, and hands at most one queued code to Dispatch, which tells the view.
 * Any code but progress ends the work. The phase decides which body incoming bytes belong to, and
 * the queue keeps the page's events out of the client's own callbacks.
 */
#include "launcher/game/SysPZDownload.h"

#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "io/NFile.h"
#include "io/PreciseClock.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/ServerClients.h"

#include <string>
#include <sys/stat.h>

namespace SysPZDownload {

namespace {

constexpr int kPort = 80;
constexpr int kTimeoutMs = 30000;

// A function-local static exists from its first use on, whatever the order in which other statics
// are set up. No lock guards it, so the source should be set before other threads ask for the
// server.
std::function<ServerConfig()>& ServerSource() {
    static std::function<ServerConfig()> source;
    return source;
}

nstl::wstring Number(long long value) {
    return StrProc::ToWide(std::to_string(value).c_str());
}

} // namespace

ServerConfig LoaderServer() {
    if (ServerSource())
        return ServerSource()();
    ServerConfig config;
    config.host = StrProc::ToAnsi(LoadResString(StringId::kLoaderHost));
    // The base path already includes the loader's file name. That is why Start can request an
    // empty suffix for the loader and Tick just ".sig" for the signature.
    config.basePath =
        StrProc::ToAnsi(LoadResString(StringId::kLoaderBasePath) + LoadResString(StringId::kLoaderName));
    config.port = kPort;
    config.timeout = kTimeoutMs;
    config.hostType = ServerConfig::kOtherServer;
    return config;
}

void SetLoaderServerSource(std::function<ServerConfig()> source) {
    ServerSource() = std::move(source);
}

Strong<SysPZDownloadView> SysPZDownloadView::Create(IMainDialog* dialog) {
    return Strong<SysPZDownloadView>(new SysPZDownloadView(dialog));
}

Strong<Timer> SysPZDownloadView::CreateTimer() {
    return Timer::Create(kTimerId, dialog);
}

void SysPZDownloadView::OnStart() {
    Send(u"OnStart");
}

void SysPZDownloadView::OnAbort() {
    Send(u"OnAbort");
}

void SysPZDownloadView::OnComplete() {
    Send(u"OnComplete");
}

// This and the access-rights error go through SendEvent under a full "Launcher." name, unlike the
// other reports, which use Send.
void SysPZDownloadView::OnDiskSpaceError() {
    SendEvent(u"Launcher.OnDiskSpaceError");
}

void SysPZDownloadView::OnAccessRightsError() {
    SendEvent(u"Launcher.OnAccessRightsError");
}

void SysPZDownloadView::OnServerError(int code) {
    Send(u"OnServerError", {Number(code)});
}

void SysPZDownloadView::OnLogicError(int code) {
    Send(u"OnLogicError", {Number(code)});
}

bool SysPZDownloadFunctorBase::GetPath(nstl::wstring& path) {
    // loaderPath is filled as soon as the output is opened, long before the bytes are verified, so
    // the flag and not the path tells whether there is a loader to run.
    if (!completed) {
        path.clear();
        return false;
    }
    path = loaderPath;
    return true;
}

Strong<SysPZDownloadFunctor> SysPZDownloadFunctor::Create(const ServerConfig& server, IMainDialog* dialog,
                                                          const nstl::wstring& installRoot,
                                                          std::function<std::uint64_t()> nowMs) {
    Strong<SysPZServer::HttpSysPZClient> client = SysPZServer::HttpSysPZClient::Create(server);
    if (!client)
        return nullptr;
    // No key is passed on, so this way of creating the functor uses the default, the launcher's
    // built-in public key.
    return Create(client.Get(), dialog, installRoot, std::move(nowMs));
}

Strong<SysPZDownloadFunctor> SysPZDownloadFunctor::Create(AbstractServer::IAbstractServer* server,
                                                          IMainDialog* dialog,
                                                          const nstl::wstring& installRoot,
                                                          std::function<std::uint64_t()> nowMs,
                                                          std::span<const std::uint8_t> signatureKey) {
    Strong<SysPZDownloadView> view = SysPZDownloadView::Create(dialog);
    if (!view || server == nullptr)
        return nullptr;
    if (!nowMs)
        nowMs = [] { return PreciseClock::NowMs(); };
    return Strong<SysPZDownloadFunctor>(
        new SysPZDownloadFunctor(server, view.Get(), installRoot, std::move(nowMs), signatureKey));
}

SysPZDownloadFunctor::SysPZDownloadFunctor(AbstractServer::IAbstractServer* server, SysPZDownloadView* view,
                                           const nstl::wstring& installRoot,
                                           std::function<std::uint64_t()> nowMs,
                                           std::span<const std::uint8_t> signatureKey)
    : SysPZDownloadFunctorBase(server), view(view), signatureKey(signatureKey.begin(), signatureKey.end()),
      installRoot(installRoot), nowMs(std::move(nowMs)) {
    // The parameter of the same name has been moved from by now, so the member must be named
    // explicitly. Taking the time here gives the first chunk a starting point for its rate.
    lastChunkTime = this->nowMs();
    server->headersEvent.Connect<&SysPZDownloadFunctor::OnHeaders>(this);
    Subscribe();
}

SysPZDownloadFunctor::~SysPZDownloadFunctor() {
    // In a destructor the virtual call still reaches this class's Unsubscribe, so the headers
    // subscription is dropped as well; the base destructor could no longer get there.
    ReleaseTimer();
    Unsubscribe();
    // A loader that did not arrive whole leaves nothing behind (the temporary goes with its writer).
    output.reset();
}

void SysPZDownloadFunctor::Unsubscribe() {
    if (server)
        server->headersEvent.Disconnect(this);
    SysPZDownloadFunctorBase::Unsubscribe();
}

bool SysPZDownloadFunctor::Start() {
    // With a timer already present a repeated call changes nothing and reports success.
    if (!server || HasTimer())
        return true;
    if (!MakeTimer(view))
        return false;
    // The output comes before the request, so the first chunk has somewhere to go, and before the
    // disk check, which needs loaderPath. A failure to open it does not fail Start: the code waits
    // in the queue and reaches the page from a tick, after OnStart.
    OpenOutput();
    diskSpace = DiskSpaceChecker::Create(loaderPath);
    if (!diskSpace)
        return false;
    if (!server->Start(u"") || !StartTimer(kTickMs))
        return false;
    view->OnStart();
    return true;
}

void SysPZDownloadFunctor::OpenOutput() {
    const nstl::string folder =
        NFile::JoinPaths(StrProc::ToAnsi(installRoot), StrProc::ToAnsi(LoadResString(StringId::kGupFolder)));
    if (!NFile::Exists(folder) && !NFile::CreateDirectories(folder)) {
        QueueOnly(kWriteRefused);
        return;
    }
    // Kept in full: the install step starts it from the loader's own folder.
    const nstl::string path =
        NFile::GetFullPath(NFile::JoinPaths(folder, StrProc::ToAnsi(LoadResString(StringId::kLoaderName))));
    loaderPath = StrProc::ToWide(path);
    // The loader gets its name only once every byte is on the disk: a cut transfer never leaves a
    // program under the name the install step runs.
    output = std::make_unique<NFile::ReplacingFile>(path, path + ".part");
    if (!output->IsOpen()) {
        output.reset();
        QueueOnly(kWriteRefused);
    }
}

// Pending progress is thrown away so that the failure stands at the front, where OnProgress and
// OnData look for it before they write.
void SysPZDownloadFunctor::QueueOnly(int code) {
    queue.clear();
    queue.push_back(code);
}

void SysPZDownloadFunctor::QueueWriteFailure() {
    // Without a disk checker the free space is unknown and the failure is reported as a full disk.
    const bool roomLeft = diskSpace && diskSpace->IsEnough(kDiskFullBytes);
    QueueOnly(roomLeft ? kWriteRefused : kDiskFull);
}

void SysPZDownloadFunctor::OnHeaders(const HttpClient::HeaderMap* headers) {
    // The signature's response has a Content-Length too; the phase test keeps it from replacing
    // the loader's size.
    if (headers == nullptr || phase != Phase::kLoader)
        return;
    const auto found = headers->find("Content-Length");
    if (found == headers->end())
        return;
    bool ok = false;
    const std::int64_t length = StrProc::StrToInt64(found->second, &ok);
    // A malformed or negative length changes nothing: progress keeps the default size and
    // LoaderEnded has no announced size to compare with.
    if (ok && length >= 0)
        expectedSize = announcedSize = length;
}

// Callers must have checked that output is set. Hash and count advance only after a successful
// write, so both describe the same bytes.
bool SysPZDownloadFunctor::WriteLoader(const char* data, std::size_t length) {
    if (!output->Write(data, length))
        return false;
    // Digested as written: what the signature is checked over is what lies in the file.
    loaderHash.Add(data, length);
    written += length;
    return true;
}

bool SysPZDownloadFunctor::OnProgress(const char* data, std::size_t length) {
    if (phase == Phase::kSignature) {
        // The limit is tested before appending: with 1000 bytes held, 24 more are taken and 25 are
        // refused. Refuse ends the phase, so later chunks are ignored.
        if (signature.size() + length > kMaxSignatureBytes)
            Refuse(kBadSignature);
        else
            signature.append(data, length);
        return true;
    }
    if (phase != Phase::kLoader)
        return true;
    const int front = FrontCode();
    if (front == kDiskFull || front == kWriteRefused || !output)
        return false;
    if (!WriteLoader(data, length)) {
        QueueWriteFailure();
        return false;
    }
    const std::uint64_t now = nowMs();
    // Bytes per millisecond since the previous chunk; the added 1 avoids a division by zero when
    // two chunks share a millisecond. 8192 bytes after 15 ms give 8192 / 16 = 512.
    rate = static_cast<std::uint32_t>(length / (now - lastChunkTime + 1));
    lastChunkTime = now;
    // One waiting progress code stands for any number of chunks, since Dispatch reads the totals
    // when it runs.
    if (front != kProgress)
        queue.push_back(kProgress);
    return true;
}

// Marks the end of a body, with whatever part of it has not gone through OnProgress yet.
bool SysPZDownloadFunctor::OnData(const char* data, std::size_t length) {
    if (phase == Phase::kSignature) {
        if (signature.size() + length > kMaxSignatureBytes) {
            Refuse(kBadSignature);
            return true;
        }
        signature.append(data, length);
        SignatureEnded();
        return true;
    }
    if (phase != Phase::kLoader)
        return true;
    // After a write failure the phase stays at kLoader, so the signature is not requested for a
    // file that is incomplete.
    const int front = FrontCode();
    if (front == kDiskFull || front == kWriteRefused || !output)
        return true;
    // What the progress did not take: a body that came with the headers arrives only here.
    if (length > 0 && !WriteLoader(data, length)) {
        QueueWriteFailure();
        return true;
    }
    LoaderEnded();
    return true;
}

void SysPZDownloadFunctor::LoaderEnded() {
    // The client already ends a body short of its length with an error; a count of our own keeps a
    // short loader from ever being called complete.
    if (announcedSize >= 0 && written != static_cast<std::uint64_t>(announcedSize)) {
        // Reached, for example, with 1000 bytes announced and 900 written. Without an announced
        // size (-1) the check is skipped and the signature alone decides.
        output.reset();
        serverError = 3;
        queue.push_back(kServerError);
        phase = Phase::kFinished;
        return;
    }
    loaderDigest = loaderHash.Finish();
    // The request for the signature is made from the tick, outside the client's own event.
    phase = Phase::kSignatureWanted;
}

void SysPZDownloadFunctor::SignatureEnded() {
    Strong<IRsaSign> verifier =
        RsaSign::Create(signatureKey.data(), signatureKey.size(), SignatureScheme::kProgram);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(signature.data());
    // The digest taken while writing is checked, so the file need not be read again. A key from
    // which no verifier can be made ends in the same refusal as a wrong signature.
    if (!verifier ||
        !verifier->VerifyDigest(loaderDigest.data(), loaderDigest.size(), bytes, signature.size())) {
        Refuse(kBadSignature);
        return;
    }
    phase = Phase::kFinished;
    // Runnable by its owner only, and only now: the loader is a program of this user's installation
    // that the publisher vouched for.
    if (!output->Commit(S_IRWXU)) {
        output.reset();
        QueueWriteFailure();
        return;
    }
    // The completed flag is set after Commit has succeeded and before the code is queued, so by
    // the time the page hears OnComplete, GetPath already gives the path.
    output.reset();
    completed = true;
    queue.push_back(kComplete);
}

void SysPZDownloadFunctor::Refuse(int code) {
    // The bytes never take the loader's name, and never the right to run.
    output.reset();
    phase = Phase::kFinished;
    logicError = code;
    queue.push_back(kLogicError);
}

// The queue carries just the kind of event; the number waits in serverError until Dispatch passes
// it to the view.
void SysPZDownloadFunctor::OnServerError(int code) {
    serverError = code;
    queue.push_back(kServerError);
}

void SysPZDownloadFunctor::OnLogicError(int code) {
    logicError = code;
    queue.push_back(kLogicError);
}

void SysPZDownloadFunctor::Tick(std::uint64_t elapsedMs) {
    if (!server)
        return;
    // Dispatch may stop the work and call out to the page, which can release the last outside
    // reference; this one keeps the object alive until Tick returns.
    Strong<SysPZDownloadFunctor> keep(this);
    // A request that ended on silence or on the poll has queued its error: the timer runs on until
    // that has reached the page, but the client is not asked again.
    if (polling && !Poll(elapsedMs))
        polling = false;
    // Polling runs the client's events, so the server is checked again before it is used.
    if (!server)
        return;
    if (phase == Phase::kSignatureWanted && polling) {
        phase = Phase::kSignature;
        server->Request(nstl::wstring(kSignatureSuffix));
    }
    sinceDispatch += elapsedMs;
    if (queue.empty()) {
        if (!polling)
            ReleaseTimer();
        return;
    }
    // Progress goes out on any tick, but other codes wait until 500 ms have passed since the last
    // dispatch. With progress and completion both queued, the page gets the progress first and the
    // completion on a later tick.
    if (sinceDispatch <= kTickMs - 1 && FrontCode() != kProgress)
        return;
    sinceDispatch = 0;
    const int code = FrontCode();
    queue.pop_front();
    Dispatch(code);
}

void SysPZDownloadFunctor::Dispatch(int code) {
    if (code == kProgress) {
        TransferStatus status;
        status.done = written;
        status.downloadRate = static_cast<std::int32_t>(rate);
        view->ReportProgress(status, static_cast<std::uint64_t>(expectedSize));
        return;
    }
    // All remaining codes are final: the work is stopped before the view is told.
    Stop();
    // A completed download has released its writer already; after any other end the temporary file
    // is dropped here, for instance when the server fails halfway through the body.
    if (code != kComplete)
        output.reset();
    switch (code) {
    case kComplete:
        view->OnComplete();
        break;
    case kDiskFull:
        view->OnDiskSpaceError();
        break;
    case kWriteRefused:
        view->OnAccessRightsError();
        break;
    case kServerError:
        view->OnServerError(serverError);
        break;
    case kLogicError:
        view->OnLogicError(logicError);
        break;
    default:
        break;
    }
}

} // namespace SysPZDownload
