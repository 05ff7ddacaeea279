/*
 * Asks statvfs for the free space at a path, climbing folder by folder until one exists. `bytes`
 * is written only on success.
 */
#include "io/FreeSpace.h"

#include "io/NFile.h"

#include <cerrno>
#include <sys/statvfs.h>

namespace NFile {

bool GetFreeSpace(const nstl::string& path, std::uint64_t& bytes) {
    nstl::string folder = GetFullPath(path);
    for (;;) {
        const nstl::string system = ToSystemPath(folder.empty() ? nstl::string("/") : folder);
        struct statvfs figures {};
        int result;
        while ((result = ::statvfs(system.c_str(), &figures)) != 0 && errno == EINTR) {
        }
        if (result == 0) {
            // Blocks available to unprivileged users: the root reserve is not ours to fill.
            bytes = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
            return true;
        }
        // ENOTDIR climbs as well, since a file may stand where the path expects a folder. Other
        // errors end the search.
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        // Climb to the parent until something exists.
        while (!folder.empty() && IsSeparator(folder[folder.size() - 1]))
            folder.resize(folder.size() - 1);
        const int last = FindLastSeparator(folder);
        if (last < 0 || folder.empty())
            return false;
        // Cuts at the last separator but keeps a leading one: "/a/b" becomes "/a", then "/". If
        // "/" fails too, stripping empties it and the search ends.
        folder.resize(static_cast<std::size_t>(last) + (last == 0 ? 1 : 0));
        if (folder.empty())
            return false;
    }
}

} // namespace NFile
