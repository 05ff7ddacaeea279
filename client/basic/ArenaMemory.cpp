#include "basic/ArenaMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace basic {

namespace {

char* MapAt(void* wanted, std::size_t size, int protection, int flags) {
    void* base = ::mmap(wanted, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    return base == MAP_FAILED ? nullptr : static_cast<char*>(base);
}

} // namespace

bool SystemArenaMemory::Reserve(std::size_t size) {
    const std::size_t page = PageSize();
    std::size_t want = (size + page - 1) & ~(page - 1);
    if (want < kReservation) {
        want = kReservation;
    }
    char* base = nullptr;
    if (reservationEnd_ != nullptr) {
        // Continue the current reservation if that space is free; never displace anything there.
        base = MapAt(reservationEnd_, want, PROT_NONE, MAP_NORESERVE | MAP_FIXED_NOREPLACE);
        if (base != nullptr && base != reservationEnd_) {
            ::munmap(base, want); // a kernel that took the address as a mere hint
            base = nullptr;
        }
    }
    if (base == nullptr) {
        base = MapAt(nullptr, want, PROT_NONE, MAP_NORESERVE);
        if (base == nullptr) {
            return false;
        }
        // What is left of the old reservation stays reserved and unused.
        reservationStart_ = base;
        committedEnd_ = base;
    }
    reservationEnd_ = base + want;
    return true;
}

void* SystemArenaMemory::Map(std::size_t size, Use use) {
    if (use != Use::Segment) {
        return MapAt(nullptr, size, PROT_READ | PROT_WRITE, 0);
    }
    if (static_cast<std::size_t>(reservationEnd_ - committedEnd_) < size && !Reserve(size)) {
        return MapAt(nullptr, size, PROT_READ | PROT_WRITE, 0);
    }
    if (::mprotect(committedEnd_, size, PROT_READ | PROT_WRITE) != 0) {
        return nullptr;
    }
    char* base = committedEnd_;
    committedEnd_ += size;
    return base;
}

bool SystemArenaMemory::Unmap(void* at, std::size_t size) {
    char* base = static_cast<char*>(at);
    if (base >= reservationStart_ && base + size <= committedEnd_) {
        // Fresh inaccessible pages over the range free the memory and keep the reservation whole.
        if (MapAt(base, size, PROT_NONE, MAP_NORESERVE | MAP_FIXED) == nullptr) {
            return false;
        }
        if (base + size == committedEnd_) {
            committedEnd_ = base;
        }
        return true;
    }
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
