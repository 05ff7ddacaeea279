/*
 * Asks the kernel to drop a file's cached pages, then checks with mincore whether it did, since
 * the request is only advice. Mapping the file for that check loads nothing, because no byte of
 * the view is read.
 */
#include "support/PageCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

bool DropFromPageCache(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // Pages still to be written stay in memory: write them first.
    ::fdatasync(descriptor);
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    struct stat info {};
    bool dropped = ::fstat(descriptor, &info) == 0;
    // An empty file can't be mapped and has no pages, so it counts as dropped.
    if (dropped && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
        const long page = ::sysconf(_SC_PAGESIZE);
        // One byte per page, rounded up: 4097 bytes with pages of 4096 need 2.
        std::vector<unsigned char> resident((size + page - 1) / page);
        dropped = view != MAP_FAILED && ::mincore(view, size, resident.data()) == 0;
        for (unsigned char flags : resident)
            dropped = dropped && (flags & 1) == 0;
        if (view != MAP_FAILED)
            ::munmap(view, size);
    }
    ::close(descriptor);
    return dropped;
}

} // namespace testing_support
