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
    rules.allowed = {};
    return rules;
}

} // namespace layers
