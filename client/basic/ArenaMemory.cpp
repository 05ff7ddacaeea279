#include "basic/ArenaMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace basic {

void* SystemArenaMemory::Map(std::size_t size, bool /*topDown*/) {
    // The kernel already places anonymous mappings from the top of the address space down.
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}

bool SystemArenaMemory::Unmap(void* base, std::size_t size) {
    return ::munmap(base, size) == 0;
}

std::size_t SystemArenaMemory::PageSize() const {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 0;
}

std::size_t SystemArenaMemory::Granularity() const {
    constexpr std::size_t kSegmentUnit = 64 * 1024;
    const std::size_t page = PageSize();
    return page > kSegmentUnit ? page : kSegmentUnit;
}

} // namespace basic
