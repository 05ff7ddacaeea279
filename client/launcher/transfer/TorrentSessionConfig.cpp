#include "launcher/transfer/TorrentSessionConfig.h"

#include "basic/StrProc.h"

void TorrentSessionConfig::AddWebSeeds(const nstl::wstring& list) {
    nstl::string narrow;
    if (!StrProc::WideToUtf8(&narrow, list))
        return;
    const std::string text(narrow.c_str(), narrow.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            webSeeds.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}
