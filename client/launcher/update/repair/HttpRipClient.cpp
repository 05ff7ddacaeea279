/*
 * Fetches four files in a chain in which one answer triggers the next request: the patch history,
 * the rip torrent, the launcher's torrent and the version file. The stage names the file being
 * waited for; it picks the size limit of the request and the field that receives the answer, so it
 * has to change before Ask is called. The history comes first because it supplies two of the later
 * names. The run ends in kDone, with either the result event or one of the error events.
 */
#include "launcher/update/repair/HttpRipClient.h"

#include "basic/StrProc.h"
#include "io/MemoryStream.h"
#include "io/NFile.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/BodyLimits.h"
#include "launcher/update/server/ServerVersion.h"

namespace {

// An empty body gives an empty stream. The seek goes back to the start, since writing leaves the
// position behind the data.
Strong<CMemoryStream> StreamOver(const char* data, std::size_t length) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (length > 0)
        stream->Write(data, length);
    stream->Seek(0);
    return stream;
}

// The rip torrent is saved below the download folder under the name the server gives, and the repair
// later deletes what lies there: a name that is absolute or climbs out is refused.
bool CollapseInside(const nstl::wstring& name, nstl::wstring* collapsed) {
    nstl::string inside;
    if (!NFile::StaysInsideRoot(nstl::string(), StrProc::ToAnsi(name), &inside))
        return false;
    *collapsed = StrProc::ToWide(inside);
    return true;
}

} // namespace

std::uint64_t HttpRipClient::BodyLimitOf(Stage stage) {
    switch (stage) {
    case Stage::kRipTorrent:
    case Stage::kLauncherTorrent:
        return BodyLimit::kTorrent;
    case Stage::kVersionFile:
        return BodyLimit::kVersionFile;
    case Stage::kIdle:
    case Stage::kHistory:
    case Stage::kDone:
        break;
    }
    // The patch history gets the document limit; the idle and done stages share it, though no
    // request is made in them.
    return BodyLimit::kDocument;
}

Strong<HttpRipClient> HttpRipClient::Create(const ServerConfig& server) {
    return Strong<HttpRipClient>(new HttpRipClient(server));
}

bool HttpRipClient::Start() {
    stage_ = Stage::kHistory;
    Ask(LoadResString(StringId::kPatchesHistoryFile));
    return true;
}

bool HttpRipClient::Update(std::uint64_t elapsedMs) {
    return Poll(elapsedMs);
}

void HttpRipClient::Ask(const nstl::wstring& fileName) {
    Request(server_, fileName, BodyLimitOf(stage_));
}

void HttpRipClient::OnServerError(int code) {
    // Done before the event goes out, so data that arrives during or after the handlers is ignored
    // by OnData.
    stage_ = Stage::kDone;
    serverErrorEvent.Invoke(code);
}

void HttpRipClient::OnLogicError(int code) {
    stage_ = Stage::kDone;
    logicErrorEvent.Invoke(code);
}

bool HttpRipClient::OnData(const char* data, std::size_t length) {
    switch (stage_) {
    case Stage::kHistory:
        OnHistory(data, length);
        break;
    case Stage::kRipTorrent:
        info_->ripTorrentBytes.insert(info_->ripTorrentBytes.end(), data, data + length);
        stage_ = Stage::kLauncherTorrent;
        Ask(LoadResString(StringId::kLauncherTorrent));
        break;
    case Stage::kLauncherTorrent:
        info_->launcherTorrentName = LoadResString(StringId::kLauncherTorrent);
        info_->launcherTorrentBytes.insert(info_->launcherTorrentBytes.end(), data, data + length);
        stage_ = Stage::kVersionFile;
        Ask(versionFilePath_);
        break;
    case Stage::kVersionFile: {
        info_->versionFileBytes.insert(info_->versionFileBytes.end(), data, data + length);
        stage_ = Stage::kDone;
        // A reference of its own keeps the result alive through all handlers, even if one of them
        // releases the client.
        Strong<RipPatchInfo> info = info_;
        resultEvent.Invoke(info.Get());
        break;
    }
    case Stage::kIdle:
    case Stage::kDone:
        break;
    }
    // True also after an unreadable history: that failure has already gone out through the logic
    // error event.
    return true;
}

void HttpRipClient::OnHistory(const char* data, std::size_t length) {
    Strong<PatchesTree> tree = LoadPatchesTree(StreamOver(data, length));
    nstl::wstring ripTorrent;
    if (!tree || !CollapseInside(tree->ripTorrentFile, &ripTorrent)) {
        OnLogicError(-3);
        return;
    }
    // Made only once the history is accepted, because the later stages append to its buffers
    // without a null check. A fresh object also means those buffers start empty.
    info_ = new RipPatchInfo;
    info_->ripTorrentName = ripTorrent;
    // Needed only after both torrents have arrived, when the tree is long gone.
    versionFilePath_ = tree->versionFile;
    stage_ = Stage::kRipTorrent;
    Ask(ripTorrent);
}
