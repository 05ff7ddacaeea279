// A zip archive mounted into the virtual file system, as the launcher mounts its page archive: every
// path the mount makes known is listed, resolved and read, and none of them leaves the root.
#include "FuzzSupport.h"
#include "io/WinVFS.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// An empty folder of its own, so that nothing on disk joins the archive's entries.
const nstl::string& Root() {
    static const nstl::string root = [] {
        const std::string folder = fuzz_support::ScratchFolder() + "/root/";
        std::filesystem::create_directories(folder);
        return nstl::string(folder.c_str());
    }();
    return root;
}

bool StartsWith(const nstl::string& text, const nstl::string& prefix) {
    return text.size() >= prefix.size() && std::memcmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const nstl::vector<std::uint8_t> block(data, data + size);
    Strong<NVFS::CWinVFS> vfs = NVFS::CreateWinVFS(Root(), nstl::string(), nstl::vector<nstl::string>());
    if (!vfs->AddArchive(u"packs/fuzz.pak", 0, &block))
        return 0;
    nstl::vector<nstl::string> files;
    vfs->FindFiles(files, nstl::string(), "*.*", true, 0);
    for (const nstl::string& file : files) {
        const std::string shown(file.c_str(), file.size());
        FUZZ_CHECK_SHOW(fuzz_support::StaysInside(shown), shown);
        nstl::string full;
        vfs->GetFullPath(full, file, false);
        FUZZ_CHECK_SHOW(StartsWith(full, Root()), shown + " -> " + full.c_str());
        NVFS::FileInfo info;
        FUZZ_CHECK(vfs->GetFileInfo(&info, file));
        if (Strong<CDataStream> stream = vfs->OpenMapped(file))
            FUZZ_CHECK(stream->GetSize() <= 1032 * static_cast<std::uint64_t>(size) + 64);
        int revision = 0;
        (void)vfs->GetArchiveRevision(file, &revision);
    }
    nstl::vector<nstl::string> folders;
    vfs->ListFolders(folders, nstl::string());
    for (const nstl::string& folder : folders)
        FUZZ_CHECK_SHOW(fuzz_support::StaysInside(std::string(folder.c_str(), folder.size())),
                        folder.c_str());
    return 0;
}
