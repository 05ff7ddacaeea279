/*
 * Serves page requests from a virtual file system and keeps one process-wide record of the
 * registration. The carried archive is first copied into a static block, then mounted from that
 * block, and a resolver holding the file system is handed to the page host. Unregistering reverses
 * this.
 */
#include "launcher/shell/VfsProtocol.h"

#include "nstl/Report.h"
#include "platform/gui/VfsScheme.h"

#include <memory>

namespace {

struct ProtocolState {
    bool registered = false;
    Strong<NVFS::CWinVFS> vfs;
};

ProtocolState& State() {
    static ProtocolState state;
    return state;
}

} // namespace

bool VfsResolver::Read(const std::string& path, std::string& content) {
    if (!vfs) {
        return false;
    }
    // The lookup paths are relative and checked; the file system refuses anything outside its root too.
    Strong<CDataStream> stream = vfs->OpenMapped(nstl::string(path.c_str(), path.size()));
    if (!stream || !stream->CanRead()) {
        return false;
    }
    const std::uint8_t* data = stream->GetBuffer();
    // A null buffer is read as length zero, so an entry without bytes succeeds with empty content,
    // and the caller can tell it from a missing one.
    content.assign(reinterpret_cast<const char*>(data), data ? stream->GetSize() : 0);
    return true;
}

nstl::vector<std::uint8_t>& PageArchiveBlock() {
    static nstl::vector<std::uint8_t> block;
    return block;
}

bool LoadPageArchive(std::span<const std::byte> bytes) {
    nstl::vector<std::uint8_t>& block = PageArchiveBlock();
    // Clearing and refilling can move the bytes, so this has to run before the block is mounted.
    block.clear();
    for (std::byte b : bytes) {
        block.push_back(static_cast<std::uint8_t>(b));
    }
    return !block.empty();
}

bool RegisterVfsProtocol(const nstl::string& rootFolder, const nstl::wstring& archiveName,
                         const nstl::vector<std::uint8_t>& archive) {
    ProtocolState& state = State();
    Strong<NVFS::CWinVFS> vfs = NVFS::CreateWinVFS(rootFolder, nstl::string(), nstl::vector<nstl::string>());
    if (!vfs) {
        state.registered = false;
        return false;
    }
    // A failed mount is reported but does not stop the registration; requests are then answered
    // from the root folder alone.
    if (!archive.empty() && !vfs->AddArchive(archiveName, 0, &archive)) {
        nstl::Report("VfsProtocol.cpp", __LINE__, "The page archive cannot be mounted");
    }
    if (!page_host::RegisterVfsScheme(std::make_shared<VfsResolver>(vfs))) {
        state.registered = false;
        return false;
    }
    state.vfs = vfs;
    state.registered = true;
    return true;
}

void UnregisterVfsProtocol() {
    ProtocolState& state = State();
    if (!state.registered) {
        return;
    }
    // The scheme goes first, so that no new request arrives once the file system reference is
    // dropped.
    page_host::UnregisterVfsScheme();
    state.vfs = nullptr;
    state.registered = false;
}

bool IsVfsProtocolRegistered() {
    return State().registered;
}
