#pragma once

#include "basic/Arena.h"
#include "basic/ArenaLock.h"
#include "basic/ArenaThreadCache.h"

#include <cstddef>
#include <cstdint>

namespace basic {

// An arena behind one lock, with the count of outstanding blocks: whenever a release brings the
// count to zero, the arena first gives its free memory back to the system. The count follows calls,
// not blocks: releasing null lowers it too, so it only equals the number of live blocks when null is
// never released.
//
// With thread caches on, each thread keeps the small blocks it releases for its own next requests
// and counts its own allocations and releases; the lock is taken only to refill or empty a cache.
// A block may be released by any thread: it joins that thread's cache. A thread's cache goes back to
// the arena when the thread ends. The count is the sum of the threads' counts; it is looked at
// whenever a thread's own count falls to zero or below (as it must when the process's count falls to
// zero, unless blocks changed threads), and a total of zero then empties that thread's cache and
// trims the arena before the block is freed. A heap with thread caches must outlive every thread
// that used it: it lives in static storage.
class ArenaHeap {
public:
    enum class ThreadCaches { Off, On };

    explicit constexpr ArenaHeap(IArenaMemory& memory, ThreadCaches caches = ThreadCaches::Off)
        : arena_(memory), cachesOn_(caches == ThreadCaches::On) {}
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
    using ThreadCache = arena::ThreadCache;

    // The calling thread's cache for this heap; null when caches are off, the thread has ended, or
    // it has no slot left.
    ThreadCache* CacheOfThisThread();
    ThreadCache* Attach();
    void* Refill(ThreadCache& cache, std::size_t size);
    // True when the block was released here, the count having fallen to zero.
    bool ReleaseIfLast(ThreadCache& cache, void* block);
    void ReleaseLocked(void* block);
    // The size of a block's chunk when it may be cached, 0 otherwise; aborts on a block that is free.
    static std::size_t CachedChunkSize(const void* block);

    // Under the lock.
    std::int32_t TotalLocked() const;
    void EmptyLocked(ThreadCache& cache);
    void ThinLocked(ThreadCache& cache, std::size_t chunkSize);
    void Detach(ThreadCache& cache);
    // Run when a thread that used caches ends.
    static void RetireThread(void* slots);

    ArenaLock lock_;
    std::int32_t live_ = 0; // counted under the lock; the threads' counts are added to it
    Arena arena_;
    bool cachesOn_ = false;
    ThreadCache* caches_ = nullptr; // every live thread's cache of this heap, under the lock
};

// The heap behind the process's global operator new and delete (when the program links the
// replacement). Usable from the first instruction of the process to its last.
ArenaHeap& ProcessHeap();

// An out-of-line release of a block from the global operator new, for the containers.
void FreeBlock(void* block);

} // namespace basic
