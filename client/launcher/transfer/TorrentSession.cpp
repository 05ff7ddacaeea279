#include "launcher/transfer/TorrentSession.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/Timer.h"
#include "launcher/step/UiThread.h"
#include "launcher/transfer/Torrent.h"
#include "launcher/transfer/TorrentPeerText.h"
#include "nstl/Report.h"
#include "platform/HostAddresses.h"

#include <chrono>
#include <cstring>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/version.hpp>
#include <string>

// What the engine's notify function may touch: it runs on the engine's thread and may outlive the
// session for a moment, so it holds this and never the session.
struct TorrentSession::Wake {
    std::mutex lock;
    std::condition_variable signal;
    bool pending = false;
    bool stop = false;
};

// The torrents' events on their way from the alert thread to the UI thread. The delivery posted to the
// main loop holds this and never the session, which may be gone by the time the loop runs it.
struct TorrentSession::Inbox {
    struct Event {
        lt::torrent_handle handle;
        std::function<void(Torrent&)> raise;
    };
    std::mutex lock; // events, posted
    std::vector<Event> events;
    // A delivery is on its way: the events queued meanwhile go with it.
    bool posted = false;
    // UI thread only: cleared when the session goes.
    TorrentSession* session = nullptr;
};

namespace {

std::uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

nstl::wstring Wide(const std::string& utf8) {
    nstl::wstring out;
    StrProc::Utf8ToWide(&out, nstl::string(utf8.c_str(), utf8.size()));
    return out;
}

// The host part of a URL: after "://" (or ":\\"), up to the first "/" or "\"; an IPv6 literal keeps its
// brackets off, and a port is cut.
std::string UrlHost(const std::string& url) {
    std::size_t start = url.find("://");
    if (start != std::string::npos) {
        start += 3;
    } else {
        start = url.find(":\\\\");
        start = start == std::string::npos ? 0 : start + 3;
    }
    std::size_t end = url.find_first_of("/\\", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const std::size_t at = host.rfind('@'); at != std::string::npos)
        host.erase(0, at + 1);
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        return close == std::string::npos ? std::string() : host.substr(1, close - 1);
    }
    if (const std::size_t colon = host.find(':'); colon != std::string::npos)
        host.erase(colon);
    return host;
}

// The web seeds' hosts are allowed explicitly in the engine's address filter.
void AllowWebSeedHosts(lt::session& engine, const std::vector<std::string>& webSeeds) {
    lt::ip_filter filter = engine.get_ip_filter();
    for (const std::string& url : webSeeds) {
        const std::string host = UrlHost(url);
        if (host.empty())
            continue;
        for (const platform::HostAddress& resolved : platform::ResolveHost(host)) {
            lt::address address;
            if (resolved.v6) {
                lt::address_v6::bytes_type bytes;
                std::memcpy(bytes.data(), resolved.bytes.data(), bytes.size());
                address = lt::address_v6(bytes);
            } else {
                lt::address_v4::bytes_type bytes;
                std::memcpy(bytes.data(), resolved.bytes.data(), bytes.size());
                address = lt::address_v4(bytes);
            }
            filter.add_rule(address, address, 0);
        }
    }
    engine.set_ip_filter(filter);
}

std::string ListenInterfaces(const TorrentSessionConfig& config) {
    const bool v6 = config.listenAddress.find(':') != std::string::npos;
    std::string address = v6 ? "[" + config.listenAddress + "]" : config.listenAddress;
    return address + ":" + std::to_string(config.listenPortFirst < 0 ? 0 : config.listenPortFirst);
}

lt::settings_pack MakeSettings(const TorrentSessionConfig& config) {
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::peer_fingerprint,
                 lt::generate_fingerprint("LT", LIBTORRENT_VERSION_MAJOR, LIBTORRENT_VERSION_MINOR,
                                          LIBTORRENT_VERSION_TINY));
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(lt::alert_category::status | lt::alert_category::storage |
                                  lt::alert_category::connect | lt::alert_category::error));
    pack.set_bool(lt::settings_pack::enable_upnp, config.enableUpnp);
    pack.set_bool(lt::settings_pack::enable_natpmp, config.enableNatPmp);
    pack.set_bool(lt::settings_pack::enable_lsd, config.enableLsd);
    pack.set_bool(lt::settings_pack::enable_dht, config.enableDht);
    std::string routers;
    for (const auto& [host, port] : config.dhtRouters)
        routers += (routers.empty() ? "" : ",") + host + ":" + std::to_string(port);
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, routers);
    pack.set_int(lt::settings_pack::dht_max_peers_reply, 100);
    pack.set_int(lt::settings_pack::dht_search_branching, 10);
    pack.set_int(lt::settings_pack::dht_max_fail_count, 10);
    // The engine had no micro transport protocol; aria2c and the mirrors speak TCP only.
    pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_int(lt::settings_pack::connections_limit, 16);
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, config.multipleConnectionsPerIp);
    pack.set_int(lt::settings_pack::upload_rate_limit, 0);
    pack.set_int(lt::settings_pack::download_rate_limit, 0);
    pack.set_str(lt::settings_pack::listen_interfaces, ListenInterfaces(config));
    pack.set_int(lt::settings_pack::max_retry_port_bind,
                 config.listenPortFirst > 0 && config.listenPortLast > config.listenPortFirst
                     ? config.listenPortLast - config.listenPortFirst
                     : 0);
    pack.set_int(lt::settings_pack::piece_timeout, 60);
    pack.set_int(lt::settings_pack::peer_timeout, 120);
    pack.set_int(lt::settings_pack::active_seeds, -1);
    pack.set_bool(lt::settings_pack::dont_count_slow_torrents, true);
    pack.set_int(lt::settings_pack::auto_manage_interval, 15);
    // The engine's defaults suit a slow line. From a mirror or a peer close by, one megabyte of data
    // waiting for the disk is a few milliseconds of reading: the connections would stop reading their
    // sockets whenever the disk thread lags for a moment, and a queue of requests sized for a slow
    // peer leaves a fast one idle between answers.
    pack.set_int(lt::settings_pack::max_queued_disk_bytes, 16 * 1024 * 1024);
    pack.set_int(lt::settings_pack::max_out_request_queue, 1500);
    pack.set_int(lt::settings_pack::send_buffer_watermark, 4 * 1024 * 1024);
    // Every torrent carries the player's upload limit (1 MiB/s by default). The engine would also drain
    // from it an estimate of the TCP/IP headers of everything received, about 1/36 of the download: from
    // some 37 MiB/s on, the acknowledgements of the download alone would use the limit up, and the
    // requests for more data would wait for quota. The limit counts what is really sent.
    pack.set_bool(lt::settings_pack::rate_limit_ip_overhead, false);
    // Under a limit, every message waits for its quota, which the engine hands out once a tick: at its
    // 500 ms the handshake, the interest and the first requests took some 1.5 s from the connection to
    // the first byte.
    pack.set_int(lt::settings_pack::tick_interval, 100);
    return pack;
}

} // namespace

// Verified bytes of the wanted files. A torrent that has every piece (its data was all there) counts
// every file as wanted, so the count is held to what was asked for.
std::uint64_t VerifiedWantedBytes(const lt::torrent_status& status, std::uint64_t wanted) {
    const auto done = static_cast<std::uint64_t>(status.total_wanted_done < 0 ? 0 : status.total_wanted_done);
    return done < wanted ? done : wanted;
}

namespace {

std::string PeerIdHex(const lt::peer_id& id) {
    return lt::aux::to_hex(id);
}

} // namespace

namespace TorrentPeerText {

nstl::wstring Address(const lt::tcp::endpoint& endpoint) {
    return Wide(endpoint.address().to_string() + " : " + std::to_string(endpoint.port()));
}

nstl::wstring Id(const lt::peer_id& id) {
    return Wide(PeerIdHex(id));
}

PeerRecord Record(const lt::peer_info& peer) {
    PeerRecord record;
    record.address = Address(peer.ip);
    record.id = Id(peer.pid);
    record.uploadRate = peer.total_upload > 0 ? peer.up_speed : 0;
    record.downloadRate = peer.down_speed;
    record.downloaded = static_cast<std::uint32_t>(peer.total_download);
    record.uploaded = static_cast<std::uint32_t>(peer.total_upload);
    return record;
}

} // namespace TorrentPeerText

Strong<TorrentSession> TorrentSession::Create(const TorrentSessionConfig& config,
                                              const nstl::wstring& dataFolder, int uploadLimit, Clock clock) {
    nstl::string folder;
    if (dataFolder.empty() || !StrProc::WideToUtf8(&folder, dataFolder))
        return nullptr;
    folder = NFile::ToSystemPath(NFile::GetFullPath(folder));
    while (folder.size() > 1 && NFile::IsSeparator(folder[folder.size() - 1]))
        folder = nstl::string(folder.c_str(), folder.size() - 1);
    if (!NFile::Exists(folder))
        return nullptr;
    if (!clock)
        clock = SteadyMs;
    try {
        lt::session_params params(MakeSettings(config));
        auto engine = std::make_unique<lt::session>(std::move(params));
        AllowWebSeedHosts(*engine, config.webSeeds);
        return Strong<TorrentSession>(
            new TorrentSession(config, std::move(folder), uploadLimit, std::move(clock), std::move(engine)));
    } catch (const std::exception& error) {
        nstl::Report(__FILE__, __LINE__, error.what());
        return nullptr;
    }
}

TorrentSession::TorrentSession(const TorrentSessionConfig& config, nstl::string dataFolder, int uploadLimit,
                               Clock clock, std::unique_ptr<lt::session> engine)
    : config_(config), dataFolder_(std::move(dataFolder)), uploadLimit_(uploadLimit),
      clock_(std::move(clock)), engine_(std::move(engine)), lastRefresh_(clock_()),
      wake_(std::make_shared<Wake>()), inbox_(std::make_shared<Inbox>()) {
    inbox_->session = this;
}

TorrentSession::~TorrentSession() {
    inbox_->session = nullptr;
    StopAlertDispatch();
    // The engine's destructor waits for its threads; the torrents that still exist only hold handles.
    engine_.reset();
}

Strong<ITorrent> TorrentSession::AddTorrent(const nstl::wstring& torrentFile, const nstl::wstring& folder) {
    nstl::string saveFolder;
    if (!StrProc::WideToUtf8(&saveFolder, folder) || saveFolder.empty())
        return nullptr;
    saveFolder = NFile::ToSystemPath(NFile::GetFullPath(saveFolder));
    return Add(torrentFile, &saveFolder);
}

Strong<ITorrent> TorrentSession::AddTorrent(const nstl::wstring& torrentFile) {
    return Add(torrentFile, nullptr);
}

Strong<ITorrent> TorrentSession::Add(const nstl::wstring& torrentFile, const nstl::string* saveFolder) {
    nstl::string relative;
    if (!StrProc::WideToUtf8(&relative, torrentFile))
        return nullptr;
    // The .torrent lies where it was saved: below the data folder, under the name the server gave it.
    nstl::string torrentPath;
    if (!NFile::StaysInsideRoot(dataFolder_, relative, &torrentPath)) {
        nstl::Report(__FILE__, __LINE__, "Torrent file outside the data folder");
        return nullptr;
    }
    NFile::ReplaceChar(torrentPath, '\\', '/');
    const nstl::string resumePath = torrentPath + ".fastresume";
    Strong<Torrent> torrent =
        Torrent::Add(this, torrentPath, resumePath, saveFolder ? *saveFolder : dataFolder_,
                     saveFolder != nullptr, uploadLimit_);
    if (!torrent)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        torrents_[torrent->GetHandle()] = Entry{torrent->GetHandle(), torrent->GetTotalSize()};
    }
    live_[torrent->GetHandle()] = torrent.Get();
    allRemoved_ = false;
    return Strong<ITorrent>(torrent.Get());
}

void TorrentSession::SetWantedSize(const lt::torrent_handle& handle, std::uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = torrents_.find(handle);
    if (found != torrents_.end())
        found->second.wanted = bytes;
}

void TorrentSession::Forget(const lt::torrent_handle& handle) {
    live_.erase(handle);
}

bool TorrentSession::GetStatus(TransferStatus& out) {
    std::lock_guard<std::mutex> guard(lock_);
    out = snapshot_;
    out.percent = 0;
    return clock_() - lastRefresh_ < 2001;
}

std::uint64_t TorrentSession::GetPayloadReceived() {
    std::lock_guard<std::mutex> guard(lock_);
    return payloadReceived_;
}

bool TorrentSession::GetPeers(nstl::vector<PeerRecord>& out) {
    std::lock_guard<std::mutex> guard(lock_);
    out.clear();
    for (const auto& [handle, peers] : peerLists_)
        for (const lt::peer_info& peer : peers)
            out.push_back(TorrentPeerText::Record(peer));
    return !out.empty();
}

bool TorrentSession::GetPeersOf(const lt::torrent_handle& handle, nstl::vector<PeerRecord>& out) {
    std::lock_guard<std::mutex> guard(lock_);
    out.clear();
    auto found = peerLists_.find(handle);
    if (found != peerLists_.end())
        for (const lt::peer_info& peer : found->second)
            out.push_back(TorrentPeerText::Record(peer));
    return !out.empty();
}

bool TorrentSession::StartAlertDispatch() {
    LAUNCHER_CHECK_UI_THREAD();
    if (alertThread_.joinable())
        return true;
    dispatching_ = true;
    // What the engine said before anybody listened is dropped.
    std::vector<lt::alert*> stale;
    engine_->pop_alerts(&stale);
    {
        std::lock_guard<std::mutex> guard(wake_->lock);
        wake_->stop = false;
        wake_->pending = true;
    }
    alertThread_ = std::thread([this] { AlertLoop(); });
    std::shared_ptr<Wake> wake = wake_;
    engine_->set_alert_notify([wake] {
        std::lock_guard<std::mutex> guard(wake->lock);
        wake->pending = true;
        wake->signal.notify_one();
    });
    return true;
}

void TorrentSession::StopAlertDispatch() {
    // The alert thread holds no session and runs no receiver: only the UI thread ever stops it.
    LAUNCHER_CHECK_UI_THREAD();
    dispatching_ = false;
    if (!alertThread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(wake_->lock);
        wake_->stop = true;
        wake_->signal.notify_one();
    }
    alertThread_.join();
    engine_->set_alert_notify([] {});
    std::lock_guard<std::mutex> guard(inbox_->lock);
    inbox_->events.clear();
    inbox_->posted = false;
}

void TorrentSession::ReplayCurrentStates() {
    std::vector<lt::torrent_handle> handles;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [handle, entry] : torrents_)
            handles.push_back(handle);
    }
    for (const lt::torrent_handle& handle : handles) {
        lt::torrent_status status;
        try {
            status = handle.status({});
        } catch (const std::exception&) {
            continue;
        }
        const int state = static_cast<int>(status.state);
        const bool done =
            status.state == lt::torrent_status::finished || status.state == lt::torrent_status::seeding;
        Queue(handle, [state](Torrent& t) { t.stateEvent.Invoke(state); });
        if (done)
            Queue(handle, [](Torrent& t) { t.finishedEvent.Invoke(); });
    }
    PostQueued();
}

void TorrentSession::AlertLoop() {
    // The engine moves a paused torrent on (it checks its resume data and its files, and may find them
    // complete) before anybody listens, and those alerts were dropped: the listeners learn the state
    // each torrent is in now.
    ReplayCurrentStates();
    std::vector<lt::alert*> alerts;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(wake_->lock);
            // The engine has no statistics alert any more: the snapshot is refreshed at least once a second.
            wake_->signal.wait_for(guard, std::chrono::seconds(1),
                                   [this] { return wake_->pending || wake_->stop; });
            if (wake_->stop)
                return;
            wake_->pending = false;
        }
        engine_->pop_alerts(&alerts);
        for (lt::alert* alert : alerts) {
            if (wake_->stop)
                return;
            Dispatch(alert);
        }
        alerts.clear();
        PostQueued();
        RefreshStatus();
    }
}

void TorrentSession::Queue(const lt::torrent_handle& handle, std::function<void(Torrent&)> raise) {
    std::lock_guard<std::mutex> guard(inbox_->lock);
    inbox_->events.push_back(Inbox::Event{handle, std::move(raise)});
}

void TorrentSession::PostQueued() {
    {
        std::lock_guard<std::mutex> guard(inbox_->lock);
        if (inbox_->events.empty() || inbox_->posted)
            return;
        inbox_->posted = true;
    }
    std::shared_ptr<Inbox> inbox = inbox_;
    PostToUiThread([inbox] { Deliver(inbox); });
}

void TorrentSession::Deliver(const std::shared_ptr<Inbox>& inbox) {
    std::vector<Inbox::Event> events;
    {
        std::lock_guard<std::mutex> guard(inbox->lock);
        inbox->posted = false;
        events.swap(inbox->events);
    }
    if (inbox->session == nullptr)
        return;
    // A receiver may release the step and with it the last other hold of the session, which then goes
    // once this delivery is over.
    Strong<TorrentSession> session(inbox->session);
    for (const Inbox::Event& event : events)
        session->Raise(event.handle, event.raise);
}

void TorrentSession::Raise(const lt::torrent_handle& handle, const std::function<void(Torrent&)>& raise) {
    // A stopped dispatch raises nothing more, and a torrent that has gone has left live_ (Forget).
    if (!dispatching_)
        return;
    const auto found = live_.find(handle);
    if (found == live_.end() || !found->second->IsAlive() || found->second->GetStrongCount() <= 0)
        return;
    // Held while its event runs: a receiver may drop the last other hold.
    Strong<Torrent> torrent(found->second);
    raise(*torrent);
}

void TorrentSession::Dispatch(lt::alert* alert) {
    if (auto* a = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
        Queue(a->handle, [params = a->params](Torrent& t) { t.SaveResumeData(params); });
    } else if (auto* a = lt::alert_cast<lt::state_changed_alert>(alert)) {
        const int state = static_cast<int>(a->state);
        Queue(a->handle, [state](Torrent& t) { t.stateEvent.Invoke(state); });
    } else if (auto* a = lt::alert_cast<lt::peer_connect_alert>(alert)) {
        const nstl::wstring id = TorrentPeerText::Id(a->pid);
        const nstl::wstring address = TorrentPeerText::Address(a->endpoint);
        Queue(a->handle, [id, address](Torrent& t) { t.peerConnectedEvent.Invoke(id, address); });
    } else if (auto* a = lt::alert_cast<lt::peer_disconnected_alert>(alert)) {
        const nstl::wstring id = TorrentPeerText::Id(a->pid);
        const nstl::wstring address = TorrentPeerText::Address(a->endpoint);
        Queue(a->handle, [id, address](Torrent& t) { t.peerDisconnectedEvent.Invoke(id, address); });
    } else if (auto* a = lt::alert_cast<lt::torrent_finished_alert>(alert)) {
        Queue(a->handle, [](Torrent& t) { t.finishedEvent.Invoke(); });
    } else if (auto* a = lt::alert_cast<lt::torrent_deleted_alert>(alert)) {
        Queue(a->handle, [](Torrent& t) { t.deletedEvent.Invoke(); });
    } else if (auto* a = lt::alert_cast<lt::torrent_delete_failed_alert>(alert)) {
        Queue(a->handle, [](Torrent& t) { t.deleteFailedEvent.Invoke(); });
    } else if (auto* a = lt::alert_cast<lt::file_error_alert>(alert)) {
        Queue(a->handle, [](Torrent& t) { t.fileErrorEvent.Invoke(); });
    } else if (auto* a = lt::alert_cast<lt::torrent_paused_alert>(alert)) {
        Queue(a->handle, [](Torrent& t) { t.pausedEvent.Invoke(); });
    } else if (auto* a = lt::alert_cast<lt::torrent_resumed_alert>(alert)) {
        Queue(a->handle, [](Torrent& t) { t.resumedEvent.Invoke(); });
    } else if (auto* a = lt::alert_cast<lt::cache_flushed_alert>(alert)) {
        OnCacheFlushed(a->handle);
    }
}

void TorrentSession::RefreshStatus() {
    const std::uint64_t now = clock_();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (now - lastRefresh_ <= 999)
            return;
        lastRefresh_ = now;
    }
    std::map<lt::torrent_handle, std::uint64_t> wanted;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [handle, entry] : torrents_)
            wanted[handle] = entry.wanted;
    }
    // The engine calls go without our lock: they wait for the engine's thread.
    TransferStatus status;
    std::uint64_t received = 0;
    std::map<lt::torrent_handle, std::vector<lt::peer_info>> lists;
    try {
        for (const lt::torrent_handle& handle : engine_->get_torrents()) {
            const lt::torrent_status torrent = handle.status({});
            status.peers += static_cast<std::uint32_t>(torrent.num_peers);
            // Verified bytes of the wanted files: data already on disk counts, protocol overhead and
            // pieces that fail their check do not.
            status.done += VerifiedWantedBytes(torrent, wanted.count(handle) ? wanted[handle] : UINT64_MAX);
            status.downloadRate += torrent.download_payload_rate;
            status.uploaded += static_cast<std::uint32_t>(torrent.total_payload_upload);
            status.uploadRate += torrent.upload_payload_rate;
            received += static_cast<std::uint64_t>(torrent.total_payload_download);
            std::vector<lt::peer_info> peers;
            handle.get_peer_info(peers);
            if (!peers.empty())
                lists[handle] = std::move(peers);
        }
    } catch (const std::exception&) {
        // A torrent removed meanwhile: the next refresh sees the new list.
    }
    std::lock_guard<std::mutex> guard(lock_);
    snapshot_ = status;
    payloadReceived_ = received;
    peerLists_ = std::move(lists);
}

void TorrentSession::SetDownloadRateLimit(int kilobytesPerSecond) {
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::download_rate_limit,
                 kilobytesPerSecond <= 0 ? 0 : kilobytesPerSecond * 1024);
    engine_->apply_settings(std::move(pack));
}

bool TorrentSession::IsPaused() {
    return engine_->is_paused();
}

void TorrentSession::Pause() {
    engine_->pause();
}

void TorrentSession::Resume() {
    engine_->resume();
}

void TorrentSession::FlushAndRemoveAll() {
    removing_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    if (torrents_.empty()) {
        allRemoved_ = true;
        return;
    }
    for (const auto& [handle, entry] : torrents_)
        handle.flush_cache();
}

void TorrentSession::OnCacheFlushed(const lt::torrent_handle& handle) {
    if (!removing_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    if (torrents_.erase(handle) == 0)
        return;
    engine_->remove_torrent(handle);
    peerLists_.erase(handle);
    allRemoved_ = torrents_.empty();
}

bool TorrentSession::AllRemoved() {
    return allRemoved_;
}
