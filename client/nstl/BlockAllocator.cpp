/*
 * Carves allocations out of chained blocks by advancing an offset, without freeing them singly.
 * Allocate tries the current block, then a new standard one, then a block sized for the request.
 * The offset in the current block is kept so that the next address is already aligned.
 */
#include "nstl/BlockAllocator.h"

#include <cstdint>
#include <new>

namespace nstl {
namespace {
std::size_t Misalignment(const void* p) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p) % BlockAllocator::kAlignment);
}
} // namespace

BlockAllocator::Block* BlockAllocator::NewBlock(std::size_t dataBytes) {
    void* raw = ::operator new(sizeof(Block) + dataBytes);
    Block* block = static_cast<Block*>(raw);
    block->used = 0;
    block->next = nullptr;
    return block;
}

void BlockAllocator::StartStandardBlock() {
    // NewBlock comes first: if it throws, the chain is still unchanged.
    Block* block = NewBlock(kBlockData);
    // The first allocation of a block lands on a 16-aligned address.
    block->used = kAlignment - Misalignment(block->Data());
    block->next = current_;
    current_ = block;
}

void* BlockAllocator::TakeFromCurrent(std::size_t length) {
    unsigned char* p = current_->Data() + current_->used;
    // With aligned data and used at 16, a request of 20 bytes ends at 36 and is rounded up to 48,
    // where the next one starts.
    std::size_t used = current_->used + length;
    // Later allocations stay 16-aligned relative to the first one.
    const std::size_t skew = Misalignment(current_->Data() + used);
    if (skew)
        used += kAlignment - skew;
    current_->used = used;
    return p;
}

void* BlockAllocator::Allocate(std::size_t length) {
    if (current_ && current_->used + length < kBlockData)
        return TakeFromCurrent(length);
    // The 16 bytes cover the largest starting offset, so 1008 bytes still fit a standard block and
    // 1009 do not.
    if (length + kAlignment <= kBlockData) {
        StartStandardBlock();
        return TakeFromCurrent(length);
    }
    // The large block is linked behind current_, which must therefore exist; this way the current
    // block's free space stays in use.
    if (!current_)
        StartStandardBlock();
    Block* large = NewBlock(length + kAlignment - 1);
    unsigned char* p = large->Data();
    if (const std::size_t skew = Misalignment(p))
        p += kAlignment - skew;
    large->used = static_cast<std::size_t>(p - large->Data()) + length;
    large->next = current_->next;
    current_->next = large;
    return p;
}

void BlockAllocator::FreeAll() {
    while (current_) {
        // The link is read before its block is deleted. current_ ends null, so the allocator can
        // be used again; no destructors run for objects placed in the blocks.
        Block* next = current_->next;
        ::operator delete(current_);
        current_ = next;
    }
}

std::size_t BlockAllocator::BlockCount() const {
    std::size_t n = 0;
    for (const Block* b = current_; b; b = b->next)
        ++n;
    return n;
}

std::size_t BlockAllocator::CurrentUsed() const {
    return current_ ? current_->used : 0;
}

const void* BlockAllocator::CurrentBlockData() const {
    return current_ ? current_->Data() : nullptr;
}

} // namespace nstl
