#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Lets a test see when one memory block is given back to the global allocator. A test program that
// includes this header replaces the global operator new and delete (include it in one file only).

namespace free_watch {

inline std::atomic<const void*> watched{nullptr};
inline std::atomic<int> frees{0};

// Watches the block that starts at `block` until the next Watch.
inline void Watch(const void* block) {
    frees.store(0);
    watched.store(block);
}

inline int Frees() {
    return frees.load();
}

} // namespace free_watch

[[gnu::noinline]] void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (block != nullptr && block == free_watch::watched.load())
        free_watch::frees.fetch_add(1);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
