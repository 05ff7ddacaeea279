#pragma once

// The "vfs:" scheme of the launcher's pages: the page archive the launcher carries is mounted in a
// virtual file system rooted at "Resources/" of the launcher's folder, and every request is answered
// with the whole entry it names, from its start. A request whose path climbs out of the file system or
// is absolute is refused.

#include "basic/Strong.h"
#include "io/WinVFS.h"
#include "nstl/String.h"
#include "nstl/Vector.h"
#include "platform/gui/VfsRequest.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Serves requests from a virtual file system.
class VfsResolver final : public page_host::IVfsResolver {
public:
    explicit VfsResolver(Strong<NVFS::CWinVFS> vfs) : vfs(std::move(vfs)) {}
    bool Read(const std::string& path, std::string& content) override;

private:
    Strong<NVFS::CWinVFS> vfs;
};

// The carried page archive; it must stay in place while it is mounted.
nstl::vector<std::uint8_t>& PageArchiveBlock();
// Copies the carried page archive into PageArchiveBlock; false when it is empty.
bool LoadPageArchive(std::span<const std::byte> bytes);

// Mounts `archive` under `archiveName` in a file system rooted at `rootFolder` and answers "vfs:" from it.
bool RegisterVfsProtocol(const nstl::string& rootFolder, const nstl::wstring& archiveName,
                         const nstl::vector<std::uint8_t>& archive);
// Stops answering and drops the file system; nothing when nothing is registered.
void UnregisterVfsProtocol();
bool IsVfsProtocolRegistered();
