#pragma once

#include <cstddef>

namespace basic {

// Where the arena takes its segments and direct mappings from. The arena lives for the whole
// process and is never destroyed, so neither is its source: implementations are plain objects with
// no destructor to run at exit.
class IArenaMemory {
public:
    // A fresh read-write region of `size` bytes (a multiple of the page size), aligned to the page
    // size, or null. `topDown` asks for a high address, for very large mappings.
    virtual void* Map(std::size_t size, bool topDown) = 0;
    // Gives back `size` bytes at `base`: a whole region from Map or a page-aligned tail of one (or of
    // regions that Map placed next to each other). False when the system refused.
    virtual bool Unmap(void* base, std::size_t size) = 0;
    virtual std::size_t PageSize() const = 0;
    // The unit by which segments grow; a multiple of the page size.
    virtual std::size_t Granularity() const = 0;

protected:
    ~IArenaMemory() = default;
};

// Anonymous private mappings of the system.
class SystemArenaMemory final : public IArenaMemory {
public:
    constexpr SystemArenaMemory() = default;

    void* Map(std::size_t size, bool topDown) override;
    bool Unmap(void* base, std::size_t size) override;
    std::size_t PageSize() const override;
    // 64 KiB (or the page size if larger): growing by single pages would cost a system call and a
    // segment record for every few kilobytes.
    std::size_t Granularity() const override;
};

} // namespace basic
