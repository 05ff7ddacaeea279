/*
 * Builds the set-up of a torrent session from the installation's global variables. Address, ports
 * and discovery switches are read first, then one list of mirrors is split into web seeds. An
 * unusable value falls back to something that still works.
 */
#include "launcher/transfer/TorrentSessionConfig.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"

#include <algorithm>

void TorrentSessionConfig::AddWebSeeds(const nstl::wstring& list) {
    nstl::string narrow;
    if (!StrProc::WideToUtf8(&narrow, list))
        return;
    const std::string text(narrow.c_str(), narrow.size());
    std::size_t start = 0;
    // Empty pieces add nothing: "a;;b" gives "a" at 0, skips the empty piece at 2 and takes "b" at
    // 3; start is then 5, past the size of 4, and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            webSeeds.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

namespace {

// The publisher's HTTP mirrors, ';'-separated base URLs.
// Further ports tried after the first one.
constexpr int kFurtherPorts = 10;

} // namespace

TorrentSessionConfig ConfiguredSessionConfig() {
    TorrentSessionConfig config;
    nstl::string address;
    if (StrProc::WideToUtf8(&address, Global::WString("torrentListenAddress").GetWString()) &&
        !address.empty())
        config.listenAddress.assign(address.c_str(), address.size());
    const int port = Global::Double("torrentListenPort").GetInt();
    config.listenPortFirst = port > 0 && port <= 65535 ? port : 0;
    // The range is cut at the highest port: a first port of 65530 ends at 65535, not 65540.
    config.listenPortLast =
        config.listenPortFirst == 0 ? 0 : std::min(65535, config.listenPortFirst + kFurtherPorts);
    config.enableDht = Global::Bool("torrentDht").GetBool();
    config.enableLsd = Global::Bool("torrentLocalDiscovery").GetBool();
    config.enableUpnp = config.enableNatPmp = Global::Bool("torrentPortMapping").GetBool();
    const nstl::wstring mirrors = Global::WString("torrentMirrors").GetWString();
    config.AddWebSeeds(mirrors.empty() ? LoadResString(StringId::kMirrors) : mirrors);
    return config;
}
