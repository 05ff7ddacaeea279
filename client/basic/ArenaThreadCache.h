#pragma once

#include "basic/ArenaLayout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace basic {

class ArenaHeap;

namespace arena {

// Small blocks one thread has released, kept for its next requests of the same chunk size, so that
// threads working side by side do not meet at the heap's lock for every block. A cached block stays
// in use as far as the arena knows: its chunk keeps its size and its neighbours do not merge with it.
// Only the owning thread touches the lists; the heap reads `live` and walks the caches under its lock.
struct ThreadCache {
    // Chunks up to this size are cached (requests up to 504 bytes): the strings, nodes and small
    // records that make up nearly all of the traffic.
    static constexpr std::size_t kMaxChunk = 512;
    static constexpr std::size_t kClassCount = kMaxChunk / kAlignment + 1;
    // Enough for a burst of work to come back whole; beyond that, blocks go back to the arena.
    static constexpr std::uint32_t kMaxPerClass = 128;
    static constexpr std::size_t kMaxBytes = 256 * 1024;
    // Blocks fetched from the arena under one lock when a list runs dry.
    static constexpr int kRefill = 8;

    static constexpr std::size_t ClassOf(std::size_t chunkSize) { return chunkSize / kAlignment; }

    // A block from the list of exactly this chunk size, or null.
    void* Take(std::size_t chunkSize) {
        const std::size_t index = ClassOf(chunkSize);
        void* block = heads[index];
        if (block == nullptr) {
            return nullptr;
        }
        heads[index] = LoadPointer<void>(block, 0);
        --counts[index];
        bytes -= chunkSize;
        StoreWord(block, kWordSize, 0);
        return block;
    }

    // False when the list or the cache is full (the block is then not taken).
    bool Put(void* block, std::size_t chunkSize) {
        if (chunkSize > kMaxChunk) {
            return false;
        }
        const std::size_t index = ClassOf(chunkSize);
        if (counts[index] >= kMaxPerClass || bytes + chunkSize > kMaxBytes) {
            return false;
        }
        StorePointer(block, 0, heads[index]);
        StoreWord(block, kWordSize, Mark());
        heads[index] = block;
        ++counts[index];
        bytes += chunkSize;
        return true;
    }

    // A block released again while it sits in this cache would be handed out twice. The mark only
    // says "possibly cached"; the list itself decides.
    bool Holds(const void* block, std::size_t chunkSize) const {
        if (LoadWord(block, kWordSize) != Mark()) {
            return false;
        }
        for (const void* p = heads[ClassOf(chunkSize)]; p != nullptr; p = LoadPointer<void>(p, 0)) {
            if (p == block) {
                return true;
            }
        }
        return false;
    }

    // Outstanding blocks counted through this thread: allocations minus releases, either sign.
    std::int32_t AddLive(std::int32_t delta) {
        const std::int32_t value = live.load(std::memory_order_relaxed) + delta;
        live.store(value, std::memory_order_relaxed);
        return value;
    }

    std::uintptr_t Mark() const { return reinterpret_cast<std::uintptr_t>(this) ^ 0x5a17c0ded0c0ffeeu; }

    ArenaHeap* heap = nullptr; // null: this slot is free
    ThreadCache* next = nullptr;
    std::atomic<std::int32_t> live{0};
    std::size_t bytes = 0;
    void* heads[kClassCount] = {};
    std::uint32_t counts[kClassCount] = {};
};

} // namespace arena
} // namespace basic
