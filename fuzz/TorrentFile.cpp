// A torrent file as the server's chain delivers it, loaded from disk by the session wrapper's reader:
// every file it lists is put through the program's confinement below the download folder, and what is
// listed stays bounded by the file.
#include "FuzzSupport.h"
#include "basic/StrProc.h"
#include "launcher/transfer/Torrent.h"

#include <cstdio>
#include <libtorrent/torrent_info.hpp>
#include <string>

namespace {

const std::string& Folder() {
    return fuzz_support::ScratchFolder();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string path = Folder() + "/patch.torrent";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
    const auto metadata = ReadTorrentFile(nstl::string(path.c_str()));
    nstl::vector<nstl::string> listed;
    const bool readable = ListTorrentFiles(StrProc::ToWide(nstl::string(path.c_str())), listed);
    FUZZ_CHECK(readable == (metadata != nullptr));
    if (!metadata)
        return 0;
    const lt::file_storage& files = metadata->files();
    FUZZ_CHECK(listed.size() <= static_cast<std::size_t>(files.num_files()));
    for (const nstl::string& name : listed)
        fuzz_support::CheckConfined(Folder() + "/data", std::string(name.c_str(), name.size()));
    // The download folder is empty: no torrent with a file in it can find all of its files there.
    if (!listed.empty())
        FUZZ_CHECK(!Torrent::AllFilesExist(*metadata, nstl::string(Folder().c_str())));
    return 0;
}
