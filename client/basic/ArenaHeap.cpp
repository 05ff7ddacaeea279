#include "basic/ArenaHeap.h"

#include <new>
#include <type_traits>

namespace basic {

void* ArenaHeap::Allocate(std::size_t size) {
    std::lock_guard guard(lock_);
    void* block = arena_.Allocate(size);
    if (block != nullptr) {
        ++live_;
    }
    return block;
}

void* ArenaHeap::AllocateAligned(std::size_t alignment, std::size_t size) {
    std::lock_guard guard(lock_);
    void* block = arena_.AllocateAligned(alignment, size);
    if (block != nullptr) {
        ++live_;
    }
    return block;
}

void ArenaHeap::Release(void* block) {
    std::lock_guard guard(lock_);
    if (--live_ == 0) {
        arena_.Trim(0);
    }
    arena_.Free(block);
}

std::int32_t ArenaHeap::LiveCount() {
    std::lock_guard guard(lock_);
    return live_;
}

namespace {

// Never destroyed: blocks are still released after static destructors have run.
constinit SystemArenaMemory systemMemory;
constinit ArenaHeap processHeap{systemMemory};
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
