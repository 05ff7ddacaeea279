// A BitTorrent seeder for the transfer tests and benchmarks: one torrent whose data lies complete in a
// folder, on 127.0.0.1 only, with DHT, local discovery, port mapping and uTP off and any number of peers
// from one address. It checks the data, prints "port N" once it seeds and runs until SIGTERM.
//
//   seeder --torrent T --data DIR [--upload-limit BYTES_PER_SECOND]

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: seeder --torrent T --data DIR [--upload-limit B]\n");
    return 2;
}

bool StopRequested(const sigset_t& stops) {
    timespec zero{};
    return sigtimedwait(&stops, nullptr, &zero) > 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string torrentPath;
    std::string dataFolder;
    int uploadLimit = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (argument == "--torrent")
            torrentPath = argv[++i];
        else if (argument == "--data")
            dataFolder = argv[++i];
        else if (argument == "--upload-limit")
            uploadLimit = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (torrentPath.empty() || dataFolder.empty())
        return Usage();

    // Blocked before the engine's threads exist, so that only the main thread takes them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_int(lt::settings_pack::upload_rate_limit, uploadLimit);
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(lt::alert_category::status | lt::alert_category::error));
    // Every downloader may be unchoked at once.
    pack.set_int(lt::settings_pack::unchoke_slots_limit, -1);
    pack.set_bool(lt::settings_pack::seeding_outgoing_connections, false);

    std::unique_ptr<lt::session> session;
    lt::torrent_handle handle;
    try {
        session = std::make_unique<lt::session>(lt::session_params(pack));
        // Loopback peers belong to the global class only, so the upload limit applies to them too.
        lt::ip_filter classes;
        classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                         1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
        session->set_peer_class_filter(classes);

        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(torrentPath);
        params.save_path = dataFolder;
        params.flags &= ~lt::torrent_flags::auto_managed;
        params.flags &= ~lt::torrent_flags::paused;
        handle = session->add_torrent(std::move(params));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seeder: %s\n", error.what());
        return 1;
    }

    bool announced = false;
    while (!StopRequested(stops)) {
        session->wait_for_alert(std::chrono::milliseconds(100));
        std::vector<lt::alert*> alerts;
        session->pop_alerts(&alerts);
        for (lt::alert* alert : alerts)
            if (lt::alert_cast<lt::torrent_error_alert>(alert) || lt::alert_cast<lt::file_error_alert>(alert))
                std::fprintf(stderr, "seeder: %s\n", alert->message().c_str());
        if (announced)
            continue;
        const lt::torrent_status status = handle.status({});
        if (status.errc) {
            std::fprintf(stderr, "seeder: %s\n", status.errc.message().c_str());
            return 1;
        }
        if (status.state == lt::torrent_status::seeding && session->is_listening()) {
            std::printf("port %d\n", session->listen_port());
            std::fflush(stdout);
            announced = true;
        }
    }
    return 0;
}
