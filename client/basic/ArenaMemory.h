#pragma once

#include <cstddef>

namespace basic {

// Where the arena takes its segments and direct mappings from. The arena lives for the whole
// process and is never destroyed, so neither is its source: implementations are plain objects with
// no destructor to run at exit.
class IArenaMemory {
public:
    enum class Use {
        Segment,     // arena memory: best placed right after the previous segment, so they merge
        Direct,      // one large block
        LargeDirect, // one very large block: best placed high, away from the segments
    };

    // A fresh read-write region of `size` bytes (a multiple of the page size), aligned to the page
    // size, or null.
    virtual void* Map(std::size_t size, Use use) = 0;
    // Gives back `size` bytes at `base`: a whole region from Map or a page-aligned tail of one (or of
    // regions that Map placed next to each other). False when the system refused.
    virtual bool Unmap(void* base, std::size_t size) = 0;
    virtual std::size_t PageSize() const = 0;
    // The unit by which segments grow; a multiple of the page size.
    virtual std::size_t Granularity() const = 0;

protected:
    ~IArenaMemory() = default;
};

// Anonymous private mappings of the system. Segments are committed one after another from a large
// reservation of address space, so that each new segment continues the previous one and they merge
// (left alone, the kernel places every mapping below the previous one and none would ever merge).
// Given-back segment memory is decommitted but stays reserved. Used under the heap's lock only.
class SystemArenaMemory final : public IArenaMemory {
public:
    static constexpr std::size_t kReservation = std::size_t{1} << 30;

    constexpr SystemArenaMemory() = default;

    void* Map(std::size_t size, Use use) override;
    bool Unmap(void* base, std::size_t size) override;
    std::size_t PageSize() const override;
    // 64 KiB (or the page size if larger): growing by single pages would cost a system call and a
    // segment record for every few kilobytes.
    std::size_t Granularity() const override;

private:
    bool Reserve(std::size_t size);

    char* reservationStart_ = nullptr;
    char* committedEnd_ = nullptr; // the next segment starts here
    char* reservationEnd_ = nullptr;
};

} // namespace basic
