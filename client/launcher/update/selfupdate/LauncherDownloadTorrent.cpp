/*
 * Fetches the launcher's torrent over HTTP and stores it in a fresh folder for the files step.
 * Start sends the request and sets a timer, and each tick polls the client, whose answers come
 * back through OnData, OnServerError or OnLogicError. Each of these settles the request first and
 * tells the view afterwards, and the view passes the news to the page with any error code as text.
 * The saved path is the one result that outlives the request.
 */
#include "launcher/update/selfupdate/LauncherDownloadTorrent.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/ServerClients.h"

#include <string>

namespace LauncherDownloadTorrent {

namespace {

// Time between two polls of the server client; the request advances only through these ticks.
constexpr unsigned kPollPeriodMs = 10;
// The prefix of the download folders' names; the folder helper keeps its first three characters.
constexpr char kFolderPrefix[] = "LAUNCHER";

nstl::wstring Number(int code) {
    return StrProc::ToWide(std::to_string(code).c_str());
}

} // namespace

Strong<Timer> LauncherDownloadTorrentView::CreateTimer() {
    return Timer::Create(TimerId::kLauncherDownloadTorrent, dialog);
}

void LauncherDownloadTorrentView::OnStartTorrentDownload() {
    Send(u"OnStartTorrentDownload");
}

void LauncherDownloadTorrentView::OnFinishTorrentDownload() {
    Send(u"OnFinishTorrentDownload");
}

void LauncherDownloadTorrentView::OnServerError(int code) {
    Send(u"OnServerError", {Number(code)});
}

void LauncherDownloadTorrentView::OnLogicError(int code) {
    Send(u"OnLogicError", {Number(code)});
}

// Every call asks for a new folder, so files of an earlier attempt do not mix with this download.
// That matters later, because the launcher's check rejects a folder that holds anything
// unexpected.
nstl::wstring MakeLauncherTempFolder(const nstl::wstring& rootPath) {
    const nstl::string temp = NFile::JoinPaths(StrProc::ToAnsi(rootPath),
                                               StrProc::ToAnsi(LoadResString(StringId::kLauncherTempFolder)));
    if (!NFile::CreateDirectories(temp))
        return nstl::wstring();
    return StrProc::ToWide(NFile::CreateTempFolder(temp, kFolderPrefix));
}

bool SaveLauncherTorrent(const nstl::wstring& folder, const char* data, std::size_t size,
                         nstl::wstring& torrentPath) {
    // Refusing an empty folder here also makes the look at the last character below valid.
    if (folder.empty() || data == nullptr || size == 0)
        return false;
    nstl::wstring path = folder;
    if (path.back() != u'/')
        path += u'/';
    path += LoadResString(StringId::kLauncherTorrent);
    // The bytes go through a replacing file and count only once Commit succeeds, so a failed write
    // leaves no half torrent under the final name. Mode 0644 lets the owner write and everyone
    // read.
    NFile::ReplacingFile file(StrProc::ToAnsi(path));
    if (!file.IsOpen() || !file.Write(data, size) || !file.Commit(0644))
        return false;
    // Set only after the commit; on failure the caller's path stays as it was.
    torrentPath = path;
    return true;
}

LauncherDownloadTorrentFunctor::LauncherDownloadTorrentFunctor(ILauncherDownloadTorrentView* view,
                                                               AbstractServer::IAbstractServer* server,
                                                               const nstl::wstring& rootPath)
    : LauncherDownloadTorrentFunctorBase(server), view_(view), rootPath_(rootPath) {
    // Comes last, when the view and the root path are in place for the events that may follow.
    Subscribe();
}

Strong<LauncherDownloadTorrentFunctor> LauncherDownloadTorrentFunctor::Create(IMainDialog* dialog,
                                                                              const ServerConfig& server,
                                                                              const nstl::wstring& rootPath) {
    if (dialog == nullptr)
        return nullptr;
    Strong<LauncherDownloadTorrentView> view(new LauncherDownloadTorrentView(dialog));
    Strong<LauncherServer::HttpLauncherClient> client = LauncherServer::HttpLauncherClient::Create(server);
    // A client that could not be made is caught by the overload below, which returns null for it.
    return Create(view.Get(), client.Get(), rootPath);
}

Strong<LauncherDownloadTorrentFunctor>
LauncherDownloadTorrentFunctor::Create(ILauncherDownloadTorrentView* view,
                                       AbstractServer::IAbstractServer* server,
                                       const nstl::wstring& rootPath) {
    if (view == nullptr || server == nullptr)
        return nullptr;
    return Strong<LauncherDownloadTorrentFunctor>(new LauncherDownloadTorrentFunctor(view, server, rootPath));
}

bool LauncherDownloadTorrentFunctor::Start(const nstl::wstring& fileName) {
    // An existing timer means that a request is still running.
    if (!server || HasTimer())
        return false;
    if (!MakeTimer(view_))
        return false;
    // The timer object is made before the request is sent but runs only once the request has
    // started. If either fails it is released, as a timer left behind would make the next Start
    // refuse. The page hears of the start only when both have worked.
    if (!server->Start(fileName) || !StartTimer(kPollPeriodMs)) {
        ReleaseTimer();
        return false;
    }
    view_->OnStartTorrentDownload();
    return true;
}

void LauncherDownloadTorrentFunctor::Tick(std::uint64_t elapsedMs) {
    // An event of the poll may let the step go.
    Strong<LauncherDownloadTorrentFunctor> self(this);
    // A poll that returns false ends the polling. The client is tested first, since a tick may
    // find it gone.
    if (server && !Poll(elapsedMs))
        ReleaseTimer();
}

bool LauncherDownloadTorrentFunctor::OnProgress(const char* /*data*/, std::size_t /*length*/) {
    return false;
}

bool LauncherDownloadTorrentFunctor::OnData(const char* data, std::size_t length) {
    // No folder for an answer that holds nothing to keep.
    const nstl::wstring folder = length == 0 ? nstl::wstring() : MakeLauncherTempFolder(rootPath_);
    nstl::wstring path;
    if (folder.empty() || !SaveLauncherTorrent(folder, data, length, path)) {
        // Without this the page would wait for an answer that never comes.
        Stop();
        view_->OnLogicError(kUnusableAnswer);
        return false;
    }
    // The path is stored before the view is told, because the page may answer the event with the
    // next command, which reads it from here.
    torrentPath_ = path;
    Succeed();
    view_->OnFinishTorrentDownload();
    return true;
}

void LauncherDownloadTorrentFunctor::OnServerError(int code) {
    // The request is stopped before the page is told, so it is over by the time the page reacts.
    Stop();
    view_->OnServerError(code);
}

void LauncherDownloadTorrentFunctor::OnLogicError(int code) {
    // Same order as for a server error. The code goes on unchanged: -3 would reach the page as
    // "-3".
    Stop();
    view_->OnLogicError(code);
}

} // namespace LauncherDownloadTorrent
