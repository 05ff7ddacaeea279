/*
 * Works through the server's documents one request at a time: the current version, the patch
 * history, then the chain's torrents or the server list. stage_ tells OnData which document a body
 * is, so it is set before each Ask. Each handler either asks for the next file or raises the event
 * that ends the run. probing_ marks an installation that is already current and only looks for a
 * coming version; while it is set, a failure leads to the server list instead of an error event.
 */
#include "launcher/update/patch/HttpPatchClient.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/VersionCompare.h"
#include "io/MemoryStream.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/BodyLimits.h"
#include "launcher/update/server/PatchChain.h"

#include <cstdlib>

namespace {

Strong<CMemoryStream> StreamOver(const char* data, std::size_t length) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (length > 0)
        stream->Write(data, length);
    stream->Seek(0);
    return stream;
}

} // namespace

HttpPatchClient::HttpPatchClient(const ServerConfig& server, const nstl::wstring& installedVersion)
    : server_(server), installedVersion_(installedVersion), patches_(new PatchInfos) {}

Strong<HttpPatchClient> HttpPatchClient::Create(const ServerConfig& server,
                                                const nstl::wstring& installedVersion) {
    if (installedVersion.empty())
        return nullptr;
    return Strong<HttpPatchClient>(new HttpPatchClient(server, installedVersion));
}

bool HttpPatchClient::Start() {
    stage_ = Stage::CurrentVersion;
    Ask(LoadResString(StringId::kCurrentVersionFile));
    return true;
}

bool HttpPatchClient::Update(std::uint64_t elapsedMs) {
    return Poll(elapsedMs);
}

void HttpPatchClient::Ask(const nstl::wstring& fileName) {
    // The size limit is taken from stage_ at this moment, so a stage set after the call would give
    // a torrent the limit of a document.
    Request(server_, fileName, stage_ == Stage::Torrent ? BodyLimit::kTorrent : BodyLimit::kDocument);
}

bool HttpPatchClient::OnData(const char* data, std::size_t length) {
    switch (stage_) {
    case Stage::CurrentVersion:
        OnCurrentVersion(data, length);
        break;
    case Stage::PatchesHistory:
        OnPatchesHistory(data, length);
        break;
    case Stage::Torrent:
        OnTorrentFile(data, length);
        break;
    case Stage::ServerList:
        SaveServerList(data, length);
        break;
    }
    return true;
}

void HttpPatchClient::OnServerError(int code) {
    // A failed look for future updates still ends the run quietly.
    if (probing_) {
        FetchServerList();
        return;
    }
    serverErrorEvent.Invoke(code);
}

void HttpPatchClient::OnLogicError(int code) {
    if (probing_) {
        FetchServerList();
        return;
    }
    logicErrorEvent.Invoke(code);
}

void HttpPatchClient::OnCurrentVersion(const char* data, std::size_t length) {
    Strong<CurrentVersion> current = LoadCurrentVersion(StreamOver(data, length));
    if (!current) {
        logicErrorEvent.Invoke(-3);
        return;
    }
    ServerGameVersion() = StrProc::ToAnsi(current->gameVersion);
    const bool upToDate = installedVersion_ == current->gameVersion;
    // Installed 2.0 with the server at 2.0 probes; installed 1.9 does not. In future update mode
    // the flag stays off even for a current game, so a chain that is found gets downloaded.
    probing_ = upToDate && !FutureUpdateMode();
    // Only a newer launcher is an update: an older one would be refused after its download anyway.
    if (upToDate && CompareVersions(StrProc::ToAnsi(current->launcherVersion),
                                    StrProc::ToAnsi(LoadResString(StringId::kLauncherVersion))) > 0) {
        // Reached only with a current game: an installation that is behind goes on to its patches
        // even when the launcher is older too.
        launcherOutdatedEvent.Invoke();
        return;
    }
    if (upToDate && current->prepatchVersion.empty()) {
        FetchServerList();
        return;
    }
    // The announced version is the one the global already holds, so the history has nothing new to
    // tell.
    if (upToDate && current->prepatchVersion == Global::WString("prepatch_ready").GetWString()) {
        FetchServerList();
        return;
    }
    stage_ = Stage::PatchesHistory;
    Ask(LoadResString(StringId::kPatchesHistoryFile));
}

void HttpPatchClient::OnPatchesHistory(const char* data, std::size_t length) {
    Strong<PatchesTree> tree = LoadPatchesTree(StreamOver(data, length));
    if (!tree) {
        if (probing_)
            FetchServerList();
        else
            logicErrorEvent.Invoke(-3);
        return;
    }
    // Equality counts as old: an installed version that matches the tree's old version number sets
    // the flag, and only a newer one clears it.
    isOldVersion_ =
        CompareVersions(StrProc::ToAnsi(installedVersion_), StrProc::ToAnsi(tree->oldVersionNumber)) != 1;
    const bool stop = !FutureUpdateMode() && !probing_;
    nstl::wstring newest;
    const bool found = FindPatchChain(*tree, installedVersion_, chain_, newest, stop);
    // A chain that is found but empty means there is nothing to apply. A probe only publishes the
    // newest version it found and downloads no torrent. A missing chain is an error (-2) only
    // outside a probe.
    if (found && chain_.empty()) {
        FetchServerList();
    } else if (found && probing_) {
        PrepatchVersion() = StrProc::ToAnsi(newest);
        PrepatchVersionReceived() = true;
        FetchServerList();
    } else if (found) {
        // RequestNextTorrent increments before it reads, so -1 makes entry 0 the first one asked
        // for.
        index_ = -1;
        RequestNextTorrent();
    } else if (probing_) {
        FetchServerList();
    } else {
        logicErrorEvent.Invoke(-2);
    }
}

void HttpPatchClient::RequestNextTorrent() {
    ++index_;
    // With a chain of three, the calls at index 0, 1 and 2 each ask for a file, and the fourth
    // call reaches 3 and delivers the result.
    if (index_ == static_cast<int>(chain_.size())) {
        // This handle keeps the list alive while the handlers run, even if one of them lets go of
        // the client.
        Strong<PatchInfos> patches = patches_;
        resultEvent.Invoke(patches.Get(), isOldVersion_);
        return;
    }
    stage_ = Stage::Torrent;
    Ask(chain_[static_cast<std::size_t>(index_)].torrentFile);
}

void HttpPatchClient::OnTorrentFile(const char* data, std::size_t length) {
    // Only one torrent is asked for at a time, so index_ still names the entry this body belongs
    // to. It moves on only in the RequestNextTorrent call at the end, which keeps the results in
    // chain order.
    const PatchesTree::UpdateItem& entry = chain_[static_cast<std::size_t>(index_)];
    Strong<PatchInfo> info(new PatchInfo);
    info->patchedTo = entry.patchedTo;
    info->torrentFile = entry.torrentFile;
    info->torrentBytes.assign(data, data + length);
    patches_->patches.push_back(info);
    RequestNextTorrent();
}

// Host and path are filled in only after every check has passed, so a refused URL leaves both
// empty and the port at 80. "//h:81/p" gives host h, port 81 and path /p.
bool HttpPatchClient::SplitUrl(const nstl::string& url, nstl::string* host, std::uint16_t* port,
                               nstl::string* path) {
    host->clear();
    path->clear();
    *port = 80;
    const int slashes = url.Find("//");
    if (slashes < 0)
        return false;
    const std::size_t hostStart = static_cast<std::size_t>(slashes) + 2;
    // The search starts behind the "//", otherwise it would find those slashes instead of the
    // start of the path.
    const int pathStart = url.Find('/', hostStart);
    if (pathStart < 0)
        return false;
    nstl::string hostPort = url.substr(hostStart, static_cast<std::size_t>(pathStart) - hostStart);
    const int colon = hostPort.Find(':');
    if (colon >= 0) {
        // strtol gives 0 when no digits follow the colon, so an empty or non-numeric port is
        // refused by the range test.
        const long value = std::strtol(hostPort.c_str() + colon + 1, nullptr, 10);
        if (value <= 0 || value > 65535)
            return false;
        *port = static_cast<std::uint16_t>(value);
        hostPort = hostPort.substr(0, static_cast<std::size_t>(colon));
    }
    *host = hostPort;
    *path = url.substr(static_cast<std::size_t>(pathStart));
    return true;
}

void HttpPatchClient::FetchServerList() {
    // Cleared first, so that a failure of the list request itself is reported as an error instead
    // of leading back here.
    probing_ = false;
    if (!ChnServerList().isChn || FutureUpdateMode()) {
        doneEvent.Invoke();
        return;
    }
    nstl::string url = Global::WString("chnSrvlistUrl").GetString();
    if (url.empty())
        url = ChnServerList().srvlistUrl;
    ServerConfig list;
    list.timeout = server_.timeout;
    list.hostType = server_.hostType;
    nstl::string path;
    SplitUrl(url, &list.host, &list.port, &path);
    list.basePath = path;
    // Ask sends to server_, so the list's host takes the patch server's place. Nothing is asked of
    // the patch server after this stage.
    server_ = list;
    stage_ = Stage::ServerList;
    Ask(nstl::wstring());
}

void HttpPatchClient::SaveServerList(const char* data, std::size_t length) {
    // The folder is a sibling of the current directory: from /a/bin the list goes to /a/Personal.
    const nstl::string folder =
        NFile::JoinPaths(StrProc::ToAnsi(NFile::GetCurrentDirectoryW()), "../Personal/");
    NFile::CreateDirectories(folder);
    NFile::ReplacingFile file(NFile::JoinPaths(folder, "srvlist.xml"));
    // A list that cannot be saved leaves the old one; the run still ends as done.
    if (file.Write(data, length))
        file.Commit(0644);
    doneEvent.Invoke();
}
