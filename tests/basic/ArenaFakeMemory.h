#pragma once

#include "basic/ArenaMemory.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <sys/mman.h>
#include <vector>

namespace testing_support {

// A memory source for the arena that hands out pages of one reserved range in rising order, so
// that tests see exactly what the arena asks for and gives back. Returned pages are made
// inaccessible: an arena that touched memory after giving it back would crash the test.
class ArenaFakeMemory final : public basic::IArenaMemory {
public:
    struct Call {
        std::byte* base;
        std::size_t size;
        Use use; // not recorded for unmaps
    };

    explicit ArenaFakeMemory(std::size_t granularity = 4096, std::size_t reserve = std::size_t{1} << 30)
        : granularity_(granularity), reserve_(reserve) {
        void* base = ::mmap(nullptr, reserve_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) {
            throw std::runtime_error("cannot reserve the fake arena range");
        }
        base_ = next_ = static_cast<std::byte*>(base);
    }
    ~ArenaFakeMemory() { ::munmap(base_, reserve_); }
    ArenaFakeMemory(const ArenaFakeMemory&) = delete;
    ArenaFakeMemory& operator=(const ArenaFakeMemory&) = delete;

    void* Map(std::size_t size, Use use) override {
        if (refuse_ || size % kPage != 0 || next_ + size + kPage > base_ + reserve_) {
            return nullptr;
        }
        if (gaps_) {
            next_ += kPage; // keeps regions apart, so that they cannot be merged
        }
        std::byte* base = next_;
        next_ += size;
        ::mprotect(base, size, PROT_READ | PROT_WRITE);
        maps.push_back({base, size, use});
        mapped_ += size;
        return base;
    }

    bool Unmap(void* at, std::size_t size) override {
        auto* base = static_cast<std::byte*>(at);
        if (base < base_ || base + size > next_ || size % kPage != 0 ||
            reinterpret_cast<std::uintptr_t>(base) % kPage != 0) {
            ++badUnmaps;
            return false;
        }
        ::mprotect(base, size, PROT_NONE);
        ::madvise(base, size, MADV_DONTNEED);
        unmaps.push_back({base, size, Use::Segment});
        mapped_ -= size;
        return true;
    }

    std::size_t PageSize() const override { return kPage; }
    std::size_t Granularity() const override { return granularity_; }

    void refuse(bool on) { refuse_ = on; }
    void keepApart(bool on) { gaps_ = on; }
    std::size_t mappedBytes() const { return mapped_; }

    std::vector<Call> maps;
    std::vector<Call> unmaps;
    int badUnmaps = 0;

    static constexpr std::size_t kPage = 4096;

private:
    std::size_t granularity_;
    std::size_t reserve_;
    std::byte* base_ = nullptr;
    std::byte* next_ = nullptr;
    std::size_t mapped_ = 0;
    bool refuse_ = false;
    bool gaps_ = false;
};

} // namespace testing_support
