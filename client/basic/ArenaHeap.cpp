#include "basic/ArenaHeap.h"

#include <cstdlib>
#include <new>
#include <pthread.h>
#include <type_traits>

namespace basic {

namespace {

// A thread rarely uses more than the process heap; the other slots serve heaps of tests and
// benchmarks. A thread out of slots takes the lock for every block.
constexpr int kSlotCount = 4;

struct ThreadSlots {
    arena::ThreadCache caches[kSlotCount];
    bool retired = false; // the thread is ending: no more caches
    bool hooked = false;  // RetireThread will run when the thread ends
};

// Constant-initialised and trivially destructible: usable from the first allocation of a thread to
// its last, without a guard on every access.
constinit thread_local ThreadSlots threadSlots;
static_assert(std::is_trivially_destructible_v<ThreadSlots>);

pthread_key_t exitKey;
bool exitKeyReady = false;
pthread_once_t exitKeyOnce = PTHREAD_ONCE_INIT;

} // namespace

ArenaHeap::ThreadCache* ArenaHeap::CacheOfThisThread() {
    if (!cachesOn_) {
        return nullptr;
    }
    for (ThreadCache& cache : threadSlots.caches) {
        if (cache.heap == this) {
            return &cache;
        }
    }
    return Attach();
}

ArenaHeap::ThreadCache* ArenaHeap::Attach() {
    ThreadSlots& slots = threadSlots;
    if (slots.retired) {
        return nullptr;
    }
    if (!slots.hooked) {
        // Without the hook a thread's cached blocks would be lost when it ends. The key's own
        // storage comes from the C library's heap, not this one.
        pthread_once(&exitKeyOnce, [] { exitKeyReady = pthread_key_create(&exitKey, &RetireThread) == 0; });
        if (!exitKeyReady || pthread_setspecific(exitKey, &slots) != 0) {
            return nullptr;
        }
        slots.hooked = true;
    }
    for (ThreadCache& cache : slots.caches) {
        if (cache.heap == nullptr) {
            std::lock_guard guard(lock_);
            cache.heap = this;
            cache.next = caches_;
            caches_ = &cache;
            return &cache;
        }
    }
    return nullptr;
}

void* ArenaHeap::Allocate(std::size_t size) {
    ThreadCache* cache = CacheOfThisThread();
    void* block = nullptr;
    if (cache != nullptr && size <= ThreadCache::kMaxChunk - arena::kChunkOverhead) {
        block = cache->Take(arena::RequestToChunkSize(size));
        if (block == nullptr) {
            block = Refill(*cache, size);
        }
    } else {
        std::lock_guard guard(lock_);
        block = arena_.Allocate(size);
        if (block != nullptr && cache == nullptr) {
            ++live_;
        }
    }
    // Counted where this thread's releases are counted: otherwise a thread's own count would sink
    // below zero with every large block and send each release through the lock twice.
    if (block != nullptr && cache != nullptr) {
        cache->AddLive(1);
    }
    return block;
}

void* ArenaHeap::Refill(ThreadCache& cache, std::size_t size) {
    std::lock_guard guard(lock_);
    void* block = arena_.Allocate(size);
    if (block == nullptr) {
        return nullptr;
    }
    // The next requests of this size will likely follow: fetch them under this one lock.
    for (int i = 0; i < ThreadCache::kRefill; ++i) {
        void* spare = arena_.Allocate(size);
        if (spare == nullptr) {
            break;
        }
        if (!cache.Put(spare, Arena::ChunkSizeOf(spare))) {
            arena_.Free(spare);
            break;
        }
    }
    return block;
}

void* ArenaHeap::AllocateAligned(std::size_t alignment, std::size_t size) {
    ThreadCache* cache = CacheOfThisThread();
    void* block = nullptr;
    {
        std::lock_guard guard(lock_);
        block = arena_.AllocateAligned(alignment, size);
        if (block != nullptr && cache == nullptr) {
            ++live_;
        }
    }
    if (block != nullptr && cache != nullptr) {
        cache->AddLive(1);
    }
    return block;
}

void ArenaHeap::Release(void* block) {
    ThreadCache* cache = CacheOfThisThread();
    if (cache == nullptr) {
        ReleaseLocked(block);
        return;
    }
    if (cache->AddLive(-1) <= 0 && ReleaseIfLast(*cache, block)) {
        return;
    }
    if (block == nullptr) {
        return;
    }
    const std::size_t chunkSize = CachedChunkSize(block);
    if (chunkSize != 0) {
        if (cache->Holds(block, chunkSize)) {
            std::abort();
        }
        if (cache->Put(block, chunkSize)) {
            return;
        }
    }
    std::lock_guard guard(lock_);
    if (chunkSize != 0) {
        ThinLocked(*cache, chunkSize);
    }
    arena_.Free(block);
}

bool ArenaHeap::ReleaseIfLast(ThreadCache& cache, void* block) {
    std::lock_guard guard(lock_);
    if (TotalLocked() != 0) {
        return false;
    }
    EmptyLocked(cache);
    arena_.Trim(0);
    arena_.Free(block);
    return true;
}

void ArenaHeap::ReleaseLocked(void* block) {
    std::lock_guard guard(lock_);
    --live_;
    if (TotalLocked() == 0) {
        arena_.Trim(0);
    }
    arena_.Free(block);
}

std::size_t ArenaHeap::CachedChunkSize(const void* block) {
    if ((reinterpret_cast<std::uintptr_t>(block) & arena::kAlignMask) != 0) {
        std::abort();
    }
    // The in-use bit of the previous chunk, kept in this header, changes under the lock as that
    // neighbour is taken and freed; the size and this chunk's own bit do not while the block is out.
    // Read the word whole.
    const auto* head =
        reinterpret_cast<const std::size_t*>(arena::Bytes(block) - arena::kMemOffset + arena::kHeadAt);
    const std::size_t word = __atomic_load_n(head, __ATOMIC_RELAXED);
    const std::size_t inuse = word & arena::kInuseBits;
    if (inuse == arena::kPinuse) {
        std::abort(); // a free chunk: released twice
    }
    const std::size_t size = word & ~arena::kFlagBits;
    if (inuse == 0 || size > ThreadCache::kMaxChunk) {
        return 0; // a direct mapping or a large chunk: the arena takes it back at once
    }
    if (size < arena::kMinChunkSize) {
        std::abort();
    }
    return size;
}

std::int32_t ArenaHeap::TotalLocked() const {
    std::int32_t total = live_;
    for (const ThreadCache* cache = caches_; cache != nullptr; cache = cache->next) {
        total += cache->live.load(std::memory_order_relaxed);
    }
    return total;
}

void ArenaHeap::EmptyLocked(ThreadCache& cache) {
    for (std::size_t index = 0; index < ThreadCache::kClassCount; ++index) {
        while (void* block = cache.Take(index * arena::kAlignment)) {
            arena_.Free(block);
        }
    }
}

void ArenaHeap::ThinLocked(ThreadCache& cache, std::size_t chunkSize) {
    // A full list gives back half; a full cache gives back half of every list, so that it does not
    // stay full and send every later block through the lock.
    const bool cacheFull = cache.bytes + chunkSize > ThreadCache::kMaxBytes;
    for (std::size_t index = 0; index < ThreadCache::kClassCount; ++index) {
        if (!cacheFull && index != ThreadCache::ClassOf(chunkSize)) {
            continue;
        }
        for (std::uint32_t n = (cache.counts[index] + 1) / 2; n > 0; --n) {
            arena_.Free(cache.Take(index * arena::kAlignment));
        }
    }
}

void ArenaHeap::Detach(ThreadCache& cache) {
    std::lock_guard guard(lock_);
    EmptyLocked(cache);
    live_ += cache.live.load(std::memory_order_relaxed);
    cache.live.store(0, std::memory_order_relaxed);
    for (ThreadCache** link = &caches_; *link != nullptr; link = &(*link)->next) {
        if (*link == &cache) {
            *link = cache.next;
            break;
        }
    }
    cache.next = nullptr;
    cache.heap = nullptr;
}

void ArenaHeap::RetireThread(void* slots) {
    auto& own = *static_cast<ThreadSlots*>(slots);
    // Blocks released from here on (by later exit handlers) go straight to the arena.
    own.retired = true;
    for (ThreadCache& cache : own.caches) {
        if (cache.heap != nullptr) {
            cache.heap->Detach(cache);
        }
    }
}

std::int32_t ArenaHeap::LiveCount() {
    std::lock_guard guard(lock_);
    return TotalLocked();
}

namespace {

// Never destroyed: blocks are still released after static destructors have run.
constinit SystemArenaMemory systemMemory;
constinit ArenaHeap processHeap{systemMemory, ArenaHeap::ThreadCaches::On};
static_assert(std::is_trivially_destructible_v<ArenaHeap>);
static_assert(std::is_trivially_destructible_v<SystemArenaMemory>);

} // namespace

ArenaHeap& ProcessHeap() {
    return processHeap;
}

void FreeBlock(void* block) {
    ::operator delete(block);
}

} // namespace basic
