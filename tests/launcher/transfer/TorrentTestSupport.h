#pragma once

// Shared by the torrent tests: a session configuration that stays on 127.0.0.1 with every outside
// service off, waiting for the engine, and a second session in the same process that seeds a torrent.

#include "basic/StrProc.h"
#include "launcher/transfer/Torrent.h"
#include "launcher/transfer/TorrentSession.h"
#include "support/TempDir.h"
#include "support/TorrentFixtures.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <glib.h>
#include <libtorrent/session.hpp>
#include <string>
#include <thread>

namespace torrent_test {

inline TorrentSessionConfig LoopbackConfig() {
    TorrentSessionConfig config;
    config.listenAddress = "127.0.0.1";
    config.listenPortFirst = 0;
    config.listenPortLast = 0;
    config.enableDht = false;
    config.enableLsd = false;
    config.enableUpnp = false;
    config.enableNatPmp = false;
    config.dhtRouters.clear();
    config.multipleConnectionsPerIp = true;
    return config;
}

inline nstl::wstring Wide(const std::string& utf8) {
    nstl::wstring out;
    StrProc::Utf8ToWide(&out, nstl::string(utf8.c_str(), utf8.size()));
    return out;
}

inline std::string Narrow(const nstl::wstring& text) {
    nstl::string out;
    StrProc::WideToUtf8(&out, text);
    return std::string(out.c_str(), out.size());
}

// The engine works on its own threads; this waits for what it does, with a generous bound so that a
// hang fails the test instead of the whole run. Meanwhile it is the main loop: what was posted to the
// UI thread through the main loop (the torrents' events) runs here, on the test's thread.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The files of the download fixtures: subfolders, mixed case, a non-ASCII name, sizes that are not
// multiples of the piece size.
inline std::vector<testing_support::FixtureFile> PatchFiles() {
    return {{"Patch/Data/A.pak", 70000},
            {"Patch/Data/B.pak", 33333},
            {"Patch/Bin/Game.EXE", 20001},
            {"Patch/Ünïcödé Ñame.txt", 1234}};
}

// A seed folder with the files, and the .torrent of its "Patch" folder.
struct SeedFixture {
    std::filesystem::path seedFolder; // holds Patch/...
    std::string torrentBytes;
};

inline SeedFixture MakeSeedFixture(const testing_support::TempDir& dir,
                                   testing_support::TorrentOptions options = {}) {
    SeedFixture fixture{dir / "seed", {}};
    testing_support::WriteRandomFiles(fixture.seedFolder, PatchFiles(), 11);
    fixture.torrentBytes = testing_support::MakeTorrent(fixture.seedFolder / "Patch", options);
    return fixture;
}

// A second session that has the complete data and seeds it.
struct Seeder {
    Strong<TorrentSession> session;
    Strong<ITorrent> torrent;

    // A per-torrent upload limit (bytes per second; 0: none) keeps a download going long enough to look
    // at its peers.
    bool Start(const testing_support::TempDir& dir, const SeedFixture& fixture, int uploadLimit = 0) {
        dir.write("seeder-data/patch.torrent", fixture.torrentBytes);
        session = TorrentSession::Create(LoopbackConfig(), Wide((dir / "seeder-data").string()), uploadLimit);
        if (!session)
            return false;
        torrent = session->AddTorrent(u"patch.torrent", Wide(fixture.seedFolder.string()));
        if (!torrent)
            return false;
        session->StartAlertDispatch();
        torrent->SetPaused(false);
        return WaitFor([&] { return torrent->GetState() == 5 && session->Engine().is_listening(); });
    }
    int Port() { return session->Engine().listen_port(); }
};

inline void ConnectTo(ITorrent* torrent, int port) {
    auto* real = static_cast<Torrent*>(torrent);
    real->GetHandle().connect_peer(
        lt::tcp::endpoint(lt::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
}

} // namespace torrent_test
