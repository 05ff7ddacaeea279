#pragma once

#include "basic/Arena.h"
#include "basic/ArenaLock.h"

#include <cstddef>
#include <cstdint>

namespace basic {

// An arena behind one lock, with the count of outstanding blocks: whenever a release brings the
// count to zero, the arena first gives its free memory back to the system. The count follows calls,
// not blocks: releasing null lowers it too, so it only equals the number of live blocks when null is
// never released.
class ArenaHeap {
public:
    explicit constexpr ArenaHeap(IArenaMemory& memory) : arena_(memory) {}
    ArenaHeap(const ArenaHeap&) = delete;
    ArenaHeap& operator=(const ArenaHeap&) = delete;

    // Null when the arena could not get memory; a failed request is not counted, since nobody will
    // ever release it.
    void* Allocate(std::size_t size);
    void* AllocateAligned(std::size_t alignment, std::size_t size);
    void Release(void* block);

    std::int32_t LiveCount();
    // Runs `inspect(const Arena&)` under the lock.
    template <typename F>
    auto Inspect(F&& inspect) {
        std::lock_guard guard(lock_);
        return inspect(static_cast<const Arena&>(arena_));
    }

private:
    ArenaLock lock_;
    std::int32_t live_ = 0;
    Arena arena_;
};

// The heap behind the process's global operator new and delete (when the program links the
// replacement). Usable from the first instruction of the process to its last.
ArenaHeap& ProcessHeap();

// An out-of-line release of a block from the global operator new, for the containers.
void FreeBlock(void* block);

} // namespace basic
