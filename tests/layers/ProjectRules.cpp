#include "layers/LayerCheck.h"

namespace layers {

Rules ProjectRules() {
    Rules rules;
    rules.ownedRoots = {"client", "clientforge"};
    // Everything above the file and platform layers. nstl and basic lie beneath them (the allocator
    // maps its own memory, the settings files are written before any layer above exists), and
    // ClientForge is a program of its own on wxWidgets, with no file or platform layer beneath it.
    rules.osCallScope = {"client/gamebase", "client/launcher"};
    rules.osLayers = {"client/io", "client/platform"};
    rules.externals = {
        {"glib.h", "PkgConfig::GLIB"},
        {"glib-unix.h", "PkgConfig::GLIB"},
        {"glib-object.h", "PkgConfig::GLIB"},
        {"glib/", "PkgConfig::GLIB"},
        {"gio/", "PkgConfig::GLIB"},
        {"gtk/", "PkgConfig::GTK3"},
        {"gdk/", "PkgConfig::GTK3"},
        {"webkit2/", "PkgConfig::WEBKIT"},
        {"jsc/", "PkgConfig::WEBKIT"},
        {"X11/", "PkgConfig::XRANDR"},
        {"libtorrent/", "PkgConfig::TORRENT"},
        {"boost/", "Boost::headers"},
        {"tbb/", "PkgConfig::TBB"},
        {"oneapi/", "PkgConfig::TBB"},
        {"openssl/", "OpenSSL::Crypto"},
        {"zlib.h", "ZLIB::ZLIB"},
        {"tomcrypt.h", "PkgConfig::TOMCRYPT"},
        {"tommath.h", "PkgConfig::TOMMATH"},
        {"tinyxml.h", "tinyxml::tinyxml"},
        {"wx/", "wxwidgets"},
    };
    rules.allowed = {
        {"client/gamebase/TeaCrypt.cpp", "getpid", "not yet moved into io or platform"},
        {"client/launcher/game/FullVersionMove.cpp", "fopen", "not yet moved into io or platform"},
        {"client/launcher/game/GameFunctor.cpp", "getppid", "not yet moved into io or platform"},
        {"client/launcher/game/GameProgressive.cpp", "getpid", "not yet moved into io or platform"},
        {"client/launcher/game/InterComClient.cpp", "geteuid", "not yet moved into io or platform"},
        {"client/launcher/game/PlayhallClient.cpp", "stat", "not yet moved into io or platform"},
        {"client/launcher/game/PlayhallClient.cpp", "access", "not yet moved into io or platform"},
        {"client/launcher/shell/CommandLineParams.cpp", "chdir", "not yet moved into io or platform"},
        {"client/launcher/shell/HTMLViewer.cpp", "_exit", "not yet moved into io or platform"},
        {"client/launcher/shell/StartupSystem.cpp", "statfs", "not yet moved into io or platform"},
        {"client/launcher/shell/StartupSystem.cpp", "geteuid", "not yet moved into io or platform"},
        {"client/launcher/shell/StartupSystem.cpp", "getenv", "not yet moved into io or platform"},
        {"client/launcher/transfer/PatchInfo.cpp", "open", "not yet moved into io or platform"},
        {"client/launcher/transfer/PatchInfo.cpp", "write", "not yet moved into io or platform"},
        {"client/launcher/transfer/PatchInfo.cpp", "close", "not yet moved into io or platform"},
        {"client/launcher/transfer/Torrent.cpp", "open", "not yet moved into io or platform"},
        {"client/launcher/transfer/Torrent.cpp", "read", "not yet moved into io or platform"},
        {"client/launcher/transfer/Torrent.cpp", "write", "not yet moved into io or platform"},
        {"client/launcher/transfer/Torrent.cpp", "close", "not yet moved into io or platform"},
        {"client/launcher/transfer/TorrentSession.cpp", "getaddrinfo", "not yet moved into io or platform"},
        {"client/launcher/update/patch/InitialCheck.cpp", "remove", "not yet moved into io or platform"},
        {"client/launcher/update/patch/PatchesDownload.cpp", "fopen", "not yet moved into io or platform"},
        {"client/launcher/update/patch/PatchesDownload.cpp", "remove", "not yet moved into io or platform"},
    };
    return rules;
}

} // namespace layers
